/*
 * Turns the path of a scheme request into a reply. The path is decoded and normalised, then tried
 * under several names through the reader passed in, and the first name found decides both body and
 * media type. HTML replies also carry the policy text, which is built separately from the template
 * and the service's origin. No state is kept between requests.
 */
#include "scheme_replies.hpp"

#include <array>
#include <utility>

#include "content_security_policy.hpp"

namespace tolvanex {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_png(std::string_view content) {
  return content.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

std::string media_type_for(std::string_view path, std::string_view content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> by_extension{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // A .png is declared an image only if its bytes start with the PNG signature; the other types
  // rest on the extension alone, matched case-sensitively.
  if (path.ends_with(".png")) return is_png(content) ? "image/png" : "application/octet-stream";
  for (const auto& [extension, type] : by_extension) {
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace

std::string content_security_policy(std::string_view service_origin) {
  constexpr std::string_view placeholder = "{serviceOrigin}";
  std::string policy(kContentSecurityPolicyTemplate);
  // The search resumes after the inserted origin, so inserted text is never scanned again and the
  // loop ends whatever the origin contains.
  for (auto at = policy.find(placeholder); at != std::string::npos;
       at = policy.find(placeholder, at + service_origin.size())) {
    policy.replace(at, placeholder.size(), service_origin);
  }
  return policy;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text: in "%41" i + 2 is 2, below the size 3, and 4 * 16 + 1
    // gives 'A'; a final "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

shell::SchemeReply reply_for(std::string_view request_path, const FileReader& read,
                             std::string_view policy) {
  // Decoding comes before the slashes are trimmed, so a trailing "%2F" is dropped like a plain
  // one. It runs once: "%2541" becomes "%41".
  std::string path = percent_decode(request_path);
  while (path.ends_with('/')) path.pop_back();
  if (path.empty()) path = "/index.html";
  if (!path.starts_with('/')) path.insert(0, 1, '/');

  // An unknown path thus gets the index page with status 200; the 404 below is reached only when
  // "/index.html" itself cannot be read.
  for (const auto& candidate :
       {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    auto content = read(candidate);
    if (!content) continue;
    shell::SchemeReply reply{.status = 200, .media_type = media_type_for(candidate, *content)};
    if (reply.media_type == "text/html") {
      reply.headers.emplace_back("Content-Security-Policy", policy);
    }
    reply.body = std::move(*content);
    return reply;
  }
  return {.status = 404, .media_type = "text/plain", .body = "Not found"};
}

}  // namespace tolvanex
