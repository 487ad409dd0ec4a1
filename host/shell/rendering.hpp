#pragma once

// Whether the window draws with the GPU or in software. Software GL (Mesa's llvmpipe and its
// kin) makes GTK's GL renderer and WebKit's accelerated compositing slow and costly in memory,
// so with it the window uses GTK's cairo renderer and WebKit without compositing. A desktop
// with a GPU keeps both. TOLVANEX_RENDERING=software or =hardware overrides the detection.

#include <functional>
#include <optional>
#include <string>

namespace tolvanex::shell {

enum class Rendering { Hardware, Software };

// Reads one environment variable; nullptr when it is unset.
using Environment = std::function<const char*(const char* name)>;

// What is known before the toolkit starts: the override when it names a choice; software when
// Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE) or there is no GPU device at all.
// Nothing when only the GL in use can tell.
std::optional<Rendering> rendering_from_environment(const Environment& env, bool gpu_device);

// From the name of the GL renderer in use (GL_RENDERER); software when GL is unavailable.
Rendering rendering_for_gl(const std::optional<std::string>& renderer);

}  // namespace tolvanex::shell
