#pragma once

// Makes sure the private service answers on its port, starting it when nothing does.
// Independent of the window toolkit: everything it needs is passed in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "child_process.hpp"
#include "shell/result.hpp"

namespace tolvanex {

inline constexpr const char* kServiceStartFailed =
    "No fue posible iniciar el servicio privado de Tolvanex_DB";
inline constexpr const char* kLogFileName = "Tolvanex_DB.log";

struct SupervisionSettings {
  std::string address;  // an IPv4 literal, never looked up
  std::uint16_t port = 0;
  std::chrono::milliseconds connect_timeout{};
  int attempts = 0;
  std::chrono::milliseconds pause{};
  std::function<void(std::chrono::milliseconds)> sleep;
};

// 127.0.0.1:8791, 150 ms per attempt, 50 attempts, 100 ms pauses.
SupervisionSettings product_settings();

// True when a TCP connection opens within the time-out; it is closed at once, nothing sent.
bool can_connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

// True when the service's address accepts a connection within the attempt's time-out.
bool server_is_running(const SupervisionSettings& settings);

using PathLookup = std::function<shell::Result<std::filesystem::path>()>;

// If the service answers, gives no child and touches no file. Otherwise starts
// resources/runtime/bin/node resources/server.bundle.cjs under the resource folder with its
// output appended to the log file, waits until it answers and gives the child. A child that
// never answers is killed and reaped before the error is returned.
shell::Result<std::optional<ChildProcess>> ensure_service(const SupervisionSettings& settings,
                                                          const PathLookup& resource_dir,
                                                          const PathLookup& log_dir);

}  // namespace tolvanex
