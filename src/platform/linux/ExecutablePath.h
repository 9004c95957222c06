#pragma once

#include <filesystem>

// The running program's executable, from the kernel's link rather than Qt's, so that it can be
// asked before any application object exists. The resolved path where it still names this very
// file (a package upgrade may have replaced it since), else the link itself; empty when neither
// can be read.
std::filesystem::path ownExecutable();
