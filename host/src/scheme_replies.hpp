#pragma once

// Replies of the window's custom scheme: which embedded file a path names, its media type and
// the security policy of the document.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tolvanex {

// The document's policy, whose only network destination besides itself is the service.
std::string content_security_policy(std::string_view service_origin);

// Gives a file's content by its absolute path, or nothing when there is no such file.
using FileReader = std::function<std::optional<std::string>(std::string_view path)>;

// Percent escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

// The path, the path + ".html", the path + "/index.html", and at last "/index.html". An HTML
// reply carries the policy.
shell::SchemeReply reply_for(std::string_view request_path, const FileReader& read,
                             std::string_view policy);

}  // namespace tolvanex
