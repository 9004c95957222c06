/*
 * Shows the model's availability state in one row and lets its button start or cancel the check.
 * The constructor builds the widgets once; refresh() rewrites them from the model when the
 * availability or busy signal arrives or the palette changes. pressed() leaves the widgets alone:
 * it only calls the checker, and the row follows the model's signals.
 */
#include "settings_ui/AvailabilityRow.h"

#include "appmodel/AppModel.h"
#include "settings_ui/ActivityIndicator.h"
#include "settings_ui/FormStyle.h"
#include "symbols/SystemSymbol.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

AvailabilityRow::AvailabilityRow(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), progress_(new ActivityIndicator(16, this)),
      symbol_(new QLabel(this)), message_(FormStyle::wrappingLabel({}, this)),
      detail_(FormStyle::label({}, this)), button_(new QPushButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    // Both the indicator and the symbol sit in one fixed-width slot.
    auto* slot = new QWidget(this);
    // The fixed width keeps the texts from shifting when refresh() swaps the symbol for the
    // indicator.
    slot->setFixedWidth(symbolWidth);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    progress_->setParent(slot);
    symbol_->setParent(slot);
    progress_->setAccessibleName(QStringLiteral("利用可否を確認中"));
    symbol_->setFixedSize(symbolWidth, symbolWidth);
    slotLayout->addWidget(progress_, 0, Qt::AlignCenter);
    slotLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(slot, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    message_->setObjectName(QStringLiteral("availabilityStatus"));
    message_->setAccessibleName(QStringLiteral("利用可否"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FormStyle::setFontScale(detail_, FormStyle::caption);
    FormStyle::setSecondary(detail_);
    texts->addWidget(message_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    button_->setObjectName(QStringLiteral("availabilityCheck"));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, &AvailabilityRow::pressed);

    connect(&model, &AppModel::availabilityStateChanged, this, &AvailabilityRow::refresh);
    connect(&model, &AppModel::isBusyChanged, this, &AvailabilityRow::refresh);
    // The signals report only later changes, so the first contents are filled in here.
    refresh();
}

QString AvailabilityRow::checkedText(std::chrono::system_clock::time_point checkedAt) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(checkedAt.time_since_epoch());
    // Only the local time of day is kept; a check made on another day shows no date.
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime().time();
    return QLocale().toString(time, QLocale::ShortFormat) + QStringLiteral("に確認");
}

void AvailabilityRow::refresh() {
    const AvailabilityState& state = model_.availabilityState();
    const bool checking = state.isChecking();

    // Defaults for a state that is not being checked and is neither available nor unavailable; the
    // branches below replace them.
    QColor tint = palette().color(QPalette::PlaceholderText);
    symbolName_ = QStringLiteral("questionmark.circle");
    if (checking) {
        symbolName_.clear();
    } else if (state.phase == AvailabilityState::Phase::available) {
        symbolName_ = QStringLiteral("checkmark.circle.fill");
        tint = SystemSymbol::green();
    } else if (state.phase == AvailabilityState::Phase::unavailable) {
        symbolName_ = QStringLiteral("exclamationmark.triangle.fill");
        tint = SystemSymbol::orange();
    }
    progress_->setVisible(checking);
    symbol_->setVisible(!checking);
    if (auto symbol = SystemSymbol::named(symbolName_)) {
        const qreal scale = devicePixelRatioF();
        // Rendered in device pixels to stay sharp, then marked with the ratio so that it takes up
        // symbolWidth in the layout. A symbol 24 wide on a screen with ratio 2 gets the factor 2 *
        // 18 / 24 = 1.5, so 36 pixels shown as 18.
        QImage image = symbol->image(scale * symbolWidth / symbol->size().width(), tint);
        image.setDevicePixelRatio(scale);
        symbol_->setPixmap(QPixmap::fromImage(image));
    }

    message_->setText(model_.isBusy() ? QStringLiteral("認識の終了後に確認できます。")
                                      : QString::fromStdString(state.message));
    if (checking)
        detail_->setText(QStringLiteral("30秒以内に終わらない場合は中止します。"));
    else if (state.checkedAt)
        detail_->setText(checkedText(*state.checkedAt));
    else
        detail_->clear();
    detail_->setVisible(!detail_->text().isEmpty());

    if (checking)
        button_->setText(QStringLiteral("中止"));
    else
        button_->setText(state.checkedAt ? QStringLiteral("再確認")
                                         : QStringLiteral("利用可否を確認"));
    // During a check this is the cancel button, so it stays enabled even if the model counts as
    // busy.
    button_->setEnabled(checking || !model_.isBusy());
}

void AvailabilityRow::pressed() {
    // The model's state at the click decides, not the button's text. Checking is tested before
    // busy, so a running check can be cancelled in either case.
    if (model_.isChecking()) {
        model_.checker().cancel();
        return;
    }
    if (!model_.isBusy())
        model_.checker().start(model_.settings());
}

void AvailabilityRow::changeEvent(QEvent* event) {
    // The tint is painted into the pixmap, so new palette colours appear only once refresh() draws
    // it again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}
