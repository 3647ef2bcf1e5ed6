#include "ui/compact_style.h"

#include <mutex>

#ifdef __WXGTK__
#include <dlfcn.h>
#include <sys/types.h>
#endif

namespace veltrane {

#ifdef __WXGTK__
namespace {

// Priority of application style sheets (GTK_STYLE_PROVIDER_PRIORITY_APPLICATION).
constexpr unsigned kApplicationPriority = 600;

constexpr char kStyleSheet[] =
    "entry { min-height: 0; padding: 2px 4px; }\n"
    "combobox entry.combo { min-width: 0; padding: 2px 2px 2px 4px; }\n"
    "combobox button.combo { min-width: 0; min-height: 0; padding: 0 2px; }\n"
    "button { min-height: 0; padding: 2px 6px; }\n"
    "checkbutton label { margin-right: 0; }\n"
    // The drop-down arrow and the check mark from GTK's own symbolic PNGs:
    // the theme's are symbolic SVGs, and recolouring those brings up the SVG
    // library at start-up (about a tenth of the start-up work and 10 MB of
    // peak memory) for two tiny pictures. GTK recolours a symbolic PNG
    // itself, state colours and all. Should a GTK lack these pictures, the
    // theme's icons stand in (image() takes the first that loads).
    "combobox arrow { -gtk-icon-source: image(-gtk-recolor(url("
    "\"resource:///org/gtk/libgtk/icons/16x16/status/pan-down-symbolic.symbolic.png\")),"
    " -gtk-icontheme(\"pan-down-symbolic\")); }\n"
    "check:checked { -gtk-icon-source: image(-gtk-recolor(url("
    "\"resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.symbolic.png\")),"
    " -gtk-icontheme(\"object-select-symbolic\")); }\n";

// GTK is already loaded into the process by wx; its headers are not needed
// for these few calls, so they are looked up at run time.
template <class F>
F Lookup(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

void LoadStyleSheet() {
  using New = void* (*)();
  using Load = int (*)(void* provider, const char* data, ssize_t length, void** error);
  using Screen = void* (*)();
  using Add = void (*)(void* screen, void* provider, unsigned priority);
  using Unref = void (*)(void* object);
  const auto create = Lookup<New>("gtk_css_provider_new");
  const auto load = Lookup<Load>("gtk_css_provider_load_from_data");
  const auto screen = Lookup<Screen>("gdk_screen_get_default");
  const auto add = Lookup<Add>("gtk_style_context_add_provider_for_screen");
  const auto unref = Lookup<Unref>("g_object_unref");
  if (!create || !load || !screen || !add || !unref) return;
  void* display = screen();
  if (!display) return;
  void* provider = create();
  if (!provider) return;
  // A rule the theme does not know is skipped; nothing else can fail here.
  load(provider, kStyleSheet, -1, nullptr);
  add(display, provider, kApplicationPriority);
  unref(provider);  // the screen keeps its own reference
}

}  // namespace

void ApplyCompactStyle() {
  static std::once_flag once;
  std::call_once(once, LoadStyleSheet);
}

#else

void ApplyCompactStyle() {}

#endif

}  // namespace veltrane
