#pragma once

// The UI's build output, Brotli-compressed into the executable at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvanex {

struct EmbeddedFile {
  std::string_view path;  // absolute, e.g. "/assets/index-1a2b3c4d.js"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

// Defined in the generated source.
std::span<const EmbeddedFile> embedded_files();

std::optional<std::string> decompress(const EmbeddedFile& file);

// The decompressed content of the embedded file at exactly this path.
std::optional<std::string> read_embedded(std::string_view path);

}  // namespace tolvanex
