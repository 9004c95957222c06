#pragma once

#include <QString>
#include <vector>

class QDialog;
class QWidget;

// The about panel: name, version, two centred lines that name the libraries the program is
// built on with links to them, and the licence texts installed beside the program as resources.
namespace LicensePanel {

struct Section {
    QString title;
    QString file; // name inside the licence folder
};

// The program's own licence first, then one per library.
const std::vector<Section>& sections();

// Rich text for the panel. A section whose file is missing under `folder`, or is not UTF-8, is
// left out; each text loses the blank lines around it but keeps those inside.
QString credits(const QString& folder = QStringLiteral(":/licenses"));

// A new panel, not yet shown.
QDialog* create(QWidget* parent = nullptr);
// Shows the one panel, or brings it forward when it is already open.
void show();

} // namespace LicensePanel
