/*
 * Builds the first group of the settings window: the capture command with its status, the screen
 * capture permission, version and updates, quitting, and the footer lines. Buttons call the
 * actions stored in the model, while the licence link only emits a signal. Changes in the model
 * come back through one set of signals to refresh(), which rereads the state and decides which
 * widgets are visible. The save error stands apart: it is set from outside through setSaveError
 * and refresh() leaves it alone.
 */
#include "settings_ui/OverviewSection.h"

#include "appmodel/AppModel.h"
#include "model/PlatformText.h"
#include "settings_ui/ActivityIndicator.h"
#include "settings_ui/FormStyle.h"
#include "settings_ui/StatusText.h"
#include "symbols/AppIcon.h"
#include "symbols/SystemSymbol.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef KORVANE_VERSION
// Fallback for a build that defines no version, so that the version row still compiles and shows a
// question mark.
#define KORVANE_VERSION "?"
#endif

namespace {

// Passes the length along because a string_view need not end in a null character.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Version 1.2 with build 34 gives "バージョン 1.2（34）". Without a build the brackets are left out, and
// without a version a question mark takes its place.
QString OverviewSection::versionText(const std::optional<QString>& version,
                                     const std::optional<QString>& build) {
    QString result = QStringLiteral("バージョン ") + version.value_or(QStringLiteral("?"));
    if (build)
        result += QStringLiteral("（") + *build + QStringLiteral("）");
    return result;
}

OverviewSection::OverviewSection(AppModel& model, QWidget* parent)
    : FormSection({}, parent), model_(model), status_(FormStyle::wrappingLabel({}, this)),
      busy_(new ActivityIndicator(16, this)),
      cancel_(new QPushButton(QStringLiteral("キャンセル"))),
      capture_(new QPushButton(QStringLiteral("範囲を選択してコピー"))), permissionRow_(nullptr),
      permission_(new StatusTextView({})),
      permissionHelp_(new QPushButton(QStringLiteral("許可の手順…"))),
      updateCheck_(new QPushButton(QStringLiteral("アップデートを確認"))),
      updatesElsewhere_(FormStyle::label(text(platformText(PlatformTextId::updatesElsewhere)))),
      saveError_(nullptr), quit_(new QPushButton(QStringLiteral("終了"))), quitRow_(nullptr),
      noTrayHint_(nullptr) {
    // Header row: icon, title and status, then the capture command.
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setFixedSize(44, 44);
    // Made once, with the pixel ratio the widget has during construction.
    icon->setPixmap(appIcon(44, devicePixelRatioF()));
    icon->setAccessibleName({});
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = FormStyle::label(QStringLiteral("Korvane Tobbin"), header);
    FormStyle::setFontScale(title, FormStyle::headline, true);
    titles->addWidget(title);
    status_->setParent(header);
    status_->setObjectName(QStringLiteral("captureStatus"));
    status_->setAccessibleName(QStringLiteral("状態"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The scaled font has to be in place before the height limit below, which is computed from its
    // line spacing: 16 pixels a line gives 16 * 2 + 2 = 34.
    FormStyle::setFontScale(status_, FormStyle::callout);
    FormStyle::setSecondary(status_);
    // At most two lines; the whole text stays in the tooltip.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(status_);
    // The stretch of 1 gives the titles the spare width and keeps the spinner and buttons at the
    // right edge.
    row->addLayout(titles, 1);
    row->addSpacing(12);

    busy_->setAccessibleName(QStringLiteral("認識中"));
    cancel_->setParent(header);
    capture_->setParent(header);
    // Copies the accent colours of the present palette into the button, so changeEvent has to
    // repeat this when the palette changes.
    FormStyle::setProminent(capture_, palette());
    row->addWidget(busy_, 0, Qt::AlignVCenter);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    row->addWidget(capture_, 0, Qt::AlignVCenter);
    addRow(header);

    auto* permissionRow = new QWidget(this);
    auto* permissionLayout = new QHBoxLayout(permissionRow);
    permissionLayout->setContentsMargins(0, 0, 0, 0);
    permissionLayout->setSpacing(8);
    permission_->setParent(permissionRow);
    permissionHelp_->setParent(permissionRow);
    // The visible text is the same as on the help button for notifications; the longer name tells
    // the two apart for assistive technology.
    permissionHelp_->setAccessibleName(QStringLiteral("画面収録の許可の手順…"));
    permissionLayout->addWidget(permission_);
    permissionLayout->addWidget(permissionHelp_);
    // The local permissionRow is only the content on the right. permissionRow_ is the whole row
    // with its label, so refresh() can hide both together.
    permissionRow_ = addRow(QStringLiteral("画面収録"), permissionRow);

    auto* versionRow = new QWidget(this);
    auto* versionLayout = new QHBoxLayout(versionRow);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    // The button and the label share one place in the row; refresh() shows exactly one of them,
    // depending on updatesAvailable().
    updateCheck_->setParent(versionRow);
    updatesElsewhere_->setParent(versionRow);
    FormStyle::setSecondary(updatesElsewhere_);
    versionLayout->addWidget(updateCheck_);
    versionLayout->addWidget(updatesElsewhere_);
    const QString appVersion = QCoreApplication::applicationVersion();
    // The version text serves as the row's label. An application version set at startup wins over
    // the compiled-in one, and no build is passed, so no brackets appear.
    addRow(versionText(appVersion.isEmpty() ? QStringLiteral(KORVANE_VERSION) : appVersion,
                       std::nullopt),
           versionRow);
    quitRow_ = addRow(QStringLiteral("Korvane Tobbinを終了"), quit_);

    noTrayHint_ = addFooter();
    noTrayHint_->setText(QStringLiteral(
        "トレイがないため、この画面は「korvane-tobbin --settings」かアプリ一覧の「設定」で開き、"
        "終了はここで行います。範囲選択はショートカットかアプリの再起動で始めます。"));
    // Stays hidden, as addFooter leaves it, until setSaveError receives a message.
    saveError_ = addFooter();
    FormStyle::setTint(saveError_, SystemSymbol::orange());
    saveError_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    QLabel* licences = FormStyle::label(QStringLiteral("ライセンスと謝辞については"), footer);
    FormStyle::setSecondary(licences);
    FormStyle::setFontScale(licences, FormStyle::caption);
    auto* here = new QPushButton(QStringLiteral("こちら"), footer);
    here->setFlat(true);
    here->setCursor(Qt::PointingHandCursor);
    here->setAccessibleName(QStringLiteral("ライセンスと謝辞"));
    // Starts from the licence label's font after it was scaled, so the link matches the size of
    // the sentence it ends.
    QFont underlined = licences->font();
    underlined.setUnderline(true);
    here->setFont(underlined);
    // Without border and padding the button reads as part of the line of text.
    here->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    footerLayout->addWidget(licences);
    footerLayout->addWidget(here);
    footerLayout->addStretch(1);
    addFooter(footer);

    // The actions in the model may be unset, so each handler tests its action first and a click
    // without one does nothing.
    connect(capture_, &QPushButton::clicked, this, [this] {
        if (model_.captureAction)
            model_.captureAction();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_.cancelAction)
            model_.cancelAction();
    });
    connect(permissionHelp_, &QPushButton::clicked, this, [this] {
        if (model_.permissionAction)
            model_.permissionAction(PermissionKind::screenCapture);
    });
    connect(quit_, &QPushButton::clicked, this, [this] {
        if (model_.quitAction)
            model_.quitAction();
    });
    connect(updateCheck_, &QPushButton::clicked, this, [this] {
        if (model_.updateCheckAction)
            model_.updateCheckAction();
    });
    // This section does not open the licences itself; whoever is connected to licensesRequested
    // does.
    connect(here, &QPushButton::clicked, this, &OverviewSection::licensesRequested);

    // The loop needs all entries to have the same pointer type, so a signal with a different
    // parameter list must be connected separately.
    for (auto signal : {&AppModel::statusChanged, &AppModel::isBusyChanged,
                        &AppModel::recordingChanged, &AppModel::permissionChanged,
                        &AppModel::permissionAppliesChanged, &AppModel::trayAvailableChanged,
                        &AppModel::updatesAvailableChanged, &AppModel::settingsChanged})
        connect(&model, signal, this, &OverviewSection::refresh);
    // Fills in the first state, since the signals report only later changes. It comes last because
    // refresh() uses the rows and footer made above.
    refresh();
}

// Rereads everything whichever signal fired, so it can run at any time after construction and
// repeated calls give the same result.
void OverviewSection::refresh() {
    status_->setText(model_.status());
    status_->setToolTip(model_.status());

    const bool busy = model_.isBusy();
    // Cancel and capture swap places: while busy the spinner and cancel are shown, otherwise
    // capture. Capture is also disabled, though still visible, while recording() is true.
    busy_->setVisible(busy);
    cancel_->setVisible(busy);
    capture_->setVisible(!busy);
    capture_->setEnabled(!model_.recording());
    // With a shortcut set, the tooltip is its label followed by a note that it starts a capture
    // too; without one, the platform's hint on other ways to start.
    const auto& shortcut = model_.settings().shortcut;
    capture_->setToolTip(shortcut ? QString::fromStdString(shortcut->displayLabel()) +
                                        QStringLiteral("でも開始できます")
                                  : text(platformText(PlatformTextId::alternativeStartHint)));

    if (model_.permission())
        permission_->setStatus({QStringLiteral("許可済み"), QStringLiteral("checkmark.circle.fill"),
                                SystemSymbol::green()});
    else
        permission_->setStatus({QStringLiteral("許可が必要です"),
                                QStringLiteral("exclamationmark.triangle.fill"),
                                SystemSymbol::orange()});
    permissionHelp_->setVisible(!model_.permission());
    // Without a tray this window is where the user quits, so the quit row and the hint that
    // explains it appear and vanish together.
    quitRow_->setVisible(!model_.trayAvailable());
    noTrayHint_->setVisible(!model_.trayAvailable());
    // Nothing is ever asked where the desktop has no such permission.
    permissionRow_->setVisible(model_.permissionApplies());

    updateCheck_->setVisible(model_.updatesAvailable());
    updatesElsewhere_->setVisible(!model_.updatesAvailable());
}

// An empty message clears the line and hides it, so a caller can report a later success by passing
// an empty string.
void OverviewSection::setSaveError(const QString& message) {
    saveError_->setText(message);
    saveError_->setVisible(!message.isEmpty());
}

void OverviewSection::changeEvent(QEvent* event) {
    // The new palette goes to the button alone, so the change made here does not bring this
    // handler back for the section.
    if (event->type() == QEvent::PaletteChange)
        FormStyle::setProminent(capture_, palette());
    FormSection::changeEvent(event);
}
