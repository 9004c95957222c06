#pragma once

#include <filesystem>

class DiskImageProbe;
class QMessageBox;

// Whether the program runs from the read-only disk image it was downloaded in, and the guide that
// asks the user to copy it to the applications folder first.
namespace DiskImageLaunch {

bool isInsideReadOnlyImage(const std::filesystem::path& path, const DiskImageProbe& probe);
// The running executable, by the system's probe.
bool isInsideReadOnlyImage();

// The user's applications folder, ~/Applications.
std::filesystem::path applicationsFolder();

// The guide, not yet shown: "アプリケーションフォルダを開く" (the default) and "このまま使う".
QMessageBox* createGuide();

// Shows the guide modally when the program runs from a read-only image; when the user chooses
// the applications folder, opens it and ends the process at once with status 0.
void guideIfNeeded(const DiskImageProbe& probe);
void guideIfNeeded();

} // namespace DiskImageLaunch
