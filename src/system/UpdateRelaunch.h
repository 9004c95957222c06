#pragma once

class UserDefaults;

// Marks the relaunch that follows an update, so that the next start skips its start-up capture.
namespace UpdateRelaunch {

inline constexpr const char* key = "UpdateRelaunch.pending";

void mark(UserDefaults& defaults);
// Whether the mark was set; a set mark is removed, so it answers true once.
bool consume(UserDefaults& defaults);

} // namespace UpdateRelaunch
