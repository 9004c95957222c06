/*
 * Calls the login service only when the wanted setting differs from the state it reports, then
 * answers with a fresh reading. A std::exception from the change is replaced by a LoginItemError,
 * whose message joins a sentence for the failed direction with a shared retry hint.
 */
#include "system/LoginItemController.h"

#include "model/PlatformText.h"
#include "system/LoginItemError.h"

LoginItemError::LoginItemError(Case c)
    : case_(c),
      message_(std::string(c == Case::registration ? "ログイン時起動を登録できませんでした。"
                                                   : "ログイン時起動を解除できませんでした。") +
               std::string(platformText(PlatformTextId::loginItemSettingsRetry))) {}

std::optional<std::string> note(LoginItemState state) {
    switch (state) {
    case LoginItemState::requiresApproval:
        return std::string(platformText(PlatformTextId::loginItemApprovalHint));
    case LoginItemState::notFound:
        return "登録状態を確認できません。";
    case LoginItemState::notRegistered:
    case LoginItemState::enabled:
        break;
    }
    return std::nullopt;
}

LoginItemController::LoginItemController(std::shared_ptr<LoginItemService> service)
    : service_(std::move(service)) {}

LoginItemState LoginItemController::setEnabled(bool enabled) {
    const bool registered = isRegistered(service_->state());
    if (enabled && !registered) {
        try {
            service_->registerItem();
        } catch (const std::exception&) {
            throw LoginItemError::registration();
        }
    } else if (!enabled && registered) {
        try {
            service_->unregisterItem();
        } catch (const std::exception&) {
            throw LoginItemError::removal();
        }
    }
    // Also reached when nothing had to change. The service's own answer counts, not the wish, so
    // requiresApproval reaches the caller and note() has a hint for it.
    return service_->state();
}
