#include "app.hpp"

#include <iostream>
#include <memory>

#include "config.hpp"
#include "server_process.hpp"
#include "supervisor.hpp"

namespace tolvanex {

namespace {

shell::Status setup(shell::App& app) {
  auto child = ensure_service(
      product_settings(), [&app] { return app.resource_dir(); }, [&app] { return app.log_dir(); });
  if (!child.ok()) return child.error();
  app.state().manage(std::make_shared<ServerProcess>(std::move(child.value())));
  return std::nullopt;
}

void on_run_event(shell::App& app, shell::RunEvent event) {
  if (event != shell::RunEvent::Exit) return;
  if (auto* server = app.state().get<ServerProcess>()) server->stop();
}

}  // namespace

int run() {
  auto app = shell::build_application(app_config(), setup);
  if (!app.ok()) {
    std::cerr << "No fue posible crear Tolvanex_DB: " << app.error().message << std::endl;
    return shell::kStartFailureStatus;
  }
  return app.value()->run(on_run_event);
}

}  // namespace tolvanex
