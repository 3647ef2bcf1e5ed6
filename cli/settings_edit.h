// The record a write sends: the reader's own record (or the one config.ini
// gives, as the window would send it) with the named fields changed.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "device/device_settings.h"
#include "device/settings_edits.h"

namespace veltrane::cli {

// The record the window sends after starting with the config.ini at `path`:
// loaded, shown in the controls, trigger rule applied, collected. False with
// a message when the file does not open.
bool RecordFromConfigFile(const std::string& path, DeviceSettings* record, std::string* error);

// The window's password check on the record about to be sent: 1..65535
// (a record read from a reader or a file may hold 0).
bool PasswordAccepted(const DeviceSettings& record, std::string* error);

// The card-issuer commands need the password and sensitivity byte of a
// record: from --from, else the defaults of a fresh config.ini, then the
// named fields.
bool CardRecord(const CommandLine& commandLine, DeviceSettings* record, std::string* error);

}  // namespace veltrane::cli
