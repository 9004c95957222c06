/*
 * Asks a user who started the program from a read-only disk image to copy it to the applications
 * folder first. The executable's path goes through the probe; if it matches, a modal box runs, and
 * the answer either lets start-up go on or opens the folder and ends the process. The box's
 * builder and the code that reads its answer share no pointer, only a dynamic property set on one
 * button.
 */
#include "app/DiskImageLaunch.h"

#include "common/Environment.h"
#include "platform/DiskImageProbe.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

namespace DiskImageLaunch {

namespace {
const char* const kOpensFolder = "korvaneOpensFolder";
} // namespace

bool isInsideReadOnlyImage(const std::filesystem::path& path, const DiskImageProbe& probe) {
    return !path.empty() && probe.isInsideReadOnlyImage(path);
}

std::filesystem::path applicationsFolder() {
    return Environment::homeDirectory() / "Applications";
}

QMessageBox* createGuide() {
    auto* box = new QMessageBox();
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Korvane Tobbin"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("アプリケーションフォルダにコピーしてから開いてください"));
    box->setInformativeText(QStringLiteral(
        "ダウンロードしたディスクイメージの中の Korvane Tobbin を開いています。\n"
        "アプリケーションフォルダにコピーしてから、アプリケーションフォルダの Korvane Tobbin "
        "を開いてください。"));
    QPushButton* open =
        box->addButton(QStringLiteral("アプリケーションフォルダを開く"), QMessageBox::AcceptRole);
    open->setProperty(kOpensFolder, true);
    box->addButton(QStringLiteral("このまま使う"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    return box;
}

void guideIfNeeded(const std::filesystem::path& executable, const DiskImageProbe& probe) {
    if (!isInsideReadOnlyImage(executable, probe))
        return;
    std::unique_ptr<QMessageBox> box(createGuide());
    // Runs before the application's own event loop: nothing else is on screen yet.
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // Dismissing the box or choosing to go on gives no button or one without the property, and an
    // unset property converts to false, so start-up continues.
    if (!clicked || !clicked->property(kOpensFolder).toBool())
        return;
    std::error_code ec;
    std::filesystem::create_directories(applicationsFolder(), ec); // an absent folder won't open
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(applicationsFolder().string())));
    std::exit(0);
}

} // namespace DiskImageLaunch
