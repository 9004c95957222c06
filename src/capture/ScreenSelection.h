#pragma once

#include <memory>

class Cancellation;
class OCRWorkspace;
class ScreenCaptureService;

// The user's interactive selection of a screen region, written as the workspace's image.
namespace ScreenSelection {

inline constexpr double kTimeLimit = 180;

// Blocks until the tool has ended. OCRError::cancelled when the user dismissed the selection,
// OCRError::permissionDenied when the screen may not be recorded, the runner's errors otherwise.
// On success the image exists, is not empty and has mode 0600.
void capture(const OCRWorkspace& workspace, std::shared_ptr<Cancellation> cancellation,
             ScreenCaptureService& service, double timeLimit = kTimeLimit);

} // namespace ScreenSelection
