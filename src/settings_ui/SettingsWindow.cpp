/*
 * Puts the form into a scroll area and derives the window's fixed size from the form's height and
 * the model's limit. fitContent does this at construction, when either value changes and on layout
 * requests. Quitting and closing are only announced by signals, for the owner to act on.
 */
#include "settings_ui/SettingsWindow.h"

#include "appmodel/AppModel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), scroll_(new QScrollArea(this)),
      view_(new SettingsView(model, this)) {
    setWindowTitle(QStringLiteral("Korvane Tobbin 設定"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes over ownership of the view from the window.
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; the scroll area follows the focus by itself.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_);

    // No application menu bar here: the window carries the main menu's keyboard commands.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Escape closes it as a desktop's settings dialogs close; a recording takes the key first.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &SettingsWindow::quitRequested);
    auto* minimize = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    connect(minimize, &QShortcut::activated, this, &QWidget::showMinimized);

    connect(&model, &AppModel::settingsHeightLimitChanged, this, &SettingsWindow::fitContent);
    connect(view_, &SettingsView::contentHeightChanged, this, &SettingsWindow::fitContent);
    // The view measured itself before its signal was connected, so the first height is fetched
    // here.
    fitContent();
}

void SettingsWindow::fitContent() {
    const int content = view_->contentHeight();
    // Rounded down to stay within the limit: content 766 and limit 640.5 give a height of 640.
    const int limit = static_cast<int>(std::floor(model_.settingsHeightLimit()));
    const int height = std::max(1, std::min(content, limit));
    if (!isVisible()) {
        setFixedSize(formWidth, height);
        return;
    }
    QRect frame = geometry();
    const int top = frame.top();
    frame.setHeight(height);
    frame.moveTop(top);
    if (QScreen* s = screen()) {
        const QRect usable = s->availableGeometry();
        // With a usable area from 0 to 799, a frame at top 300 and 600 high would end at 899, so
        // it moves up to top 200. The top is clamped last and wins when the window is taller than
        // the area.
        if (frame.bottom() > usable.bottom())
            frame.moveBottom(usable.bottom());
        frame.moveTop(std::max(frame.top(), usable.top()));
    }
    // The fixed size comes first, since setGeometry is bound by the size limits in force and would
    // keep the old height.
    setFixedSize(formWidth, height);
    setGeometry(frame);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Emitted while the window is still visible.
    emit closing();
    event->accept(); // hidden, never destroyed
}

bool SettingsWindow::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        fitContent();
    return QWidget::event(event);
}
