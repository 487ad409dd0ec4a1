#include "supervisor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tolvanex {

namespace {

shell::Error os_error(const std::string& what, int error) {
  return shell::Error{what + ": " + std::strerror(error)};
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Returns at the first attempt that connects, with no pause after it; a failed attempt is
// followed by a pause, the last one too.
void wait_until_ready(const SupervisionSettings& s) {
  for (int attempt = 1; attempt <= s.attempts; ++attempt) {
    if (server_is_running(s)) return;
    s.sleep(s.pause);
  }
}

// Starts the service with both output streams appended to the log file; the host's own handles
// of the file are closed once the child has them.
shell::Result<ChildProcess> launch(const SupervisionSettings& settings,
                                   const std::filesystem::path& base,
                                   const std::filesystem::path& log_dir) {
  std::error_code error;
  std::filesystem::create_directories(log_dir, error);
  if (error) {
    return shell::Error{"No se pudo crear la carpeta " + log_dir.string() + ": " + error.message()};
  }
  const auto log_path = log_dir / kLogFileName;
  FileHandle log(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (log.get() < 0) return os_error("No se pudo abrir " + log_path.string(), errno);
  FileHandle log_copy(::fcntl(log.get(), F_DUPFD_CLOEXEC, 0));
  if (log_copy.get() < 0) return os_error("No se pudo duplicar " + log_path.string(), errno);

  return start_child({
      .program = base / "runtime" / "bin" / "node",
      .arguments = {(base / "server.bundle.cjs").string()},
      .added_environment = {{"TOLVANEX_DIST_PATH", (base / "web" / "dist").string()},
                            {"TOLVANEX_PORT", std::to_string(settings.port)}},
      .stdout_fd = log.get(),
      .stderr_fd = log_copy.get(),
  });
}

}  // namespace

SupervisionSettings product_settings() {
  using namespace std::chrono_literals;
  return {"127.0.0.1", 8791,  150ms,
          50,          100ms, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

bool can_connect(const std::string& address, std::uint16_t port,
                 std::chrono::milliseconds timeout) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;

  FileHandle sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return false;
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;

  pollfd waiting{sock.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool server_is_running(const SupervisionSettings& settings) {
  return can_connect(settings.address, settings.port, settings.connect_timeout);
}

shell::Result<std::optional<ChildProcess>> ensure_service(const SupervisionSettings& settings,
                                                          const PathLookup& resource_dir,
                                                          const PathLookup& log_dir) {
  if (server_is_running(settings)) return std::optional<ChildProcess>();

  auto resources = resource_dir();
  if (!resources.ok()) return resources.error();
  auto logs = log_dir();
  if (!logs.ok()) return logs.error();
  auto child = launch(settings, resources.value() / "resources", logs.value());
  if (!child.ok()) return child.error();

  wait_until_ready(settings);
  if (!server_is_running(settings)) {
    // A service that comes up later would hold the port with nobody to stop it.
    child.value().kill_and_wait();
    return shell::Error{kServiceStartFailed};
  }
  return std::optional<ChildProcess>(std::move(child.value()));
}

}  // namespace tolvanex
