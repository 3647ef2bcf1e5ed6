// The exit statuses are told in four places: the code (kExitStatusMeanings),
// --help, the README's table and the manual page. Each place must list the
// same statuses, and the README and the manual page with the code's words,
// so that none of them can drift from what the tool does.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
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
  const std::regex row(R"(^\| (\d+) \| (.*) \|$)");
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    std::smatch m;
    if (std::regex_match(line, m, row)) rows[std::stoi(m[1])] = Plain(m[2]);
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
  const std::string usage = kUsageText;
  const std::size_t section = usage.find(u8"退出状态：\n");
  ASSERT_NE(section, std::string::npos);
  std::map<int, std::string> listed;
  std::istringstream lines(usage.substr(section));
  const std::regex entry(R"(^  (\d+)  (.+)$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) listed[std::stoi(m[1])] = m[2];
  }
  std::map<int, std::string> code = CodeTable();
  ASSERT_EQ(listed.size(), code.size());
  for (const auto& [status, words] : code) EXPECT_EQ(listed.count(status), 1u) << status << " " << words;
}

}  // namespace
}  // namespace veltrane::cli
