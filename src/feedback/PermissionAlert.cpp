/*
 * Builds the permission alert and later reads the user's choice back from it. Each button carries
 * its Response as a property, so the choice depends neither on the button's label nor on its
 * position.
 */
#include "feedback/PermissionAlert.h"

#include "model/PlatformText.h"

#include <QPushButton>

namespace PermissionAlert {

namespace {
// Written by create() and read by response(), which must use the same name.
const char* const kResponse = "korvanePermissionResponse";
}

QMessageBox* create(PermissionKind kind, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Korvane Tobbin"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(PermissionKinds::title(kind)));
    box->setInformativeText(QString::fromStdString(PermissionKinds::explanation(kind)));
    // Shown in this order; the roles only decide where each sits on the desktop's button row.
    struct Button {
        QString text;
        QMessageBox::ButtonRole role;
        Response response;
    };
    const Button buttons[] = {
        {QString::fromUtf8(platformText(PlatformTextId::openSystemSettings)),
         QMessageBox::AcceptRole, Response::openSettings},
        {QStringLiteral("キャンセル"), QMessageBox::RejectRole, Response::cancel},
        {QString::fromStdString(PermissionKinds::requestTitle(kind)), QMessageBox::ActionRole,
         Response::request},
    };
    for (const auto& b : buttons) {
        QPushButton* button = box->addButton(b.text, b.role);
        button->setProperty(kResponse, static_cast<int>(b.response));
        if (b.response == Response::openSettings)
            box->setDefaultButton(button);
        // Set explicitly, so Escape leads to cancel whatever the button roles would suggest.
        if (b.response == Response::cancel)
            box->setEscapeButton(button);
    }
    return box;
}

Response response(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return Response::cancel; // closed by the window manager
    // The box must come from create(): a button without the property would read as 0, which is
    // Response::openSettings.
    return static_cast<Response>(clicked->property(kResponse).toInt());
}

} // namespace PermissionAlert
