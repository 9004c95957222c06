#pragma once

#include "symbols/SymbolImage.h"

#include <QColor>
#include <QString>
#include <optional>

// The symbols this program shows, by the names its interface uses ("checkmark.circle.fill",
// "viewfinder", ...), drawn by us so that they look the same under every icon theme.
namespace SystemSymbol {

// Nothing for a name we do not draw.
std::optional<SymbolImage> named(const QString& name, const QString& accessibilityDescription = {});

QColor green();
QColor orange();

} // namespace SystemSymbol
