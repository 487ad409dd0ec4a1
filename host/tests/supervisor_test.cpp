/*
 * Exercises starting, awaiting and stopping a service process, with a shell script in place of the
 * runtime and a local port that begins to accept when told. The fixture replaces the pause
 * function in the settings, so readiness is tied to a count of pauses and not to the clock. A test
 * sets the attempts and the opening pause first, then start() probes and launches, and await()
 * spins the main loop until the outcome arrives. Later tests check the connection probe, the
 * reading of socket tables and the port setting on their own.
 */
#include "supervisor.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace tolvanex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port of the test's own: bound at once, so that connections are refused, and accepting
// connections from the moment listen() is called.
class Listener {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one and parallel runs do
  // not collide. getsockname then tells which port it was.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  // No accept() is needed: the kernel completes connections into the backlog, which is enough for
  // a probe that merely connects.
  void listen() { EXPECT_EQ(::listen(fd_, 64), 0); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// waitpid gives 0 for a running child and a pid for an ended one, so a zombie counts as a child
// too. Only ECHILD means none is left. An ended child found here is reaped by the call.
bool has_children() {
  errno = 0;
  return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

class Supervision : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep concurrent processes and neighbouring tests out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("tolvanex-supervision-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Resources/resources/runtime/bin");
    // The stand-in runtime tells what it was given on both output streams, then stays up.
    std::ofstream(program()) << "#!/bin/sh\n"
                                "echo \"out pid=$$ port=$TOLVANEX_PORT script=$1\"\n"
                                "echo \"err dist=$TOLVANEX_DIST_PATH node=$NODE_OPTIONS\" >&2\n"
                                "exec sleep 30\n";
    fs::permissions(program(), fs::perms::owner_all);
    // Starts from the product's own values, so tests that leave attempts and pause alone run with
    // the real ones.
    settings_ = product_settings(listener_.port());
    // The product's pauses on the main loop, counted; the listener opens at a chosen one.
    settings_.after = [this](std::chrono::milliseconds pause, std::function<void()> then) {
      EXPECT_EQ(pause, settings_.pause);
      ++pauses_;
      if (pauses_ == listen_after_pause_) listener_.listen();
      // Delegates to a fresh product function, because settings_.after now holds this lambda and
      // calling it would recurse. The listener is opened before the timer starts, so the check
      // after that pause finds it.
      product_settings(0).after(pause, std::move(then));
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path program() const { return root_ / "Resources/resources/runtime/bin/node"; }
  fs::path log_dir() const { return root_ / "state/com.tolvanex.db"; }
  fs::path log_file() const { return log_dir() / kLogFileName; }

  // Both lookups are counted, so a test can prove that start_service returned before asking for
  // either folder.
  shell::Result<std::optional<ChildProcess>> start() {
    return start_service(
        settings_,
        [this]() -> shell::Result<fs::path> {
          ++lookups_;
          return root_ / "Resources";
        },
        [this]() -> shell::Result<fs::path> {
          ++lookups_;
          return log_dir();
        });
  }

  // Runs the main loop until the wait for the child is over.
  shell::Status await(ChildProcess& child) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    shell::Status outcome;
    // The callback has to arrive from within the running loop: a quit issued before
    // g_main_loop_run has no effect, and the loop would then not end. An empty status means
    // success.
    await_service(settings_, child, [&](shell::Status status) {
      outcome = std::move(status);
      g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return outcome;
  }

  // start() and, when a child was started, await() it.
  shell::Result<std::optional<ChildProcess>> ensure() {
    auto started = start();
    // A result without a child is a success too: the service was already answering, so there is
    // nothing to await.
    if (!started.ok() || !started.value()) return started;
    if (auto error = await(*started.value())) return *error;
    return started;
  }

  // The child writes asynchronously; bounded wait for its two lines.
  std::string log_when_written() {
    // Waits at most 100 times 50 ms, about 5 seconds. The script writes its "err" line last, so
    // finding it means the earlier line is there as well. On timeout the partial text is returned
    // for the failing assertion to print.
    for (int i = 0; i < 100; ++i) {
      auto text = read_file(log_file());
      if (text.find("err dist=") != std::string::npos) return text;
      std::this_thread::sleep_for(50ms);
    }
    return read_file(log_file());
  }

  fs::path root_;
  Listener listener_;
  SupervisionSettings settings_;
  int pauses_ = 0;
  // The count is raised before it is compared, so it starts at 1 and -1 keeps the port closed for
  // the whole test.
  int listen_after_pause_ = -1;
  int lookups_ = 0;
};

TEST_F(Supervision, AnsweringServiceIsUsedAndNothingIsCreated) {
  listener_.listen();
  auto result = ensure();
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().has_value());
  EXPECT_EQ(lookups_, 0);
  EXPECT_FALSE(fs::exists(root_ / "state"));
  EXPECT_FALSE(has_children());
}

TEST_F(Supervision, ServiceAnsweringAtTheSeventeenthAttemptIsReadyAtOnce) {
  // The first attempt has no pause before it, so the attempt after pause 16 is the seventeenth. A
  // count of exactly 16 shows that success adds no further pause.
  listen_after_pause_ = 16;
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result.value().has_value());
  EXPECT_EQ(pauses_, 16);

  const std::string log = log_when_written();
  const std::string resources = (root_ / "Resources/resources").string();
  // The script is the first argument to the runtime, while the port reaches it through the
  // environment. Both must agree with the settings and the resource folder.
  EXPECT_NE(log.find("port=" + std::to_string(listener_.port()) + " script=" + resources +
                     "/server.bundle.cjs"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("err dist=" + resources + "/web/dist node=--max-semi-space-size=8"),
            std::string::npos)
      << log;

  result.value()->kill_and_wait();
  EXPECT_FALSE(has_children());
  result.value()->kill_and_wait();  // nothing left to stop
}

TEST_F(Supervision, TheMainLoopRunsWhileTheServiceIsAwaited) {
  listen_after_pause_ = 2;
  auto started = start();
  ASSERT_TRUE(started.ok() && started.value());
  // Other work of the loop runs during the first pause, not after the wait.
  struct Seen {
    const int* pauses;
    int when_idle = -1;
  } seen{&pauses_};
  // The idle source holds the address of a local, which is fine because it runs once and is
  // removed while await() is still spinning the loop.
  g_idle_add(
      [](gpointer data) {
        auto* s = static_cast<Seen*>(data);
        s->when_idle = *s->pauses;
        return G_SOURCE_REMOVE;
      },
      &seen);
  EXPECT_FALSE(await(*started.value()).has_value());
  // 1 means the idle work ran after the first pause began and before the second. A wait that
  // blocked the loop would give 2, or -1 if the work had not run at all.
  EXPECT_EQ(seen.when_idle, 1);
  EXPECT_EQ(pauses_, 2);
  started.value()->kill_and_wait();
}

TEST_F(Supervision, ServiceAnsweringOnlyAfterTheLastPausePassesTheFinalCheck) {
  settings_.attempts = 5;
  settings_.pause = 1ms;
  // With 5 attempts the port opens at pause 5, after the last regular attempt has failed. Success
  // therefore depends on one more check after that pause.
  listen_after_pause_ = 5;
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(pauses_, 5);
  result.value()->kill_and_wait();
}

TEST_F(Supervision, ServiceNeverAnsweringFailsAndLeavesNoProcess) {
  settings_.attempts = 3;
  settings_.pause = 1ms;
  auto result = ensure();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kServiceStartFailed);
  // Every attempt is followed by its pause, including the last, so 3 attempts give 3 pauses before
  // the failure is reported.
  EXPECT_EQ(pauses_, 3);
  EXPECT_FALSE(has_children());
}

TEST_F(Supervision, MissingProgramFailsWithoutAChild) {
  fs::remove(program());
  auto result = ensure();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find(program().string()), std::string::npos);
  // No pause shows that the failure came from the launch itself and not from waiting for a service
  // that could not exist.
  EXPECT_EQ(pauses_, 0);
  EXPECT_FALSE(has_children());
}

// Whether the process has ended: gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name in parentheses, so ") Z " matches a zombie. A
  // vanished process has no stat file, which read_file turns into an empty string.
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// Rewriting the script keeps the execute permission from SetUp, since truncating a file leaves its
// mode alone. The helper is a grandchild of the test, so it cannot be waited for with waitpid and
// is watched through /proc.
TEST_F(Supervision, StoppingTheServiceEndsWhatItStarted) {
  // A service with a program of its own running, as it runs pg_dump for a backup.
  std::ofstream(program()) << "#!/bin/sh\n"
                              "sleep 30 &\n"
                              "echo \"helper=$!\"\n"
                              "echo \"err dist=$TOLVANEX_DIST_PATH\" >&2\n"
                              "exec sleep 30\n";
  listen_after_pause_ = 1;
  auto result = ensure();
  ASSERT_TRUE(result.ok());
  const std::string log = log_when_written();
  ASSERT_NE(log.find("helper="), std::string::npos) << log;
  // Skips the 7 characters of "helper=", and stoi stops at the line break after the pid.
  const pid_t helper = std::stoi(log.substr(log.find("helper=") + 7));
  // Without this, a helper that had died by itself would make the later check pass for the wrong
  // reason.
  ASSERT_FALSE(ended(helper));
  result.value()->kill_and_wait();
  for (int i = 0; i < 100 && !ended(helper); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ended(helper));
  // Removes the leftover helper when the expectation failed, so it does not outlive the test for
  // its 30 seconds.
  if (!ended(helper)) ::kill(helper, SIGKILL);
}

TEST_F(Supervision, ExistingLogIsAppended) {
  fs::create_directories(log_dir());
  std::ofstream(log_file()) << "earlier run\n";
  listen_after_pause_ = 1;
  auto result = ensure();
  ASSERT_TRUE(result.ok());
  const std::string log = log_when_written();
  // rfind from position 0 can match only at the very start, so this proves the old text was
  // neither truncated nor overwritten.
  EXPECT_EQ(log.rfind("earlier run\n", 0), 0u) << log;
  EXPECT_NE(log.find("out pid="), std::string::npos);
  result.value()->kill_and_wait();
}

TEST_F(Supervision, NewLogFolderAndFileFollowTheUmask) {
  // The mask belongs to the whole process, so it is put back before the first assertion that could
  // leave the test early. With 027, a folder asked for as 0777 becomes 0750 and a file asked for
  // as 0666 becomes 0640.
  const mode_t previous = ::umask(027);
  listen_after_pause_ = 1;
  auto result = ensure();
  ::umask(previous);
  ASSERT_TRUE(result.ok());
  result.value()->kill_and_wait();
  struct stat info {};
  ASSERT_EQ(::stat(log_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  ASSERT_EQ(::stat(log_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The port is not accepting here, so start_service goes past its probe to the lookups. An error
// from either lookup comes back with its message unchanged.
TEST_F(Supervision, FailuresBeforeTheLaunchAreReturned) {
  auto failing = []() -> shell::Result<fs::path> { return shell::Error{"no home"}; };
  auto resources = [this]() -> shell::Result<fs::path> { return root_ / "Resources"; };

  auto no_resources = start_service(settings_, failing, resources);
  ASSERT_FALSE(no_resources.ok());
  EXPECT_EQ(no_resources.error().message, "no home");

  auto no_log_dir = start_service(settings_, resources, failing);
  ASSERT_FALSE(no_log_dir.ok());
  EXPECT_EQ(no_log_dir.error().message, "no home");

  // A regular file in place of a parent folder makes creation fail even for root, which a
  // permission-based setup would not.
  std::ofstream(root_ / "a-file") << "x";
  auto uncreatable = start_service(
      settings_, resources, [this]() -> shell::Result<fs::path> { return root_ / "a-file/logs"; });
  ASSERT_FALSE(uncreatable.ok());
  EXPECT_NE(uncreatable.error().message.find("a-file/logs"), std::string::npos);
  EXPECT_FALSE(has_children());
}

// Only this user's service gets the passwords: a listener of another user on the port is
// refused, before anything is looked up or started. Needs root, to listen as another user.
TEST_F(Supervision, AnotherUsersListenerIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // Carries the port from the child to the parent. The child writes only after listen(), so the
  // parent's read also waits until the port accepts.
  int ports[2];
  ASSERT_EQ(::pipe(ports), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    // The user must change before the socket is created, because the kernel records the creator as
    // its owner. The child leaves through _exit, so it runs none of the test program's exit
    // handlers.
    if (::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);
    (void)!::write(ports[1], &port, sizeof port);
    ::pause();
    ::_exit(0);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  settings_.port = port;
  // The child is killed and reaped before the assertions, since a failing ASSERT returns at once
  // and would leave it paused.
  auto result = start();
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kServiceOfAnotherUser);
  EXPECT_EQ(lookups_, 0);
}

// Ports in the table are hexadecimal: 2257 is 8791 and 2258 is 8792. State 0A is listening, so the
// connected row in state 01 is skipped although its port matches. Loopback and wildcard listeners
// both count, giving 1000 and 65534 in row order.
TEST(ServiceProbe, ListenerOwnersAreTheListeningSocketsOfThePort) {
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
      "   0: 0100007F:2257 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n"
      "   1: 0100007F:2257 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0\n"
      "   2: 00000000:2258 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001\n"
      "   3: 00000000:2257 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534\n";
  EXPECT_EQ(listener_owners(tcp, 8791), (std::vector<unsigned>{1000, 65534}));
  EXPECT_EQ(listener_owners(tcp, 8792), (std::vector<unsigned>{1001}));
  EXPECT_TRUE(listener_owners(tcp, 80).empty());
  // The longer addresses move the columns, yet the port still follows the colon and the same
  // function reads both tables.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        uid\n"
      "   0: 00000000000000000000000000000000:2257 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000   999\n";
  EXPECT_EQ(listener_owners(tcp6, 8791), (std::vector<unsigned>{999}));
}

TEST(ServicePort, TolvanexPortNamesThePort) {
  // Unset and empty both mean the default port.
  EXPECT_EQ(service_port(nullptr).value(), kServicePort);
  EXPECT_EQ(service_port("").value(), kServicePort);
  EXPECT_EQ(service_port("9000").value(), 9000);
  EXPECT_EQ(service_port("1").value(), 1);
  EXPECT_EQ(service_port("65535").value(), 65535);
  // 0 and 65536 lie just outside the range and the long number would overflow 32 bits. The rest
  // contain something other than digits, and signs or surrounding spaces are refused, not trimmed.
  for (const char* bad :
       {"0", "65536", "99999999999", "0x10", "1e3", "+80", "-1", " 80", "80 ", "eighty"}) {
    SCOPED_TRACE(bad);
    auto port = service_port(bad);
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error().message, std::string("TOLVANEX_PORT no es un puerto válido: ") + bad);
  }
  EXPECT_EQ(service_origin(9000), "http://127.0.0.1:9000");
}

TEST(ServiceProbe, ConnectsOnlyWhenSomethingListens) {
  Listener listener;
  // Bound without listening, the port refuses the connection, so the probe must report false.
  EXPECT_FALSE(can_connect("127.0.0.1", listener.port(), 150ms));
  listener.listen();
  EXPECT_TRUE(can_connect("127.0.0.1", listener.port(), 150ms));
  // The port accepts by now, so the unusable host is the sole reason for false.
  EXPECT_FALSE(can_connect("not-an-address", listener.port(), 150ms));
}

}  // namespace
}  // namespace tolvanex
