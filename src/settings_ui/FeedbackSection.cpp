/*
 * Builds the settings group that chooses how a finished copy is announced, and keeps it in step
 * with the model. Clicks write to the settings through editSettings; the model's change signals
 * lead back to refresh(), which sets what the controls show. The preview and permission rows are
 * built once and only shown or hidden afterwards. Each row and the footer must exist before the
 * constructor's closing refresh(), which uses them without a null check.
 */
#include "settings_ui/FeedbackSection.h"

#include "appmodel/AppModel.h"
#include "model/PlatformText.h"
#include "settings_ui/ActivityIndicator.h"
#include "settings_ui/EditSettings.h"
#include "settings_ui/SegmentedPicker.h"
#include "settings_ui/StatusText.h"
#include "symbols/SystemSymbol.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Segments follow the order of allCases, so a segment's index is also the index of its
// CopyFeedback. The picked handler and refresh() both rely on this.
std::vector<SegmentedPicker::Segment> segments() {
    std::vector<SegmentedPicker::Segment> all;
    for (CopyFeedback f : allCases<CopyFeedback>())
        all.push_back({QString::fromStdString(title(f)), {}});
    return all;
}

} // namespace

FeedbackSection::FeedbackSection(AppModel& model, QWidget* parent)
    : FormSection(QStringLiteral("コピー完了の表示"), parent), model_(model),
      picker_(new SegmentedPicker(segments())),
      preview_(new QCheckBox(QStringLiteral("本文をプレビュー"))), previewRow_(nullptr),
      permissionRow_(nullptr), pending_(new ActivityIndicator(16)),
      permission_(new StatusTextView({})), help_(new QPushButton(QStringLiteral("許可の手順…"))),
      footer_(nullptr) {
    picker_->setAccessibleName(QStringLiteral("表示方法"));
    addRow(QStringLiteral("表示方法"), picker_);
    // This addRow returns the content itself, so previewRow_ and preview_ are one widget and
    // hiding the row hides the checkbox.
    previewRow_ = addRow(preview_);

    auto* status = new QWidget(this);
    auto* layout = new QHBoxLayout(status);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{pending_, permission_, help_}) {
        w->setParent(status);
        layout->addWidget(w, 0, Qt::AlignVCenter);
    }
    pending_->setAccessibleName(QStringLiteral("通知の許可を確認中"));
    help_->setAccessibleName(QStringLiteral("通知の許可の手順…"));
    permissionRow_ = addRow(QStringLiteral("通知の許可"), status);
    footer_ = addFooter();
    // addFooter returns a hidden label, and refresh() changes only its text, so it has to be shown
    // here.
    footer_->show();

    connect(picker_, &SegmentedPicker::picked, this, [this](int index) {
        const CopyFeedback feedback = allCases<CopyFeedback>().at(static_cast<size_t>(index));
        // The choice reaches the settings one turn after the click, and is saved from there.
        QTimer::singleShot(0, this, [this, feedback] {
            editSettings(model_, [&](OCRSettings& s) { s.copyFeedback = feedback; });
        });
    });
    // clicked, unlike toggled, is not emitted by setChecked, so refresh() can set the box without
    // writing the settings again.
    connect(preview_, &QCheckBox::clicked, this, [this](bool on) {
        editSettings(model_, [&](OCRSettings& s) { s.notificationPreview = on; });
    });
    connect(help_, &QPushButton::clicked, this, [this] {
        if (model_.permissionAction)
            model_.permissionAction(PermissionKind::notifications);
    });
    connect(&model, &AppModel::settingsChanged, this, &FeedbackSection::refresh);
    connect(&model, &AppModel::notificationsAllowedChanged, this, &FeedbackSection::refresh);
    refresh();
}

void FeedbackSection::refresh() {
    const OCRSettings& s = model_.settings();
    const auto cases = allCases<CopyFeedback>();
    // The position in cases is the segment index: the first case gives 0, the second 1.
    picker_->setCurrent(
        static_cast<int>(std::find(cases.begin(), cases.end(), s.copyFeedback) - cases.begin()));
    const bool notification = s.copyFeedback == CopyFeedback::notification;
    previewRow_->setVisible(notification);
    permissionRow_->setVisible(notification);
    preview_->setChecked(s.notificationPreview);

    const auto& allowed = model_.notificationsAllowed();
    // Three states: an empty optional shows the spinner alone, true the status text, false the
    // text and the help button. An empty optional does not equal false, so the button stays hidden
    // while the answer is pending.
    pending_->setVisible(!allowed.has_value());
    permission_->setVisible(allowed.has_value());
    help_->setVisible(allowed == false);
    if (allowed == true)
        permission_->setStatus({QStringLiteral("許可済み"), QStringLiteral("checkmark.circle.fill"),
                                SystemSymbol::green()});
    else if (allowed == false)
        permission_->setStatus({QStringLiteral("未許可"),
                                QStringLiteral("exclamationmark.triangle.fill"),
                                SystemSymbol::orange()});

    std::string_view text;
    // Owns the one text that is assembled at run time. text is only a view, so the string is
    // declared outside the switch to live until setText has taken its characters.
    std::string none;
    switch (s.copyFeedback) {
    case CopyFeedback::toast:
        text = "本文を含まない小さな表示を、画面の隅に約2.5秒出します。";
        break;
    case CopyFeedback::notification:
        text = platformText(PlatformTextId::bannerSuppressedHint);
        break;
    case CopyFeedback::none:
        none = "結果は" + std::string(platformText(PlatformTextId::statusItemName)) +
               "のメニューとこの画面の先頭に表示します。";
        text = none;
        break;
    }
    footer_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
