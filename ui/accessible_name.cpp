#include "ui/accessible_name.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace veltrane {

#ifdef __WXGTK__
namespace {

// GTK and ATK are already loaded into the process by wx; their headers are
// not needed for three calls, so the functions are looked up at run time.
struct AtkCalls {
  using GetAccessible = void* (*)(void* widget);
  using SetName = void (*)(void* accessible, const char* name);
  using GetName = const char* (*)(void* accessible);

  GetAccessible get_accessible = nullptr;
  SetName set_name = nullptr;
  GetName get_name = nullptr;

  AtkCalls() {
    get_accessible = reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    set_name = reinterpret_cast<SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    get_name = reinterpret_cast<GetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
  }
  bool Usable() const { return get_accessible && set_name && get_name; }
};

const AtkCalls& Atk() {
  static const AtkCalls calls;
  return calls;
}

}  // namespace

void SetAccessibleName(wxWindow* control, const std::string& nameUtf8) {
  const AtkCalls& atk = Atk();
  if (!control || !atk.Usable()) return;
  GtkWidget* outer = control->GetHandle();
  GtkWidget* inner = control->GetConnectWidget();
  for (GtkWidget* widget : {outer, inner}) {
    if (!widget) continue;
    if (void* accessible = atk.get_accessible(widget)) atk.set_name(accessible, nameUtf8.c_str());
    if (inner == outer) break;
  }
}

std::string GetAccessibleName(wxWindow* control) {
  const AtkCalls& atk = Atk();
  if (!control || !atk.Usable()) return {};
  void* accessible = atk.get_accessible(control->GetConnectWidget());
  const char* name = accessible ? atk.get_name(accessible) : nullptr;
  return name ? name : "";
}

#else

void SetAccessibleName(wxWindow* control, const std::string& nameUtf8) {
  // Windows: the label that precedes a control in tab order names it.
  (void)control;
  (void)nameUtf8;
}

std::string GetAccessibleName(wxWindow*) { return {}; }

#endif

}  // namespace veltrane
