#pragma once

// How the selection tools draw the rectangle being dragged: a clear blue that reads on light and
// dark content alike. The X11 tool draws an outline only: its filled highlight needs a
// compositor, and without one it would hide the text being selected.
namespace SelectionLook {

// maim: border width in pixels and colour as red, green, blue, alpha from 0 to 1.
inline constexpr const char* kMaimBorderWidth = "3";
inline constexpr const char* kMaimColour = "0.21,0.52,0.89,1";

// slurp: the rest of the screen dimmed, the border, a light tint inside it (#rrggbbaa).
inline constexpr const char* kSlurpBackground = "#00000040";
inline constexpr const char* kSlurpBorder = "#3584e4ff";
inline constexpr const char* kSlurpSelection = "#3584e426";
inline constexpr const char* kSlurpBorderWidth = "2";

} // namespace SelectionLook
