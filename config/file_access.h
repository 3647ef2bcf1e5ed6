// The few file-system operations the profile layer needs, one implementation
// per platform, so that both platforms read and write config.ini alike.
// Paths are UTF-8.
#pragma once

#include <string>

namespace veltrane {

// The whole content of a regular file, byte for byte; false when the file is
// missing, not a regular file or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// True when something exists at path.
bool PathExists(const std::string& path);

// Replaces the file at path with content in one step: readers see the old
// file or the new one, never a mix, even after a crash or power loss.
// False (and the old file untouched) when anything fails.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// name in the current directory, as a full path; name alone when the
// current directory is unknown.
std::string PathInCurrentDirectory(const std::string& name);

}  // namespace veltrane
