#pragma once

// Makes sure the private service answers on its port, starting it when nothing does.
// Independent of the window toolkit: everything it needs is passed in. The wait for a started
// service runs on the GLib main loop, so that the window comes up while the service boots.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "shell/result.hpp"

namespace tolvanex {

inline constexpr std::uint16_t kServicePort = 8791;
inline constexpr const char* kServiceStartFailed =
    "No fue posible iniciar el servicio privado de Tolvanex_DB";
inline constexpr const char* kLogFileName = "Tolvanex_DB.log";
inline constexpr const char* kServiceOfAnotherUser =
    "El puerto del servicio privado lo usa un programa de otro usuario, que recibiría tus "
    "contraseñas: Tolvanex_DB no lo usa. Cierra ese programa o elige otro puerto con "
    "TOLVANEX_PORT";

struct SupervisionSettings {
  std::string address;  // an IPv4 literal, never looked up
  std::uint16_t port = 0;
  std::chrono::milliseconds connect_timeout{};
  int attempts = 0;
  std::chrono::milliseconds pause{};
  // Runs the continuation once the pause has passed, without blocking the main loop.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// 127.0.0.1:port, 150 ms per attempt, 50 attempts, 100 ms pauses on the GLib main loop.
SupervisionSettings product_settings(std::uint16_t port);

// The port named by TOLVANEX_PORT's value (digits only, 1 to 65535), or kServicePort when it
// is unset or empty.
shell::Result<std::uint16_t> service_port(const char* variable);

// "http://127.0.0.1:PORT", the origin the document reaches the service at.
std::string service_origin(std::uint16_t port);

// True when a TCP connection opens within the time-out; it is closed at once, nothing sent.
bool can_connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

// True when the service's address accepts a connection within the attempt's time-out.
bool server_is_running(const SupervisionSettings& settings);

// The user ids owning the sockets that listen on `port` in `table`, the text of
// /proc/net/tcp or /proc/net/tcp6.
std::vector<unsigned> listener_owners(std::string_view table, std::uint16_t port);

using PathLookup = std::function<shell::Result<std::filesystem::path>()>;

// If the service answers, gives no child and touches no file; but a listener of another user
// (as /proc/net tells) is refused with kServiceOfAnotherUser. Otherwise starts
// resources/runtime/bin/node resources/server.bundle.cjs under the resource folder with its
// output appended to the log file and gives the child, without waiting for it.
shell::Result<std::optional<ChildProcess>> start_service(const SupervisionSettings& settings,
                                                         const PathLookup& resource_dir,
                                                         const PathLookup& log_dir);

// Waits on the main loop until the started service answers: up to `attempts` connection
// attempts, a pause after each failed one, then a final check. done gets no error when the
// final check connects; otherwise the child is killed and reaped, because a service coming up
// later would hold the port with nobody to stop it, and done gets kServiceStartFailed.
void await_service(const SupervisionSettings& settings, ChildProcess& child,
                   std::function<void(shell::Status)> done);

}  // namespace tolvanex
