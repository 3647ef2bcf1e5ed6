// What the command line and the site file both promise about what they
// took: every settings value lies within its field's description, and text
// they say is well-formed. Written from the description's own terms (range,
// words, channel rules), not from the readers' code.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "common/utf8_text.h"
#include "device/settings_edits.h"
#include "device/settings_fields.h"

namespace veltrane::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Well-formed UTF-8: the project's repair (common/utf8_text.h) leaves it
// as it is.
inline bool IsUtf8(const std::string& text) { return veltrane::ValidUtf8(text) == text; }

// One value against its field: the kind the field takes, a number within
// min..max, one of the field's words' codes, a channel list of distinct
// channels 1..3 in ascending order, at most the three slots.
inline bool WithinField(const SettingsField& field, const FieldValue& value) {
  switch (field.kind) {
    case FieldKind::kNumber: {
      const long* n = std::get_if<long>(&value);
      return n != nullptr && *n >= field.min && *n <= field.max;
    }
    case FieldKind::kSwitch:
      return std::holds_alternative<bool>(value);
    case FieldKind::kWords: {
      const long* n = std::get_if<long>(&value);
      return n != nullptr && std::any_of(field.words.begin(), field.words.end(),
                                         [&](const FieldWord& w) { return w.value == *n; });
    }
    case FieldKind::kChannels: {
      const auto* list = std::get_if<std::vector<int>>(&value);
      if (list == nullptr || list->size() > DeviceSettings::kChannelSlots) return false;
      for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i] < 1 || (*list)[i] > 3) return false;
        if (i > 0 && (*list)[i] <= (*list)[i - 1]) return false;
      }
      return true;
    }
  }
  return false;
}

// Every edit held: a field a face may set (it has an option and a writer),
// with a value within its description.
inline void RequireEditsWithinFields(const FieldEdits& edits) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (!edits[i]) continue;
    const SettingsField& field = kSettingsFields[i];
    Require(*field.option != '\0' && field.write != nullptr, "an edit of a field no face sets");
    Require(WithinField(field, *edits[i]), "an edit outside its field's description");
  }
}

inline bool SameEdits(const FieldEdits& a, const FieldEdits& b) {
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace veltrane::fuzz
