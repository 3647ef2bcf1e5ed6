#include "config/profile_file.h"

namespace veltrane {

FileStatus LoadProfile(const std::string& path, ProfileDoc& doc) {
  std::string content;
  // Under the lock too: on Windows a save cannot replace a file another
  // copy of the tool holds open for reading.
  FileStatus status;
  {
    const ProfileLock lock(path);
    status = ReadRegularFile(path, content);
  }
  doc = ProfileDoc(status.ok() ? std::move(content) : std::string());
  return status;
}

int GetProfileInt(const std::string& section, const std::string& key, int fallback,
                  const std::string& path) {
  ProfileDoc doc;
  LoadProfile(path, doc);
  return doc.GetInt(section, key, fallback);
}

FileStatus WriteProfileString(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& path) {
  ProfileBatch batch(path);
  batch.WriteString(section, key, value);
  return batch.Commit();
}

FileStatus ProfileBatch::Commit(WriteFault fault) const {
  // Read, change and replace under the lock, so that another copy of the
  // tool saving meanwhile keeps its keys.
  const ProfileLock lock(path_);
  std::string content;
  const FileStatus read = ReadRegularFile(path_, content);
  ProfileDoc doc(read.ok() ? std::move(content) : std::string(), kAddedLineEnd);
  // Only a file that is not there starts empty; one that is there but cannot
  // be read is not overwritten.
  if (read.error == FileError::kNoPermission) return {FileError::kUnreadable, read.code};
  if (!read.ok() && read.error != FileError::kNotFound) return read;
  for (const Write& w : writes_) doc.SetString(w.section, w.key, w.value);
  return ReplaceFileContent(path_, doc.Text(), fault);
}

}  // namespace veltrane
