/*
 * Stacks the overview above a group of five sections and carries out what a change of the model
 * entails. settingsChanged compares the new settings with the copy in last_ to decide whether to
 * withdraw a notification, recheck the availability and save. measure runs after layout, font and
 * style events and announces a height only when it differs, which lets the window around the form
 * follow it.
 */
#include "settings_ui/SettingsView.h"

#include "appmodel/AppModel.h"
#include "capture/VisionOCR.h"
#include "model/UserDefaults.h"
#include "settings_ui/ExternalServiceSection.h"
#include "settings_ui/FeedbackSection.h"
#include "settings_ui/OverviewSection.h"
#include "settings_ui/ShortcutSection.h"
#include "settings_ui/StartupSection.h"

#include <QCheckBox>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Widgets that can take the keyboard focus, in the order the layouts show them.
void collectFocusOrder(const QLayout* layout, std::vector<QWidget*>& order) {
    // A widget comes before the contents of its own layout, so nested rows keep their place in the
    // reading order. Spacers are neither widget nor layout and drop out.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            // An idle recorder field has no focus policy, yet it needs its place now because the
            // tab order is set only once.
            if (w->focusPolicy() & Qt::TabFocus || qobject_cast<RecorderField*>(w))
                order.push_back(w);
            if (w->layout())
                collectFocusOrder(w->layout(), order);
        } else if (QLayout* inner = item->layout()) {
            collectFocusOrder(inner, order);
        }
    }
}

} // namespace

// last_ and lastRecording_ start from the model's present state, so only later changes count.
// group_ is declared before the sections, because it must exist as their parent.
SettingsView::SettingsView(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent), model_(model),
      lastSaveError_(options.lastSaveError
                         ? std::move(options.lastSaveError)
                         : [] { return UserDefaults::standard().lastWriteError(); }),
      last_(model.settings()), lastRecording_(model.recording()),
      overview_(new OverviewSection(model, this)), group_(new QWidget(this)),
      recognition_(new RecognitionSection(
          model,
          options.supportedLanguages ? options.supportedLanguages
                                     : [] { return VisionOCR::supportedLanguages(); },
          group_)),
      externalService_(new ExternalServiceSection(model, group_)),
      shortcut_(new ShortcutSection(model, std::move(options.readShortcut), group_)),
      feedback_(new FeedbackSection(model, group_)), startup_(new StartupSection(model, group_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addWidget(overview_);
    layout->addWidget(group_);
    layout->addStretch(1);

    auto* sections = new QVBoxLayout(group_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(20);
    for (QWidget* s : std::initializer_list<QWidget*>{recognition_, externalService_, shortcut_,
                                                      feedback_, startup_})
        sections->addWidget(s);

    connect(overview_, &OverviewSection::licensesRequested, this, &SettingsView::licensesRequested);

    const auto present = [this] {
        externalService_->setVisible(model_.settings().backend != OCRBackend::vision);
    };
    present();
    // Only the group is disabled while the model is busy; the overview lies outside it, so its
    // cancel button stays usable.
    group_->setEnabled(!model.isBusy());
    connect(&model, &AppModel::isBusyChanged, this,
            [this] { group_->setEnabled(!model_.isBusy()); });
    // Connected before settingsChanged, so the external service section is shown or hidden before
    // the save runs.
    connect(&model, &AppModel::settingsChanged, this, present);
    connect(&model, &AppModel::settingsChanged, this, &SettingsView::settingsChanged);
    connect(&model, &AppModel::recordingChanged, this, [this] {
        if (model_.recording() == lastRecording_)
            return;
        // Stored before the action is called, so a change made from within it is compared with the
        // new value.
        lastRecording_ = model_.recording();
        if (model_.recordingAction)
            model_.recordingAction(lastRecording_);
    });
    // Tab follows the reading order, whatever order the controls were made in.
    std::vector<QWidget*> order;
    collectFocusOrder(layout, order);
    // Links neighbours: A, B and C give A to B, then B to C. With fewer than two widgets nothing
    // is linked.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    measure();
}

void SettingsView::settingsChanged() {
    const OCRSettings old = last_;
    // Replaced before anything is emitted or called, so a change made from there is compared with
    // these settings.
    last_ = model_.settings();
    const OCRSettings& now = last_;
    if (old == now)
        return;
    // Two changes withdraw the notification: feedback moving away from it, or its preview being
    // switched off. Switching either on emits nothing.
    if ((old.copyFeedback == CopyFeedback::notification &&
         now.copyFeedback != CopyFeedback::notification) ||
        (old.notificationPreview && !now.notificationPreview))
        emit pendingNotificationCancelled();
    if (old.backend != now.backend || old.cliPath() != now.cliPath() ||
        old.languages != now.languages)
        model_.recheckAvailability();
    if (model_.saveAction) {
        model_.saveAction();
        // A change that did not reach the disk is lost at the next start: say so.
        const auto error = lastSaveError_();
        // A save without an error passes an empty text, which takes down the message of an earlier
        // failure.
        overview_->setSaveError(error ? QString::fromStdString(*error) : QString());
    }
}

void SettingsView::measure() {
    // Wrapped text makes the height depend on the width, so it is taken at formWidth and not at
    // the current width.
    const int height =
        std::max(1, hasHeightForWidth() ? heightForWidth(formWidth) : sizeHint().height());
    // Ends the cycle in which a new height resizes the window, which requests a layout and leads
    // back here.
    if (height == contentHeight_)
        return;
    contentHeight_ = height;
    emit contentHeightChanged(height);
}

bool SettingsView::event(QEvent* event) {
    // The base class handles the event first, so the measurement sees its effects.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        measure();
    return handled;
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A CLI backend without consent cannot recognise: open at the switch that gives it.
    const OCRSettings& s = model_.settings();
    if (s.backend == OCRBackend::vision || s.cloudConsent || model_.isBusy())
        return;
    // Waits for the next turn of the event loop, then looks again, since the section may have been
    // hidden meanwhile. With this as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        QCheckBox* consent = externalService_->consentToggle();
        if (!consent->isVisible())
            return;
        consent->setFocus(Qt::OtherFocusReason);
        // The view does not know its host, so it climbs to the nearest scroll area; without one,
        // setting the focus is all that happens.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(consent);
                break;
            }
        }
    });
}
