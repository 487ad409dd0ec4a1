#pragma once

#include <cstdint>

#include "shell/shell.hpp"

namespace tolvanex {

inline constexpr const char* kProductName = "Tolvanex_DB";
inline constexpr const char* kVersion = TOLVANEX_VERSION;  // the project's version in CMake
inline constexpr const char* kIdentifier = "com.tolvanex.db";

// The application's configuration: identity, the one window and the embedded document, which
// reaches the private service on this port.
shell::AppConfig app_config(std::uint16_t service_port);

}  // namespace tolvanex
