#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace tolvanex {

// A child process started by this host. Dropping the handle leaves the process alone.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // SIGKILL to the child and every process it started, then wait until the child has ended
  // (which also reaps it). Errors of both are ignored: a child that already ended is just reaped.
  void kill_and_wait();

 private:
  pid_t pid_;
};

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> added_environment;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts the program, in a process group of its own, with the host's environment plus the added
// variables, the host's standard input and working directory, and the given output handles. No
// other handle of the host reaches the child. A program that cannot be run gives an error and
// leaves no process.
shell::Result<ChildProcess> start_child(const LaunchSpec& spec);

}  // namespace tolvanex
