/*
 * Compares the files embedded in the executable with the UI build folder they came from, by path
 * and by content, then checks that bad data and unknown paths give no content. The folder must
 * exist when the test runs, at the path compiled in as TOLVANEX_UI_DIST.
 */
#include "embedded_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tolvanex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the UI's build output is in the executable, and decompresses to its bytes.
TEST(EmbeddedFiles, RoundTripOfTheUiBuild) {
  const fs::path dist = TOLVANEX_UI_DIST;
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Embedded paths are absolute with forward slashes, so dist/index.html must become
    // "/index.html" to match.
    const std::string path = (fs::path("/") / fs::relative(entry.path(), dist)).generic_string();
    on_disk.insert(path);
    SCOPED_TRACE(path);
    auto content = read_embedded(path);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, read_file(entry.path()));
  }
  EXPECT_TRUE(on_disk.contains("/index.html"));
  std::set<std::string> embedded;
  for (const auto& file : embedded_files()) embedded.emplace(file.path);
  // The loop finds disk files missing from the executable; this also finds embedded files that the
  // disk no longer has.
  EXPECT_EQ(embedded, on_disk);
}

TEST(EmbeddedFiles, CorruptDataIsRejected) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decompress({"/x", garbage, sizeof garbage, 10}).has_value());
  EXPECT_FALSE(read_embedded("/no/such/file").has_value());
}

}  // namespace
}  // namespace tolvanex
