#pragma once

// The window shell: everything the host needs from a desktop toolkit. One implementation per
// toolkit (gtk/ here); the rest of the host sees only this header.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "state_registry.hpp"

namespace tolvanex::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// A reply of the custom scheme to one request path.
struct SchemeReply {
  int status = 200;
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS; names the per-user folders
  // The window icon: a name looked up in the icon theme, which also searches the icon folder
  // (relative to resource_dir(), laid out as hicolor/SIZE/apps/NAME.png).
  std::string icon_name;
  std::filesystem::path icon_folder;
  WindowConfig window;
  std::string scheme;  // served with host "localhost"
  std::function<SchemeReply(std::string_view path)> serve;
  std::string start_url;  // what the window loads when it is created
  // Origins the document may navigate to for a download; the document itself stays loaded.
  std::vector<std::string> download_origins;
};

// The process's exit status when the application cannot be built, its window cannot be created
// or its setup hook fails.
inline constexpr int kStartFailureStatus = 101;

enum class RunEvent { Ready, Exit };

class App {
 public:
  virtual ~App() = default;

  // "../Resources" beside the executable's folder, canonical.
  virtual Result<std::filesystem::path> resource_dir() const = 0;
  // The per-user log folder of the application.
  virtual Result<std::filesystem::path> log_dir() const = 0;

  StateRegistry& state() { return state_; }

  // Runs the event loop until the application ends and gives the process's exit status.
  // The handler sees every run event on the main thread; Exit comes once, after the loop.
  virtual int run(std::function<void(App&, RunEvent)> on_run_event) = 0;

 private:
  StateRegistry state_;
};

// Called once on the main thread when the loop is ready and the window exists; an error ends
// the application with exit status 101.
using SetupHook = std::function<Status(App&)>;

Result<std::unique_ptr<App>> build_application(AppConfig config, SetupHook setup);

}  // namespace tolvanex::shell
