// The record a write sends: the reader's own record (or the one config.ini
// gives, as the window would send it) with the named fields changed.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "device/device_settings.h"

namespace veltrane::cli {

// The record the window sends after starting with the config.ini at `path`:
// loaded, shown in the controls, trigger rule applied, collected. False with
// a message when the file does not open.
bool RecordFromConfigFile(const std::string& path, DeviceSettings* record, std::string* error);

// Changes only the named fields of `record`; the radio address becomes the
// system's own, as in every request the window sends. Then the window's
// rules: under key trigger only channel 1 and no repeat blocking (naming
// anything else then is refused). False with a message (nothing to be sent)
// when a rule refuses.
bool ApplyEdits(const FieldEdits& edits, DeviceSettings* record, std::string* error);

// The window's password check on the record about to be sent: 1..65535
// (a record read from a reader or a file may hold 0).
bool PasswordAccepted(const DeviceSettings& record, std::string* error);

// The card-issuer commands need the password and sensitivity byte of a
// record: from --from, else the defaults of a fresh config.ini, then the
// named fields.
bool CardRecord(const CommandLine& commandLine, DeviceSettings* record, std::string* error);

}  // namespace veltrane::cli
