/*
 * Reduces a suggested download name to a bare file name, numbers it until the caller's check finds
 * it free, and words failed downloads for the user.
 */
#include "download_names.hpp"

namespace tolvanex::shell {

std::string safe_file_name(std::string_view suggested) {
  // Both separators count, whatever the platform: "a/b\c.txt" gives "c.txt", and "dir/" gives an
  // empty name, caught below.
  auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  std::erase_if(name, [](char c) { return c == '\0' || (c >= 0 && c < 0x20); });
  // Checked after the control characters are gone, since removing them can leave "..", or nothing.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path unused_path(const std::filesystem::path& dir, std::string_view file_name,
                                  const std::function<bool(const std::filesystem::path&)>& taken) {
  // "x.tar.gz" numbers as "x.tar (1).gz"; a leading dot is part of the stem (".env (1)").
  auto dot = file_name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = file_name.size();
  std::string_view stem = file_name.substr(0, dot);
  std::string_view extension = file_name.substr(dot);

  // An absolute file_name would replace dir here, so it must already be a bare name.
  auto candidate = dir / std::string(file_name);
  for (int n = 1; taken(candidate); ++n) {
    candidate = dir / (std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension));
  }
  return candidate;
}

std::string download_failure_text(unsigned status) {
  switch (status) {
    case 404:
      return "El archivo ya no existe.";
    case 409:  // the service's own words for a session that has ended
      return "La conexión no está activa. Vuelve a conectarte.";
    default:
      return "El servicio local respondió con el estado " + std::to_string(status) + ".";
  }
}

}  // namespace tolvanex::shell
