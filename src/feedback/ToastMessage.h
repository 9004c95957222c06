#pragma once

#include <QString>

// What a toast says: a title of at most two lines and the symbol left of it.
struct ToastMessage {
    QString title;
    QString symbol;

    static ToastMessage copied() {
        return {QStringLiteral("コピーしました"), QStringLiteral("checkmark.circle.fill")};
    }
    bool operator==(const ToastMessage&) const = default;
};
