#include "supervisor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

namespace tolvanex {

namespace {

shell::Error os_error(const std::string& what, int error) {
  return shell::Error{what + ": " + std::strerror(error)};
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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
      // Half the runtime's young generation: a page-reading session stays far smaller, and long
      // streamed replies and exports are no slower (a smaller one costs them much more CPU).
      .added_environment = {{"TOLVANEX_DIST_PATH", (base / "web" / "dist").string()},
                            {"TOLVANEX_PORT", std::to_string(settings.port)},
                            {"NODE_OPTIONS", "--max-semi-space-size=8"}},
      .stdout_fd = log.get(),
      .stderr_fd = log_copy.get(),
  });
}

// A connection attempt started without waiting: connected already, refused already, or pending
// on the socket (which becomes writable when the outcome is known).
enum class Connecting { Connected, Failed, Pending };

Connecting start_connect(const FileHandle& sock, const std::string& address, std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (sock.get() < 0 || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
    return Connecting::Failed;
  }
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    return Connecting::Connected;
  }
  return errno == EINPROGRESS ? Connecting::Pending : Connecting::Failed;
}

FileHandle new_socket() {
  return FileHandle(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

bool connected(const FileHandle& sock) {
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Calls `then` once after the delay, from the main loop.
void run_after(std::chrono::milliseconds delay, std::function<void()> then) {
  using Callback = std::function<void()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer callback) {
        (*static_cast<Callback*>(callback))();
        return G_SOURCE_REMOVE;
      },
      new Callback(std::move(then)),
      [](gpointer callback) { delete static_cast<Callback*>(callback); });
}

// One attempt on the main loop: done(true) when the connection opens within the time-out.
// Whichever of the socket and the time-out comes first ends the attempt and removes the other.
class Attempt {
 public:
  static void start(const SupervisionSettings& s, std::function<void(bool)> done) {
    auto sock = new_socket();
    switch (start_connect(sock, s.address, s.port)) {
      case Connecting::Connected:
        return done(true);
      case Connecting::Failed:
        return done(false);
      case Connecting::Pending:
        break;
    }
    auto* attempt = new Attempt(std::move(sock), std::move(done));
    attempt->watch_ = g_unix_fd_add(attempt->sock_.get(), G_IO_OUT, on_writable, attempt);
    attempt->timer_ =
        g_timeout_add(static_cast<guint>(s.connect_timeout.count()), on_timeout, attempt);
  }

 private:
  Attempt(FileHandle sock, std::function<void(bool)> done)
      : sock_(std::move(sock)), done_(std::move(done)) {}

  static gboolean on_writable(int, GIOCondition, gpointer data) {
    auto* attempt = static_cast<Attempt*>(data);
    g_source_remove(attempt->timer_);
    attempt->finish(connected(attempt->sock_));
    return G_SOURCE_REMOVE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* attempt = static_cast<Attempt*>(data);
    g_source_remove(attempt->watch_);
    attempt->finish(false);
    return G_SOURCE_REMOVE;
  }

  void finish(bool ok) {
    auto done = std::move(done_);
    delete this;  // closes the socket before the caller goes on
    done(ok);
  }

  FileHandle sock_;
  std::function<void(bool)> done_;
  guint watch_ = 0;
  guint timer_ = 0;
};

// The readiness loop: attempts until one connects or all have failed, each failure followed
// by a pause (the last one too), then the final check.
struct Readiness : std::enable_shared_from_this<Readiness> {
  SupervisionSettings settings;
  ChildProcess& child;
  std::function<void(shell::Status)> done;
  int failed = 0;

  Readiness(SupervisionSettings s, ChildProcess& c, std::function<void(shell::Status)> d)
      : settings(std::move(s)), child(c), done(std::move(d)) {}

  void attempt() {
    Attempt::start(settings, [self = shared_from_this()](bool ok) {
      if (ok) return self->final_check();
      ++self->failed;
      self->settings.after(self->settings.pause, [self] {
        self->failed < self->settings.attempts ? self->attempt() : self->final_check();
      });
    });
  }

  void final_check() {
    Attempt::start(settings, [self = shared_from_this()](bool ok) {
      if (ok) return self->done(std::nullopt);
      self->child.kill_and_wait();
      self->done(shell::Error{kServiceStartFailed});
    });
  }
};

}  // namespace

SupervisionSettings product_settings(std::uint16_t port) {
  using namespace std::chrono_literals;
  return {"127.0.0.1", port, 150ms, 50, 100ms, run_after};
}

shell::Result<std::uint16_t> service_port(const char* variable) {
  if (variable == nullptr || *variable == '\0') return kServicePort;
  const std::string_view text(variable);
  // from_chars takes digits only: no sign, space, or hexadecimal prefix.
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return shell::Error{"TOLVANEX_PORT no es un puerto válido: " + std::string(text)};
  }
  return static_cast<std::uint16_t>(value);
}

std::string service_origin(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

bool can_connect(const std::string& address, std::uint16_t port,
                 std::chrono::milliseconds timeout) {
  auto sock = new_socket();
  switch (start_connect(sock, address, port)) {
    case Connecting::Connected:
      return true;
    case Connecting::Failed:
      return false;
    case Connecting::Pending:
      break;
  }
  pollfd waiting{sock.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && connected(sock);
}

bool server_is_running(const SupervisionSettings& settings) {
  return can_connect(settings.address, settings.port, settings.connect_timeout);
}

std::vector<unsigned> listener_owners(std::string_view table, std::uint16_t port) {
  std::vector<unsigned> owners;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid …
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    const auto colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
    unsigned listening = 0;
    const char* digits = local.data() + colon + 1;
    const auto [end, error] = std::from_chars(digits, local.data() + local.size(), listening, 16);
    if (error == std::errc() && listening == port) owners.push_back(uid);
  }
  return owners;
}

namespace {

// Whether every socket listening on the port is this user's. The window sends the service the
// passwords typed into it: another user's program on the port must not get them. Where the
// system tells nothing, the listener is taken as the user's own.
bool listener_is_this_users(std::uint16_t port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (unsigned owner : listener_owners(text, port)) {
      if (owner != ::getuid()) return false;
    }
  }
  return true;
}

}  // namespace

shell::Result<std::optional<ChildProcess>> start_service(const SupervisionSettings& settings,
                                                         const PathLookup& resource_dir,
                                                         const PathLookup& log_dir) {
  if (server_is_running(settings)) {
    if (!listener_is_this_users(settings.port)) return shell::Error{kServiceOfAnotherUser};
    return std::optional<ChildProcess>();
  }

  auto resources = resource_dir();
  if (!resources.ok()) return resources.error();
  auto logs = log_dir();
  if (!logs.ok()) return logs.error();
  auto child = launch(settings, resources.value() / "resources", logs.value());
  if (!child.ok()) return child.error();
  return std::optional<ChildProcess>(std::move(child.value()));
}

void await_service(const SupervisionSettings& settings, ChildProcess& child,
                   std::function<void(shell::Status)> done) {
  std::make_shared<Readiness>(settings, child, std::move(done))->attempt();
}

}  // namespace tolvanex
