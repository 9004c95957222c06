#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

// One grouped box of the settings form: a header above, its rows in a rounded box, footer lines
// beneath. A row that has a label names its control after it for assistive technology.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    void setHeader(const QString& header);
    QLabel* header() const { return header_; }

    // The label on the left, `content` on the right; returns the row, to show or hide it.
    QWidget* addRow(const QString& label, QWidget* content);
    // `content` across the whole row.
    QWidget* addRow(QWidget* content);

    // Footer lines stack under the box in the order they are added; empty ones are hidden.
    QLabel* addFooter();
    void addFooter(QWidget* content);

private:
    QLabel* header_;
    QVBoxLayout* rows_;
    QVBoxLayout* footer_;
};
