/*
 * Checks two decisions about software or hardware rendering: one from environment variables and
 * the presence of a GPU device, the other from the renderer name that GL reports. The first may
 * stay undecided, which is where the GL name comes in. Both tests walk a table and trace each row,
 * so a failure names its input.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tolvanex::shell {
namespace {

struct EnvironmentCase {
  std::map<std::string, std::string> variables;
  bool gpu_device;
  // Empty when the environment settles nothing. A software flag of "0" with a GPU device ends
  // here, exactly like no variables at all.
  std::optional<Rendering> expected;
};

TEST(Rendering, TheEnvironmentDecidesWhatItCanAndTheOverrideWins) {
  constexpr auto kSoftware = Rendering::Software;
  constexpr auto kHardware = Rendering::Hardware;
  const EnvironmentCase cases[] = {
      {{}, true, std::nullopt},  // only the GL in use can tell
      {{}, false, kSoftware},    // no GPU device: Mesa renders in software
      {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, kSoftware},
      {{{"LIBGL_ALWAYS_SOFTWARE", "true"}}, true, kSoftware},
      {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, std::nullopt},
      {{{"TOLVANEX_RENDERING", "hardware"}}, false, kHardware},
      {{{"TOLVANEX_RENDERING", "Hardware"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, false, kHardware},
      {{{"TOLVANEX_RENDERING", "software"}}, true, kSoftware},
      {{{"TOLVANEX_RENDERING", "fast"}}, true, std::nullopt},  // not a choice: detection
      {{{"TOLVANEX_RENDERING", ""}}, false, kSoftware},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.variables) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace + (c.gpu_device ? "with a GPU device" : "without a GPU device"));
    // Null stands for an unset variable, which differs from one set to an empty string. The
    // returned pointer refers into the row's own map, so it stays valid through the call.
    Environment env = [&](const char* name) -> const char* {
      auto it = c.variables.find(name);
      return it == c.variables.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(rendering_from_environment(env, c.gpu_device), c.expected);
  }
}

TEST(Rendering, SoftwareGlRenderersAreRecognised) {
  // "LLVM" alone must not count as software: the llvmpipe row and the Radeon row both contain it,
  // with opposite results.
  const std::pair<std::optional<std::string>, Rendering> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Rendering::Software},
      {"softpipe", Rendering::Software},
      {"Software Rasterizer", Rendering::Software},
      {"Mesa X11 swrast", Rendering::Software},
      {"D3D12 (Microsoft Basic Render Driver)", Rendering::Software},
      {std::nullopt, Rendering::Software},  // no GL at all
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Rendering::Hardware},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", Rendering::Hardware},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Rendering::Hardware},
      {"virgl (AMD Radeon RX 6600)", Rendering::Hardware},
  };
  for (const auto& [renderer, expected] : cases) {
    SCOPED_TRACE(renderer.value_or("no GL"));
    EXPECT_EQ(rendering_for_gl(renderer), expected);
  }
}

}  // namespace
}  // namespace tolvanex::shell
