#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "child_process.hpp"

namespace tolvanex {

// The private service started by this host, if any; empty when the service was already
// answering at start-up. Registered once by the setup hook, emptied at exit.
class ServerProcess {
 public:
  explicit ServerProcess(std::optional<ChildProcess> child) : child_(std::move(child)) {}

  // Kills and reaps the child this host started; does nothing when there is none.
  void stop() {
    std::lock_guard lock(mutex_);
    auto child = std::exchange(child_, std::nullopt);
    if (child) child->kill_and_wait();
  }

 private:
  std::mutex mutex_;
  std::optional<ChildProcess> child_;
};

}  // namespace tolvanex
