#include "config/profile_file.h"

#include <cstdint>
#include <vector>

#include "config/file_access.h"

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
  if (!ReadWholeFile(path, content)) return fallback;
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
  if (PathExists(path_) && !ReadWholeFile(path_, content)) return false;
  ParsedFile f = Parse(content);
  for (const Write& w : writes_) SetKey(f, w.section, w.key, w.value);
  return ReplaceFileContent(path_, Serialize(f));
}

}  // namespace veltrane
