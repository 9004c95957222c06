#pragma once

#include <string>
#include <string_view>

namespace Base64 {

// Standard alphabet with padding, on one line.
std::string encode(std::string_view bytes);

} // namespace Base64
