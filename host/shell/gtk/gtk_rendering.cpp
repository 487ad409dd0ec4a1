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

// GTK's cairo renderer, unless the user named a renderer in GSK_RENDERER.
void use_software_rendering() { g_setenv("GSK_RENDERER", "cairo", FALSE); }

// How long the window stays still before the frames' buffers go back to the system.
constexpr gint64 kStillMicroseconds = G_USEC_PER_SEC;

struct StillWatch {
  gint64 last_paint = 0;
  guint timer = 0;
};

gboolean trim_when_still(gpointer data) {
  auto* watch = static_cast<StillWatch*>(data);
  const gint64 still = g_get_monotonic_time() - watch->last_paint;
  if (still < kStillMicroseconds) {
    watch->timer = g_timeout_add((kStillMicroseconds - still) / 1000 + 1, trim_when_still, watch);
  } else {
    malloc_trim(0);
    watch->timer = 0;
  }
  return G_SOURCE_REMOVE;
}

// A surface renders only what changed, while the frame clock ticks on when nothing does. The
// window's own handler ends the signal's emission, so a hook sees it instead.
gboolean on_render(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
  auto* watch = static_cast<StillWatch*>(data);
  watch->last_paint = g_get_monotonic_time();
  if (!watch->timer)
    watch->timer = g_timeout_add(kStillMicroseconds / 1000, trim_when_still, watch);
  return TRUE;  // stays
}

// With software rendering each frame passes through memory buffers of megabytes (1440 × 900
// pixels are 5 MiB). The heap keeps them for the next frame, which would otherwise fault in
// fresh pages every time (a blinking caret cost the host a fifth of a core); once the window has
// been still for a second, what the heap holds free goes back to the system.
void release_frame_memory_when_still() {
  static StillWatch watch;
  g_type_class_ref(GDK_TYPE_SURFACE);  // its signals exist once its class does
  g_signal_add_emission_hook(g_signal_lookup("render", GDK_TYPE_SURFACE), 0, on_render, &watch,
                             nullptr);
}

}  // namespace

std::optional<Rendering> init_toolkit() {
  // Decided before GTK starts where possible: GTK reads GSK_RENDERER when it draws first.
  const auto known = rendering_from_environment(g_getenv, gpu_device_present());
  if (known == Rendering::Software) use_software_rendering();
  if (!gtk_init_check()) return std::nullopt;
  const Rendering rendering = known ? *known : rendering_for_gl(gl_renderer_name());
  if (rendering == Rendering::Software) {
    use_software_rendering();
    release_frame_memory_when_still();
  }
  return rendering;
}

}  // namespace tolvanex::shell::gtk
