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

class App {
 public:
  virtual ~App() = default;

  // Runs the event loop until the application ends and gives the process's exit status. When
  // the application already runs for this user, its window is shown instead and this gives 0.
  virtual int run() = 0;
};

// The setup hook's answer: no error lets the window have its document; an error ends the
// application with exit status 101, its message on standard error.
using SetupDone = std::function<void(Status)>;

// Called once on the main thread when the loop is ready and the window exists, so that what
// the hook waits for and the window's start overlap. Until the hook calls done, requests for
// the embedded files are held back.
using SetupHook = std::function<void(SetupDone done)>;

Result<std::unique_ptr<App>> build_application(AppConfig config, SetupHook setup);

// True when a copy of the application with this identifier already runs for this user: it has
// its service, and a new launch only asks it to show its window.
bool runs_elsewhere(const std::string& identifier);

// From this call on, SIGTERM, SIGINT and SIGHUP end the application's event loop as closing
// the window does, also when they come before the loop runs: whatever the host started is
// stopped on the way out.
void catch_exit_signals();

// "../Resources" beside the executable's folder, canonical.
Result<std::filesystem::path> resource_dir();

// The per-user log folder of the application with this identifier.
Result<std::filesystem::path> log_dir(const std::string& identifier);

}  // namespace tolvanex::shell
