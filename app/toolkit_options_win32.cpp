// The Windows toolkit takes no options out of the command line.
#include "app/window_options.h"

namespace veltrane {

const std::vector<std::string>& ToolkitOptionNames() {
  static const std::vector<std::string> names;
  return names;
}

}  // namespace veltrane
