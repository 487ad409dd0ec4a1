/*
 * Looks up a UI file by its exact path and unpacks it into a new string on each call, keeping
 * nothing between calls.
 */
#include "embedded_files.hpp"

#include <brotli/decode.h>

namespace tolvanex {

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // Data that unpacks to fewer bytes than recorded is refused too, so a returned string holds
  // exactly file.size bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) return std::nullopt;
  return out;
}

std::optional<std::string> read_embedded(std::string_view path) {
  for (const auto& file : embedded_files()) {
    if (file.path == path) return decompress(file);
  }
  return std::nullopt;
}

}  // namespace tolvanex
