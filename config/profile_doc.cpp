/*
 * Parses a profile file into line records that are views into the decoded text, with section
 * header positions indexed, so that lookups scan only the requested section's lines. Edits never
 * rewrite the original text: new or replaced lines are built as strings stored in a deque that
 * owns them and are spliced into the line vector as views. Text joins the views back together with
 * each line's own ending and passes the result to the encoder, so untouched bytes survive
 * unchanged.
 */
#include "config/profile_doc.h"

#include <algorithm>
#include <cstdint>

namespace veltrane {

namespace {

constexpr std::string_view kBlanks = " \t\r\f\v";

// Line ends are already split off, so only spaces, tabs, stray CRs and form or vertical feeds are
// trimmed.
std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// ASCII letters only; bytes of 0x80 and above must match exactly, so non-ASCII names are
// case-sensitive.
bool EqualNoCase(std::string_view a, std::string_view b) {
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

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is at least any base, so the caller's digit loop stops at every non-digit.
  return 99;
}

}  // namespace

int ParseProfileInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t base = 10;
  // Needs two characters: "0x1F" gives 31; "0X10" is not a prefix and gives 0 (the 'X' ends the
  // digits); "0b2" gives 0.
  if (i + 1 < text.size() && text[i] == '0') {
    const char p = text[i + 1];
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d < 0 || static_cast<uint32_t>(d) >= base) break;
    v = v * base + static_cast<uint32_t>(d);
  }
  // Wrap-around negation: "-5" accumulates 5, becomes 0xFFFFFFFB and casts to -5; "4294967296"
  // wraps to 0.
  if (negative) v = 0u - v;
  return static_cast<int>(v);
}

ProfileDoc::ProfileDoc(std::string content, std::string_view addedLineEnd)
    : added_(std::make_unique<std::deque<std::string>>()) {
  // Decoded first, so UTF-16 files are split into lines as UTF-8 and the byte checks below work
  // for both.
  DecodedProfile decoded = DecodeProfile(std::move(content));
  content_ = std::make_unique<std::string>(std::move(decoded.text));
  encoding_ = decoded.encoding;
  odd_byte_ = std::move(decoded.oddByte);
  std::string_view all(*content_);
  // A UTF-8 BOM is kept apart so it cannot become part of the first section or key name; Text
  // writes it back.
  if (all.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = all.substr(0, 3);
    all.remove_prefix(3);
  }
  if (!addedLineEnd.empty()) eol_ = Own(std::string(addedLineEnd));
  bool eolChosen = !addedLineEnd.empty();
  lines_.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  // A trailing "\n" leaves nothing behind, so no empty last line is made; "a\r\nb" gives "a" with
  // "\r\n" and "b" with no end.
  while (!all.empty()) {
    const auto nl = all.find('\n');
    Line line;
    if (nl == std::string_view::npos) {
      line.text = all;
      all = {};
    } else {
      std::size_t end = nl;
      if (end > 0 && all[end - 1] == '\r') --end;
      line.text = all.substr(0, end);
      line.eol = all.substr(end, nl + 1 - end);
      all.remove_prefix(nl + 1);
      // Without an explicit ending, the first line that has one decides eol_ for every line the
      // edits add.
      if (!eolChosen) {
        eol_ = line.eol;
        eolChosen = true;
      }
    }
    Classify(line);
    if (line.kind == Kind::kSection) sections_.push_back(lines_.size());
    lines_.push_back(line);
  }
}

// "[name]" is a section; "key=value" outside comments is a key.
void ProfileDoc::Classify(Line& line) const {
  const std::string_view t = Trim(line.text);
  line.kind = Kind::kOther;
  // A line starting with ';' or '#' after blanks is a comment even if it holds '=' or brackets.
  if (t.empty() || t.front() == ';' || t.front() == '#') return;
  if (t.front() == '[') {
    const auto close = t.find(']');
    if (close == std::string_view::npos) return;
    line.kind = Kind::kSection;
    // Text after ']' is ignored; "[ab" without ']' stays kOther, and "[]" is a section with an
    // empty name.
    line.name = Trim(t.substr(1, close - 1));
    return;
  }
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Kind::kKey;
  // "=v" makes a key with an empty name; everything after the first '=' is the value.
  line.name = Trim(t.substr(0, eq));
}

bool ProfileDoc::FindSection(std::string_view section, std::size_t& begin,
                             std::size_t& end) const {
  // Only the first match counts; a repeated section of the same name is never searched.
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    if (!EqualNoCase(lines_[sections_[s]].name, section)) continue;
    begin = sections_[s] + 1;
    // The range runs to the next header or the end of the file; keys before the first header
    // belong to no section.
    end = s + 1 < sections_.size() ? sections_[s + 1] : lines_.size();
    return true;
  }
  return false;
}

bool ProfileDoc::FindKey(std::size_t begin, std::size_t end, std::string_view key,
                         std::size_t& at) const {
  for (std::size_t i = begin; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && EqualNoCase(lines_[i].name, key)) {
      at = i;
      return true;
    }
  }
  return false;
}

bool ProfileDoc::GetString(std::string_view section, std::string_view key,
                           std::string* value) const {
  std::size_t begin = 0, end = 0, at = 0;
  if (!FindSection(section, begin, end) || !FindKey(begin, end, key, at)) return false;
  if (value) {
    const std::string_view t = Trim(lines_[at].text);
    *value = std::string(Trim(t.substr(t.find('=') + 1)));
  }
  return true;
}

int ProfileDoc::GetInt(std::string_view section, std::string_view key, int fallback) const {
  std::string value;
  // Only a missing or empty value gives the fallback; "abc" parses to 0.
  if (!GetString(section, key, &value) || value.empty()) return fallback;
  return ParseProfileInt(value);
}

// deque push_back leaves existing elements in place, so views returned earlier, short strings'
// inline buffers included, stay valid.
std::string_view ProfileDoc::Own(std::string text) {
  added_->push_back(std::move(text));
  return added_->back();
}

void ProfileDoc::SetString(std::string_view section, std::string_view key,
                           std::string_view value) {
  std::string entry(key);
  entry += '=';
  entry += value;
  std::size_t begin = 0, end = 0, at = 0;
  if (!FindSection(section, begin, end)) {
    Line header;
    // A new section goes at the end of the file; its index is recorded so later lookups find it.
    header.text = Own("[" + std::string(section) + "]");
    header.added = true;
    Classify(header);
    sections_.push_back(lines_.size());
    lines_.push_back(header);
    Line line;
    line.text = Own(std::move(entry));
    line.added = true;
    Classify(line);
    lines_.push_back(line);
    return;
  }
  if (FindKey(begin, end, key, at)) {
    // The whole line is rebuilt as "key=value", losing its spacing, while the old line end stays;
    // the old text simply stays unused in its buffer.
    lines_[at].text = Own(std::move(entry));
    lines_[at].added = true;
    Classify(lines_[at]);
    return;
  }
  // After the section's last non-blank line, so blank separators stay put.
  std::size_t insert = end;
  while (insert > begin && Trim(lines_[insert - 1].text).empty()) --insert;
  Line line;
  line.text = Own(std::move(entry));
  line.added = true;
  Classify(line);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), line);
  // Every header at or after the insertion point moves down one to keep the index in step with
  // lines_.
  for (std::size_t& s : sections_)
    if (s >= insert) ++s;
}

std::string ProfileDoc::Text() const {
  std::size_t size = bom_.size();
  // Counting at least two bytes per ending covers the ending an old last line or added line may
  // gain.
  for (const Line& l : lines_) size += l.text.size() + std::max<std::size_t>(l.eol.size(), 2);
  std::string out;
  out.reserve(size);
  out += bom_;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // A line that had none (the old last one) gets an end once lines follow
    // it; added lines get the file's own.
    if (!lines_[i].eol.empty())
      out += lines_[i].eol;
    else if (i + 1 < lines_.size() || lines_[i].added)
      // A text ending in '\r' would lose that byte to a bare "\n" (the two
      // read as one CRLF); after "\r\n" it stays part of the line.
      out += !lines_[i].text.empty() && lines_[i].text.back() == '\r' ? std::string_view("\r\n")
                                                                      : eol_;
  }
  // Plain byte files go out as built; UTF-16 files are re-encoded with any trailing odd byte put
  // back.
  if (encoding_ == ProfileEncoding::kBytes) return out;
  return EncodeProfile(out, encoding_, odd_byte_);
}

}  // namespace veltrane
