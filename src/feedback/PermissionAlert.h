#pragma once

#include "model/PermissionKind.h"

#include <QMessageBox>

// The alert that explains a missing permission: open the desktop's settings (the default),
// cancel (also Escape), or ask the desktop for the permission.
namespace PermissionAlert {

enum class Response { openSettings, cancel, request };

// A new warning box, not yet shown, owned by `parent` when one is given.
QMessageBox* create(PermissionKind kind, QWidget* parent = nullptr);
// The choice behind the button that ended the box.
Response response(const QMessageBox& box);

} // namespace PermissionAlert
