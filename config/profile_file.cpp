#include "config/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace veltrane {

namespace {

// One line of the file, kept byte for byte so that writes leave everything
// they do not change exactly as it was.
struct Line {
  std::string text;  // without its line end
};

struct ParsedFile {
  std::vector<Line> lines;
  std::string eol = "\n";
  bool bom = false;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The whole file, or false when it cannot be read (missing, a directory...).
bool ReadWhole(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

ParsedFile Parse(const std::string& content) {
  ParsedFile f;
  std::size_t pos = 0;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f.bom = true;
    pos = 3;
  }
  if (content.find("\r\n") != std::string::npos) f.eol = "\r\n";
  while (pos < content.size()) {
    std::size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) nl = content.size();
    std::string text = content.substr(pos, nl - pos);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    f.lines.push_back({std::move(text)});
    pos = nl + 1;
  }
  return f;
}

// "[name]" gives name; anything else gives nothing.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" gives both; comments and lines without '=' give nothing.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// Index range [begin, end) of the body of the first section named `section`;
// false when there is none.
bool FindSection(const ParsedFile& f, const std::string& section, std::size_t& begin,
                 std::size_t& end) {
  std::string name;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    if (!SectionName(f.lines[i].text, name) || !EqualNoCase(name, section)) continue;
    begin = i + 1;
    end = begin;
    while (end < f.lines.size() && !SectionName(f.lines[end].text, name)) ++end;
    return true;
  }
  return false;
}

bool FindKey(const ParsedFile& f, std::size_t begin, std::size_t end, const std::string& key,
             std::size_t& at, std::string* value) {
  std::string k, v;
  for (std::size_t i = begin; i < end; ++i) {
    if (KeyValue(f.lines[i].text, k, v) && EqualNoCase(k, key)) {
      at = i;
      if (value) *value = v;
      return true;
    }
  }
  return false;
}

// Decimal with an optional minus sign, stopping at the first non-digit. The
// digits accumulate in 32 bits and wrap, so a value too large for its field
// still keeps its low bits.
int ParseProfileInt(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint32_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) v = 0u - v;
  return static_cast<int>(v);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `content` beside `path` and renames it over `path`: readers see the
// old file or the new one, never a mix, even after a crash or power loss.
bool ReplaceFile(const std::string& path, const std::string& content) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd fd(::mkstemp(name.data()));
  if (fd.get() < 0) return false;
  const std::string tmp(name.data());

  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), content) &&
            ::fsync(fd.get()) == 0;
  ok = (::close(fd.release()) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

std::string Serialize(const ParsedFile& f) {
  std::string out;
  if (f.bom) out += "\xEF\xBB\xBF";
  for (const Line& l : f.lines) {
    out += l.text;
    out += f.eol;
  }
  return out;
}

void SetKey(ParsedFile& f, const std::string& section, const std::string& key,
            const std::string& value) {
  const std::string entry = key + "=" + value;
  std::size_t begin = 0, end = 0, at = 0;
  if (!FindSection(f, section, begin, end)) {
    f.lines.push_back({"[" + section + "]"});
    f.lines.push_back({entry});
  } else if (FindKey(f, begin, end, key, at, nullptr)) {
    f.lines[at].text = entry;
  } else {
    // After the section's last non-blank line, so blank separators stay put.
    std::size_t insert = end;
    while (insert > begin && Trim(f.lines[insert - 1].text).empty()) --insert;
    f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(insert), {entry});
  }
}

}  // namespace

int GetProfileInt(const std::string& section, const std::string& key, int fallback,
                  const std::string& path) {
  std::string content;
  if (!ReadWhole(path, content)) return fallback;
  const ParsedFile f = Parse(content);
  std::size_t begin = 0, end = 0, at = 0;
  std::string value;
  if (!FindSection(f, section, begin, end) || !FindKey(f, begin, end, key, at, &value))
    return fallback;
  return ParseProfileInt(value);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
  ProfileBatch batch(path);
  batch.WriteString(section, key, value);
  return batch.Commit();
}

bool ProfileBatch::Commit() const {
  std::string content;
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && !ReadWhole(path_, content)) return false;
  ParsedFile f = Parse(content);
  for (const Write& w : writes_) SetKey(f, w.section, w.key, w.value);
  return ReplaceFile(path_, Serialize(f));
}

}  // namespace veltrane
