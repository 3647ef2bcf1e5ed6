// A settings record as JSON, every field named. The names and value words
// are those of the command line's options, so a read's output says how to
// write the same settings back.
#pragma once

#include "cli/json_writer.h"
#include "device/device_settings.h"

namespace veltrane::cli {

// {"password": 57203, "work_mode": "number", "trigger": "auto",
//  "channels": [1], "repeat_block": false, "card_sync": false,
//  "sensitivity": "high", "enhance": true, "wiegand": 26, "remote": true,
//  "delay": 5, "radio_address": 29416, "raw": "00 01 01 ..."}
// Fields are read the way the window's report reads them (work mode and
// trigger: zero or not; Wiegand: 26 only for 1; channel numbers as signed
// bytes), but the delay is the record's 0..255; "raw" holds the 16 bytes as
// they came.
Json SettingsJson(const DeviceSettings& record);

// The window's ten-line report on one line: its lines joined by two blanks.
std::string OneLineReport(const DeviceSettings& record);

// The window's report with "\n" line ends, ending in one.
std::string TerminalReport(const DeviceSettings& record);

}  // namespace veltrane::cli
