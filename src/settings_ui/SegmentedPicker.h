#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

class QAbstractButton;
class QButtonGroup;

// A row of joined buttons of which exactly one is chosen; a click reports the segment, the owner
// decides what is chosen (setCurrent).
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title; // the label, or with an icon its accessible name and tooltip
        QIcon icon;
    };

    explicit SegmentedPicker(const std::vector<Segment>& segments, QWidget* parent = nullptr);

    void setCurrent(int index);
    int current() const;
    QAbstractButton* segment(int index) const;
    int count() const;
    void setIcon(int index, const QIcon& icon);

signals:
    void picked(int index);

private:
    QButtonGroup* group_;
};
