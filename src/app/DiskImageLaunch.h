#pragma once

#include <filesystem>

class DiskImageProbe;
class QMessageBox;

// Whether the program runs from the read-only disk image it was downloaded in, and the guide that
// asks the user to copy it to the applications folder first.
namespace DiskImageLaunch {

// False for an empty path (an executable the system could not name).
bool isInsideReadOnlyImage(const std::filesystem::path& path, const DiskImageProbe& probe);

// The user's applications folder, ~/Applications.
std::filesystem::path applicationsFolder();

// The guide, not yet shown: "アプリケーションフォルダを開く" (the default) and "このまま使う".
QMessageBox* createGuide();

// Shows the guide modally when `executable` lies on a read-only image; when the user chooses
// the applications folder, opens it and ends the process at once with status 0.
void guideIfNeeded(const std::filesystem::path& executable, const DiskImageProbe& probe);

} // namespace DiskImageLaunch
