/*
 * Chooses GPU or software drawing in two stages: the environment and device presence may settle it
 * early, and an empty result leaves the decision to the GL renderer's name. Both stages compare
 * lowercased text.
 */
#include "rendering.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tolvanex::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa's reading of a boolean variable.
bool is_true(const char* value) {
  if (!value) return false;
  const std::string text = lower(value);
  return text == "1" || text == "true" || text == "yes" || text == "y";
}

}  // namespace

std::optional<Rendering> rendering_from_environment(const Environment& env, bool gpu_device) {
  // This runs first, so "hardware" wins even without a GPU device; an unrecognised value falls
  // through to detection.
  if (const char* chosen = env("TOLVANEX_RENDERING")) {
    const std::string text = lower(chosen);
    if (text == "software") return Rendering::Software;
    if (text == "hardware") return Rendering::Hardware;
  }
  if (is_true(env("LIBGL_ALWAYS_SOFTWARE")) || !gpu_device) return Rendering::Software;
  return std::nullopt;
}

Rendering rendering_for_gl(const std::optional<std::string>& renderer) {
  if (!renderer) return Rendering::Software;
  // Mesa's software rasterisers, and the one Windows gives a Linux guest without a GPU.
  static constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast",
                                                   "software rasterizer", "basic render driver"};
  const std::string name = lower(*renderer);
  for (auto word : kSoftware) {
    // Substring match, so "LLVMpipe (256 bits)" counts as software; table entries must stay
    // lowercase.
    if (name.find(word) != std::string::npos) return Rendering::Software;
  }
  return Rendering::Hardware;
}

}  // namespace tolvanex::shell
