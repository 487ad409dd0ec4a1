/*
 * Checks how a request path becomes a reply with status, body, media type and headers, using an
 * in-memory map in place of the disk. The lookup function is passed to reply_for, which tries it
 * for the path and falls back to the root document, so unknown paths still give 200. HTML replies
 * carry the policy text handed in by the caller.
 */
#include "scheme_replies.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tolvanex {
namespace {

// The length counts every byte of the literal without its terminator: 8 of signature and 5 of
// "-rest".
const std::string kPng("\x89PNG\r\n\x1a\n-rest", 13);

// std::less<> lets find() take the string_view directly, without building a std::string key. A
// miss gives an empty optional, which is what triggers the fallback.
std::optional<std::string> fixture(std::string_view path) {
  static const std::map<std::string, std::string, std::less<>> files{
      {"/index.html", "<!doctype html>document"},
      {"/assets/x.js", "script"},
      {"/assets/x.css", "style"},
      {"/logo.png", kPng},
      {"/fake.png", "not a png"},
      {"/a b.js", "spaced"},
      {"/about.html", "about page"},
      {"/docs/index.html", "docs page"},
  };
  auto it = files.find(path);
  return it == files.end() ? std::nullopt : std::optional(it->second);
}

struct Case {
  const char* path;
  const char* body;
  const char* media_type;
};

// Images are judged by content as well as extension: "/fake.png" lacks the signature and becomes a
// plain octet stream. "/docs" has no file of that name and resolves to "/docs/index.html".
TEST(SchemeReplies, ResolvesPathsToFilesAndMediaTypes) {
  const Case cases[] = {
      {"/", "<!doctype html>document", "text/html"},
      {"", "<!doctype html>document", "text/html"},
      {"/index.html", "<!doctype html>document", "text/html"},
      {"/assets/x.js", "script", "text/javascript"},
      {"/assets/x.js/", "script", "text/javascript"},
      {"/assets/x.css", "style", "text/css"},
      {"/logo.png", kPng.c_str(), "image/png"},
      {"/fake.png", "not a png", "application/octet-stream"},
      {"/a%20b.js", "spaced", "text/javascript"},
      {"/assets%2Fx.js", "script", "text/javascript"},
      {"/about", "about page", "text/html"},
      {"/docs", "docs page", "text/html"},
      {"/docs/", "docs page", "text/html"},
      {"/missing", "<!doctype html>document", "text/html"},
      {"/assets/missing.js", "<!doctype html>document", "text/html"},
      {"/bad%zzescape", "<!doctype html>document", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = reply_for(c.path, fixture, "the policy");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(c.body));
    EXPECT_EQ(reply.media_type, c.media_type);
    // The emptiness test must come first, since script and image replies may have no header to
    // index. Comparing two booleans checks both directions: HTML has the policy, other types do
    // not lead with it.
    bool has_policy = !reply.headers.empty() && reply.headers[0].first == "Content-Security-Policy";
    EXPECT_EQ(has_policy, reply.media_type == "text/html");
  }
}

TEST(SchemeReplies, HtmlRepliesCarryTheDocumentPolicy) {
  auto reply = reply_for("/missing", fixture, content_security_policy("http://127.0.0.1:9000"));
  ASSERT_EQ(reply.headers.size(), 1u);
  EXPECT_EQ(reply.headers[0].second,
            "default-src 'self'; "
            "connect-src 'self' http://127.0.0.1:9000; "
            "img-src 'self' blob: data:; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self'");
}

// With a lookup that finds nothing, even the fallback document is absent, the one case here that
// gives 404.
TEST(SchemeReplies, WithoutAnyDocumentTheReplyIsNotFound) {
  auto reply = reply_for(
      "/", [](std::string_view) { return std::optional<std::string>(); }, "the policy");
  EXPECT_EQ(reply.status, 404);
  EXPECT_TRUE(reply.headers.empty());
}

// Malformed escapes stay as written: a lone "%", one cut short as in "%4", and one with a non-hex
// digit as in "%g1".
TEST(SchemeReplies, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percent_decode("/%C3%B1"), "/\xC3\xB1");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%4"), "/%4");
  EXPECT_EQ(percent_decode("/%g1"), "/%g1");
}

}  // namespace
}  // namespace tolvanex
