// The application's folders, found without the window toolkit so that the service can be
// started before it.

#include <glib.h>

#include "shell.hpp"

namespace tolvanex::shell {

namespace fs = std::filesystem;

Result<fs::path> resource_dir() {
  std::error_code error;
  auto executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{"No se pudo leer la ruta del ejecutable: " + error.message()};
  auto resources = fs::canonical(executable.parent_path() / ".." / "Resources", error);
  if (error) return Error{"No se encontró la carpeta de recursos: " + error.message()};
  return resources;
}

Result<fs::path> log_dir(const std::string& identifier) {
  const char* state = g_get_user_state_dir();
  if (!state || !*state) return Error{"No se pudo determinar la carpeta personal"};
  return fs::path(state) / identifier;
}

}  // namespace tolvanex::shell
