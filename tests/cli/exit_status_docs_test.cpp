// The exit statuses are told in four places: the code (kExitStatusMeanings),
// --help, the README's table and the manual page. Each place must list the
// same statuses, and the README and the manual page with the code's words,
// so that none of them can drift from what the tool does.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "cli/exit_status.h"
#include "cli/usage_text.h"

namespace veltrane::cli {
namespace {

std::string FileText(const std::string& relative) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A meaning as the code says it: a README row drops its backticks, a
// manual page its font changes, escaped hyphens, first capital and full stop.
std::string Plain(std::string text) {
  for (const char* drop : {"`", "\\fB", "\\fP", "\\fI"}) {
    for (std::size_t at; (at = text.find(drop)) != std::string::npos;) text.erase(at, std::string(drop).size());
  }
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// "<prefix>N<separator>rest" with N a status number: N and the rest.
std::optional<std::pair<int, std::string>> Numbered(const std::string& line, const std::string& prefix,
                                                    const std::string& separator) {
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t at = prefix.size();
  int number = 0;
  const std::size_t first = at;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) number = number * 10 + (line[at++] - '0');
  if (at == first || line.compare(at, separator.size(), separator) != 0) return std::nullopt;
  return std::make_pair(number, line.substr(at + separator.size()));
}

std::map<int, std::string> CodeTable() {
  std::map<int, std::string> table;
  for (const ExitStatusMeaning& m : kExitStatusMeanings) table[m.status] = m.english;
  return table;
}

TEST(ExitStatusDocsTest, TheReadmeTableHasTheCodesStatusesAndWords) {
  const std::string readme = FileText("README.md");
  const std::size_t table = readme.find("| Status | Meaning |");
  ASSERT_NE(table, std::string::npos);
  std::map<int, std::string> rows;
  std::istringstream lines(readme.substr(table));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    const auto row = Numbered(line, "| ", " | ");
    if (row && row->second.size() >= 2 && row->second.compare(row->second.size() - 2, 2, " |") == 0)
      rows[row->first] = Plain(row->second.substr(0, row->second.size() - 2));
  }
  EXPECT_EQ(rows, CodeTable());
}

TEST(ExitStatusDocsTest, TheManualPageHasTheCodesStatusesAndWords) {
  const std::string page = FileText("docs/man/veltrane-cli.1");
  const std::size_t section = page.find(".SH EXIT STATUS\n");
  ASSERT_NE(section, std::string::npos);
  std::map<int, std::string> entries;
  std::istringstream lines(page.substr(section + 16));
  std::optional<int> status;
  std::string text;
  const auto finish = [&] {
    if (status) entries[*status] = Plain(text);
    status.reset();
    text.clear();
  };
  for (std::string line; std::getline(lines, line) && line.rfind(".SH", 0) != 0 && line.rfind(".PP", 0) != 0;) {
    if (line == ".TP") {
      finish();
    } else if (line.rfind(".B ", 0) == 0 && !status && text.empty()) {
      status = std::stoi(line.substr(3));
    } else {
      text += (text.empty() ? "" : " ") + line;
    }
  }
  finish();
  EXPECT_EQ(entries, CodeTable());
}

TEST(ExitStatusDocsTest, HelpListsTheCodesStatuses) {
  const std::string usage = UsageText();
  const std::size_t section = usage.find(u8"退出状态：\n");
  ASSERT_NE(section, std::string::npos);
  std::map<int, std::string> listed;
  std::istringstream lines(usage.substr(section));
  for (std::string line; std::getline(lines, line);) {
    if (const auto entry = Numbered(line, "  ", "  ")) listed[entry->first] = entry->second;
  }
  std::map<int, std::string> code = CodeTable();
  ASSERT_EQ(listed.size(), code.size());
  for (const auto& [status, words] : code) EXPECT_EQ(listed.count(status), 1u) << status << " " << words;
}

}  // namespace
}  // namespace veltrane::cli
