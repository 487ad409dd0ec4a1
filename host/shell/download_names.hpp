#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvanex::shell {

// A plain file name made from a name suggested by a page or a server: no folders, never empty.
std::string safe_file_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", … in dir for which taken() is false.
std::filesystem::path unused_path(const std::filesystem::path& dir, std::string_view file_name,
                                  const std::function<bool(const std::filesystem::path&)>& taken);

// Why a download address gave no file, from the HTTP status of its reply.
std::string download_failure_text(unsigned status);

}  // namespace tolvanex::shell
