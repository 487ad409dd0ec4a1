#include "config.hpp"

#include "embedded_files.hpp"
#include "scheme_replies.hpp"

namespace tolvanex {

shell::AppConfig app_config() {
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
      .serve = [](std::string_view path) { return reply_for(path, read_embedded); },
#ifdef TOLVANEX_DEV_SERVER
      .start_url = "http://127.0.0.1:5173/",
#else
      .start_url = "tolvanex://localhost/index.html",
#endif
      .download_origins = {"http://127.0.0.1:8791"},
  };
}

}  // namespace tolvanex
