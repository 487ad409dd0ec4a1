/*
 * Checks how a download gets its file name: unused_path numbers a name already taken, and
 * safe_file_name reduces a suggested name to one plain component. The taken names come from a set,
 * so no real folder is needed.
 */
#include "shell/download_names.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolvanex::shell {
namespace {

TEST(DownloadNames, NumbersANameThatIsTaken) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* expected;
  };
  // The number goes before the last extension only, and the leading dot of ".env" does not start
  // an extension.
  const Case cases[] = {
      {"x.csv", {}, "x.csv"},
      {"x.csv", {"x.csv"}, "x (1).csv"},
      {"x.csv", {"x.csv", "x (1).csv", "x (2).csv"}, "x (3).csv"},
      {"backup.sql.gz", {"backup.sql.gz"}, "backup.sql (1).gz"},
      {"README", {"README"}, "README (1)"},
      {".env", {".env"}, ".env (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = unused_path("/d", c.name, [&](const std::filesystem::path& p) {
      return c.taken.contains(p.filename().string());
    });
    EXPECT_EQ(path, std::filesystem::path("/d") / c.expected);
  }
}

// Both slash styles separate folders, control characters such as a newline are dropped, and a name
// with nothing usable left becomes "download".
TEST(DownloadNames, SuggestedNamesStayInsideTheFolder) {
  EXPECT_EQ(safe_file_name("db-users.csv"), "db-users.csv");
  EXPECT_EQ(safe_file_name("../../etc/passwd"), "passwd");
  EXPECT_EQ(safe_file_name("a\\b.txt"), "b.txt");
  EXPECT_EQ(safe_file_name(".."), "download");
  EXPECT_EQ(safe_file_name(""), "download");
  EXPECT_EQ(safe_file_name("dir/"), "download");
  EXPECT_EQ(safe_file_name("a\nb"), "ab");
}

}  // namespace
}  // namespace tolvanex::shell
