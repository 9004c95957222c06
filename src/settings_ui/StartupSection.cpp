/*
 * Builds a form section with an icon picker, a login checkbox, a message row and an
 * automatic-update checkbox, and keeps it in step with the AppModel. Clicks write to the model,
 * and the model's change signals lead to refresh(), which copies its state back into the widgets.
 * iconCases_ ties picker positions to icon values for the constructor, refresh() and drawIcons(),
 * so its order must match the segments.
 */
#include "settings_ui/StartupSection.h"

#include "appmodel/AppModel.h"
#include "model/PlatformText.h"
#include "settings_ui/ActivityIndicator.h"
#include "settings_ui/EditSettings.h"
#include "settings_ui/FormStyle.h"
#include "settings_ui/MenuBarIconImage.h"
#include "settings_ui/SegmentedPicker.h"
#include "symbols/SystemSymbol.h"
#include "system/LoginItemController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Connects the signals once the rows are built and calls refresh() last, when every widget it
// touches exists.
StartupSection::StartupSection(AppModel& model, QWidget* parent)
    : FormSection(text(platformText(PlatformTextId::statusItemName)) + QStringLiteral("と起動"),
                  parent),
      model_(model), icons_(nullptr), login_(new QCheckBox(QStringLiteral("ログイン時に起動"))),
      loginProgress_(new ActivityIndicator(16)), messageRow_(new QWidget),
      message_(FormStyle::wrappingLabel({})),
      autoUpdate_(new QCheckBox(QStringLiteral("アップデートを自動で入れ替える"))),
      updatesFooter_(nullptr) {
    // A choice whose image cannot be made has no segment.
    std::vector<SegmentedPicker::Segment> segments;
    // iconCases_ and segments grow together, so an index in one is valid in the other. If the
    // second of three icons had no image, the third would sit at index 1 in both.
    for (MenuBarIcon icon : allCases<MenuBarIcon>()) {
        if (auto image = MenuBarIconImage::image(icon)) {
            iconCases_.push_back(icon);
            segments.push_back({QString::fromStdString(title(icon)),
                                image->icon(palette().color(QPalette::ButtonText))});
        }
    }
    // icons_ stays null until here because the picker needs the finished segments; changeEvent()
    // tests for that.
    icons_ = new SegmentedPicker(segments, this);
    const QString iconLabel =
        text(platformText(PlatformTextId::statusItemName)) + QStringLiteral("のアイコン");
    icons_->setAccessibleName(iconLabel);
    addRow(iconLabel, icons_);

    auto* loginRow = new QWidget(this);
    auto* loginLayout = new QHBoxLayout(loginRow);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    login_->setParent(loginRow);
    loginProgress_->setParent(loginRow);
    loginProgress_->setAccessibleName(QStringLiteral("ログイン時の起動を変更中"));
    loginLayout->addWidget(login_);
    loginLayout->addWidget(loginProgress_);
    loginLayout->addStretch(1);
    addRow(loginRow);

    messageRow_->setParent(this);
    auto* messageLayout = new QHBoxLayout(messageRow_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    message_->setParent(messageRow_);
    FormStyle::setTint(message_, SystemSymbol::orange());
    auto* open = new QPushButton(QStringLiteral("ログイン項目を開く…"), messageRow_);
    // The stretch gives the message the spare width, so it wraps late and the button keeps its own
    // size.
    messageLayout->addWidget(message_, 1);
    messageLayout->addWidget(open, 0, Qt::AlignVCenter);
    addRow(messageRow_);

    // The row is kept so that refresh() can hide it as a whole, not just the checkbox in it.
    autoUpdateRow_ = addRow(autoUpdate_);

    QLabel* launch = addFooter();
    launch->setText(text(platformText(PlatformTextId::launchBehaviourHint)));
    launch->show();
    // Not shown here, unlike the launch hint: refresh() decides, by whether updates are available.
    updatesFooter_ = addFooter();
    updatesFooter_->setText(QStringLiteral(
        "新しい版は1日1回確かめ、見つかったら裏でダウンロードして、範囲選択や設定をしていないとき"
        "に入れ替えて開き直します。"));

    connect(icons_, &SegmentedPicker::picked, this, [this](int index) {
        // Copied into the timer's lambda, which runs after this one has returned. With `this` as
        // its context, the timer's call is dropped if the section is destroyed first.
        const MenuBarIcon icon = iconCases_.at(static_cast<size_t>(index));
        // The choice reaches the settings one turn after the click, and is saved from there.
        QTimer::singleShot(0, this, [this, icon] {
            editSettings(model_, [&](OCRSettings& s) { s.menuBarIcon = icon; });
        });
    });
    // clicked comes from the user and not from setChecked(), so refresh() can set the box without
    // writing to the model again.
    connect(login_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setLoginEnabled(on);
        refresh(); // the switch shows the state read from the desktop, not the click
    });
    connect(open, &QPushButton::clicked, this, [this] { model_.loginItems().openSettings(); });
    connect(autoUpdate_, &QCheckBox::clicked, this, [this](bool on) {
        // The model is told before autoUpdateAction runs, and the action may be unset.
        model_.setAutoUpdate(on);
        if (model_.autoUpdateAction)
            model_.autoUpdateAction(on);
    });

    // The signals in the list must share one member-pointer type for it to be deduced; a signal
    // with other parameters needs its own connect().
    for (auto signal : {&AppModel::settingsChanged, &AppModel::loginItemStateChanged,
                        &AppModel::isUpdatingLoginItemChanged, &AppModel::loginItemErrorChanged,
                        &AppModel::updatesAvailableChanged, &AppModel::autoUpdateChanged})
        connect(&model, signal, this, &StartupSection::refresh);
    refresh();
}

void StartupSection::refresh() {
    const OCRSettings& s = model_.settings();
    // If the stored icon has no segment, nothing matches and the picker keeps its selection.
    for (size_t i = 0; i < iconCases_.size(); ++i)
        if (iconCases_[i] == s.menuBarIcon)
            icons_->setCurrent(static_cast<int>(i));

    login_->setChecked(isRegistered(model_.loginItemState()));
    // The checkbox is disabled during a change, so a second click cannot start another before the
    // first ends.
    login_->setEnabled(!model_.isUpdatingLoginItem());
    loginProgress_->setVisible(model_.isUpdatingLoginItem());

    // An error wins over the note on the login state. With neither, the message stays empty and
    // the row is hidden, its button included.
    QString message;
    if (const auto& error = model_.loginItemError())
        message = *error;
    else if (auto n = note(model_.loginItemState()))
        message = QString::fromStdString(*n);
    message_->setText(message);
    messageRow_->setVisible(!message.isEmpty());

    autoUpdateRow_->setVisible(model_.updatesAvailable());
    autoUpdate_->setChecked(model_.autoUpdate());
    updatesFooter_->setVisible(model_.updatesAvailable());
}

// Makes the segment icons again, since the tint is baked into their pixmaps and does not follow
// the palette by itself.
void StartupSection::drawIcons() {
    for (size_t i = 0; i < iconCases_.size(); ++i)
        if (auto image = MenuBarIconImage::image(iconCases_[i]))
            icons_->setIcon(static_cast<int>(i),
                            image->icon(palette().color(QPalette::ButtonText)));
}

void StartupSection::changeEvent(QEvent* event) {
    // Template images take the foreground colour, which a dark palette changes.
    if (event->type() == QEvent::PaletteChange && icons_)
        drawIcons();
    // The base class gets palette changes too, not just the events ignored above.
    FormSection::changeEvent(event);
}
