// What a successful card read shows: the card number, its Wiegand form, the
// card's sensitivity settings and its version.
#pragma once

#include <cstdint>
#include <string>

#include "card/card_param_block.h"

namespace veltrane {

// `card`: the four card-number bytes, most significant first. `setting`: the
// Wiegand byte of the device settings: 1 gives the ten-digit Wiegand 26 form
// (facility code, then card code, five digits each; the first byte is not
// part of it), 2 the 32-bit number as ten unsigned digits, anything else "".
std::string FormatWiegandNumber(const uint8_t card[4], uint8_t setting);

// The log box text for a read result in `block`; every line ends in "\r\n".
std::string FormatCardReport(const CardParamBlock& block, uint8_t wiegand);

}  // namespace veltrane
