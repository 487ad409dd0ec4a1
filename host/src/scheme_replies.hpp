#pragma once

// Replies of the window's custom scheme: which embedded file a path names, its media type and
// the security policy of the document.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tolvanex {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' customprotocol: asset:; "
    "connect-src 'self' http://127.0.0.1:8791; "
    "img-src 'self' asset: http://asset.localhost blob: data:; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-eval'";

// Gives a file's content by its absolute path, or nothing when there is no such file.
using FileReader = std::function<std::optional<std::string>(std::string_view path)>;

// Percent escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

// The path, the path + ".html", the path + "/index.html", and at last "/index.html".
shell::SchemeReply reply_for(std::string_view request_path, const FileReader& read);

}  // namespace tolvanex
