#pragma once

#include <optional>
#include <string>

struct Pix;

// A terminal draws the rules of its tables with characters: a package list's "+++-====-===", a
// query's "-----+-----". The engine reads such a row as noise or drops it, because none of its
// characters reaches the height of a letter. Here the row is read cell by cell from its ink.
namespace RuleLine {

// The characters of the rule inside the rectangle of the 1-bit `ink` (set = ink), or nothing when
// the ink there is not a row of '-', '=', '+' and '|' in cells of one width. `pitch` is the width
// of a cell as the text around suggests it (0 when unknown); the rule's own separators refine it.
// A single unbroken bar (a drawn line, a field's underline) is no rule.
std::optional<std::string> read(Pix* ink, int left, int top, int width, int height, double pitch);

} // namespace RuleLine
