/*
 * Builds a row of checkable buttons in one exclusive group and reports clicks by segment number.
 * The group's ids are the positions in the segment list, and the lookups go through them.
 */
#include "settings_ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

SegmentedPicker::SegmentedPicker(const std::vector<Segment>& segments, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ids are given explicitly because the group would otherwise assign negative ones; three
    // segments get 0, 1 and 2.
    int id = 0;
    for (const auto& s : segments) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(s.title);
        if (s.icon.isNull()) {
            button->setText(s.title);
        } else {
            button->setIcon(s.icon);
            button->setToolTip(s.title);
            button->setIconSize(QSize(22, 22));
        }
        button->setMinimumWidth(64);
        group_->addButton(button, id++);
        layout->addWidget(button);
    }
    // Checking a button in code sends no idClicked, so setCurrent never emits picked.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { emit picked(index); });
}

void SegmentedPicker::setCurrent(int index) {
    // An index without a button changes nothing; otherwise the group unchecks the former choice.
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

int SegmentedPicker::current() const {
    // Gives -1 while no segment is checked, as before the first setCurrent.
    return group_->checkedId();
}

QAbstractButton* SegmentedPicker::segment(int index) const {
    return group_->button(index);
}

int SegmentedPicker::count() const {
    return static_cast<int>(group_->buttons().size());
}

void SegmentedPicker::setIcon(int index, const QIcon& icon) {
    if (QAbstractButton* b = group_->button(index))
        b->setIcon(icon);
}
