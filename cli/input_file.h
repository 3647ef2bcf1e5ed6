// A file named on the command line (--from config.ini, a site file), read as
// the window reads config.ini: only a regular file, and never waiting on a
// named pipe or a device, which would hold the run where no signal ends it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veltrane::cli {

// Reads the whole file into *text. On failure the cause in Chinese ("文件不存在",
// "这是一个目录，不是文件", "它不是普通文件（设备或命名管道）", "文件太大（最多 16 MB）", ...).
// A file longer than `mostBytes` is refused unread.
std::optional<std::string> ReadInputFile(const std::string& path, std::size_t mostBytes, std::string* text);

}  // namespace veltrane::cli
