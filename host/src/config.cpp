#include "config.hpp"

#include "embedded_files.hpp"
#include "scheme_replies.hpp"
#include "supervisor.hpp"

namespace tolvanex {

shell::AppConfig app_config(std::uint16_t service_port) {
  const std::string origin = service_origin(service_port);
  // The page's address names the desktop it runs on, for the few texts that differ (the keyring,
  // sample paths, how to start the app), and the service's port when it is not the default.
  std::string query = "?platform=linux";
  if (service_port != kServicePort) query += "&port=" + std::to_string(service_port);
  return {
      .product_name = kProductName,
      .version = kVersion,
      .identifier = kIdentifier,
      .icon_name = kIdentifier,
      .icon_folder = "icons",
      .window = {.label = "main",
                 .title = kProductName,
                 .width = 1440,
                 .height = 900,
                 .min_width = 900,
                 .min_height = 650},
      .scheme = "tolvanex",
      .serve = [policy = content_security_policy(origin)](
                   std::string_view path) { return reply_for(path, read_embedded, policy); },
#ifdef TOLVANEX_DEV_SERVER
      .start_url = "http://127.0.0.1:5173/" + query,
#else
      .start_url = "tolvanex://localhost/index.html" + query,
#endif
      .download_origins = {origin},
  };
}

}  // namespace tolvanex
