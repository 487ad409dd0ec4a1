#pragma once

#include "shell/shell.hpp"

namespace tolvanex {

inline constexpr const char* kProductName = "Tolvanex_DB";
inline constexpr const char* kVersion = TOLVANEX_VERSION;  // the project's version in CMake
inline constexpr const char* kIdentifier = "com.tolvanex.db";

// The application's fixed configuration: identity, the one window and the embedded document.
shell::AppConfig app_config();

}  // namespace tolvanex
