// GTK's own command-line options: gtk_init takes them out of the arguments
// before the application sees them, so `veltrane --display=:1` works and is
// not one of the options the program warns about.
#include "app/window_options.h"

namespace veltrane {

const std::vector<std::string>& ToolkitOptionNames() {
  static const std::vector<std::string> names = {
      "--display", "--class", "--name", "--gtk-module", "--g-fatal-warnings",
      "--gdk-debug", "--gdk-no-debug", "--gtk-debug", "--gtk-no-debug",
  };
  return names;
}

}  // namespace veltrane
