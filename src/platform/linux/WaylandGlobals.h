#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

// The interfaces the Wayland compositor of WAYLAND_DISPLAY announces in its registry.
namespace WaylandGlobals {

// Nothing when there is no compositor to ask or it does not answer within `limit`.
std::optional<std::set<std::string>> query(std::chrono::milliseconds limit);

// What slurp and grim need: the layer shell for the selection, screencopy to record.
bool offerWlrootsCapture(const std::set<std::string>& globals);

} // namespace WaylandGlobals
