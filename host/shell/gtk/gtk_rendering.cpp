// Starts GTK set up for the rendering that suits this machine (shell/rendering.hpp).

#include <epoxy/gl.h>
#include <glib.h>
#include <malloc.h>

#include <filesystem>
#include <string_view>

#include "gtk_parts.hpp"

namespace tolvanex::shell::gtk {

namespace {

// A GPU's kernel driver shows as a DRM device (or, for NVIDIA's own driver, /dev/nvidia0).
// Without one, GL can only be Mesa's software rasteriser.
bool gpu_device_present() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
}

// The name of the GL renderer that GTK would draw with, or nothing when GL is unavailable.
std::optional<std::string> gl_renderer_name() {
  GdkGLContext* context = gdk_display_create_gl_context(gdk_display_get_default(), nullptr);
  if (!context) return std::nullopt;
  std::optional<std::string> name;
  if (gdk_gl_context_realize(context, nullptr)) {
    gdk_gl_context_make_current(context);
    if (const auto* text = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(text);
    gdk_gl_context_clear_current();
  }
  g_object_unref(context);
  return name;
}

// GTK's cairo renderer, unless the user named a renderer in GSK_RENDERER. Each frame of the web
// view then passes through memory buffers of megabytes (1440 × 900 pixels are 5 MiB); glibc's
// sliding threshold would soon serve them from the heap, which keeps them after they are freed
// (some 10 MiB here), so they are always mapped and unmapped instead.
void use_software_rendering() {
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

}  // namespace

std::optional<Rendering> init_toolkit() {
  // Decided before GTK starts where possible: GTK reads GSK_RENDERER when it draws first.
  const auto known = rendering_from_environment(g_getenv, gpu_device_present());
  if (known == Rendering::Software) use_software_rendering();
  if (!gtk_init_check()) return std::nullopt;
  if (known) return known;
  const Rendering rendering = rendering_for_gl(gl_renderer_name());
  if (rendering == Rendering::Software) use_software_rendering();
  return rendering;
}

}  // namespace tolvanex::shell::gtk
