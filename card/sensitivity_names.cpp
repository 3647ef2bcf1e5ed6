#include "card/sensitivity_names.h"

namespace veltrane {

const std::array<std::string, 4> SensitivityNames = {u8"高", u8"较高", u8"中", u8"低"};

}  // namespace veltrane
