#include "app.hpp"

#include <cstdlib>
#include <iostream>

#include "config.hpp"
#include "supervisor.hpp"

namespace tolvanex {

namespace {

int start_failure(const std::string& what, const std::string& message) {
  std::cerr << what << ": " << message << std::endl;
  return shell::kStartFailureStatus;
}

}  // namespace

int run() {
  auto port = service_port(std::getenv("TOLVANEX_PORT"));
  if (!port.ok()) return start_failure("No fue posible crear Tolvanex_DB", port.error().message);
  const auto settings = product_settings(port.value());
  shell::catch_exit_signals();

  // Started before the window: node takes longer to listen than the toolkit and the web view
  // take to start, and the two boot side by side. A copy already running, perhaps still waiting
  // for its service, keeps its own: this launch only shows that copy's window.
  std::optional<ChildProcess> child;
  if (!shell::runs_elsewhere(kIdentifier)) {
    auto started =
        start_service(settings, shell::resource_dir, [] { return shell::log_dir(kIdentifier); });
    if (!started.ok()) {
      return start_failure(std::string(kProductName) + " no pudo arrancar",
                           started.error().message);
    }
    child = std::move(started.value());
  }

  auto app = shell::build_application(app_config(port.value()), [&](shell::SetupDone done) {
    if (!child) return done(std::nullopt);
    await_service(settings, *child, std::move(done));
  });
  const int status = app.ok()
                         ? app.value()->run()
                         : start_failure("No fue posible crear Tolvanex_DB", app.error().message);
  // A service that was already running is not ours to stop.
  if (child) child->kill_and_wait();
  return status;
}

}  // namespace tolvanex
