/*
 * Builds the four level names from kSensitivityWords' Chinese texts, index for index, keeping one
 * shared order.
 */
#include "card/sensitivity_names.h"

#include "device/settings_fields.h"

namespace veltrane {

const std::array<std::string, 4> SensitivityNames = {kSensitivityWords[0].chinese, kSensitivityWords[1].chinese,
                                                     kSensitivityWords[2].chinese, kSensitivityWords[3].chinese};

}  // namespace veltrane
