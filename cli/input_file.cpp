#include "cli/input_file.h"

#include <filesystem>
#include <system_error>

#include "config/file_access.h"

namespace veltrane::cli {

namespace {

std::string TooBig(std::size_t mostBytes) {
  return u8"文件太大（最多 " + std::to_string(mostBytes / (1024 * 1024)) + u8" MB）";
}

}  // namespace

std::optional<std::string> ReadInputFile(const std::string& path, std::size_t mostBytes, std::string* text) {
  // Paths are UTF-8 throughout the tool, also on Windows.
  const std::filesystem::path where = std::filesystem::u8path(path);
  std::error_code ignored;
  // Looked at without opening it: a size past the limit is refused before
  // a byte is read.
  if (std::filesystem::is_regular_file(where, ignored) && std::filesystem::file_size(where, ignored) > mostBytes &&
      !ignored)
    return TooBig(mostBytes);
  const FileStatus read = ReadRegularFile(path, *text);
  switch (read.error) {
    case FileError::kNone:
      // A file that grew while it was read.
      if (text->size() > mostBytes) {
        text->clear();
        return TooBig(mostBytes);
      }
      return std::nullopt;
    case FileError::kNotFound:
      return std::string(u8"文件不存在");
    case FileError::kNoPermission:
    case FileError::kUnreadable:
      return std::string(u8"没有读取权限");
    case FileError::kNotRegular:
      if (std::filesystem::is_directory(where, ignored)) return std::string(u8"这是一个目录，不是文件");
      return std::string(u8"它不是普通文件（设备或命名管道）");
    default:
      return u8"系统错误（错误号 " + std::to_string(read.code) + u8"）";
  }
}

}  // namespace veltrane::cli
