// --user-config, the desktop entry's option: config.ini kept in the user's
// configuration directory, made when missing.
#include "app/user_config_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Builds a C-style argc/argv from strings. Each pointer aims into a string held in words, and a
// null pointer follows the last one, as main receives them. The constructor must go through
// this->words, because the parameter of the same name has already been moved from.
struct Args {
  explicit Args(std::vector<std::string> words) : words(std::move(words)) {
    for (std::string& w : this->words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(this->words.size());
  }
  // Reads back only the first argc pointers, as the call under test left argc, so a removed option
  // and the shortened count show up together.
  std::vector<std::string> Left() const { return {pointers.begin(), pointers.begin() + argc}; }
  std::vector<std::string> words;
  std::vector<char*> pointers;
  int argc;
};

TEST(UserConfigStart, OptionTakenOutAndDirectoryEntered) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* dir;      // relative to the scratch root; "" for no home
    int blocked;          // 1: a file stands where the directory should be; 2: a dangling link
    std::vector<std::string> left;
    bool entered;
    const char* cause;    // in Chinese, what the user reads first; "" when nothing failed
  };
  // "--user-config" given twice is removed both times, while after "--" it is an ordinary word and
  // stays.
  const Case cases[] = {
      {"no option: nothing happens", {"veltrane", "--sync"}, "home/.config/veltrane", 0,
       {"veltrane", "--sync"}, false, ""},
      {"missing directories are made", {"veltrane", "--user-config"}, "home/.config/veltrane", 0,
       {"veltrane"}, true, ""},
      {"other arguments keep their order", {"veltrane", "-a", "--user-config", "b", "--user-config"},
       "cfg/veltrane", 0, {"veltrane", "-a", "b"}, true, ""},
      {"after -- it is a word, not the option", {"veltrane", "--", "--user-config"},
       "home/.config/veltrane", 0, {"veltrane", "--", "--user-config"}, false, ""},
      {"before -- it is the option", {"veltrane", "--user-config", "--", "--user-config"},
       "home/.config/veltrane", 0, {"veltrane", "--", "--user-config"}, true, ""},
      {"a file in the way: told, and the tool stays where it was", {"veltrane", "--user-config"},
       "home/.config/veltrane", 1, {"veltrane"}, false, u8"该位置已有同名的文件或失效的链接"},
      {"a dangling link in the way", {"veltrane", "--user-config"}, "home/.config/veltrane", 2,
       {"veltrane"}, false, u8"该位置已有同名的文件或失效的链接"},
      {"no home directory at all", {"veltrane", "--user-config"}, "", 0, {"veltrane"}, false,
       u8"找不到用户的主目录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const fs::path start = fs::current_path();
    // An empty c.dir passes an empty path, which is the case whose expected cause is that no home
    // directory is found.
    const std::string dir = c.dir[0] ? (fs::path(root.path()) / c.dir).string() : std::string();
    // Blocked cases make the parent folders first, so that only the last path component is in the
    // way.
    if (c.blocked) fs::create_directories(fs::path(dir).parent_path());
    if (c.blocked == 1) std::ofstream(dir) << "not a directory";
    // The link points to a "gone" entry that is never created, so it dangles.
    if (c.blocked == 2) fs::create_symlink(fs::path(root.path()) / "gone", dir);
    Args args(c.args);
    const std::string failure = EnterUserConfigDirIfAsked(args.argc, args.pointers.data(), dir);
    // The working directory is read before it is put back, so later cases and the scratch
    // directory's cleanup run from where the test began.
    const fs::path now = fs::current_path();
    fs::current_path(start);
    EXPECT_EQ(args.Left(), c.left);
    // The shortened array must still end in a null pointer at the new argc.
    EXPECT_EQ(args.pointers[args.argc], nullptr);
    // A failure text is expected exactly when the case names a cause, and the substring check then
    // ties that text to the cause.
    EXPECT_EQ(!failure.empty(), c.cause[0] != 0) << failure;
    EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
    if (c.entered) {
      EXPECT_EQ(now, fs::path(dir));
      EXPECT_TRUE(fs::is_directory(dir));
    } else {
      EXPECT_EQ(now, start);
      if (c.blocked == 0 && !dir.empty()) {
        // A refused start must not have created the directory either.
        EXPECT_FALSE(fs::exists(dir));
      }
    }
  }
}

// Keeps each shown text and checks on every call that the box has no caption and uses the error
// icon.
struct RecordedBoxes : MessageBoxes {
  void Show(const std::string& text, const std::string& caption, BoxIcon icon) override {
    shown.push_back(text);
    EXPECT_EQ(caption, "");
    EXPECT_EQ(icon, BoxIcon::kError);
  }
  std::vector<std::string> shown;
};

// The process's start: a directory that cannot be used is shown in one box
// and stops the start, in the directory it was started in; one that can be
// used shows nothing.
TEST(UserConfigStart, AFailureIsShownInABoxAndStopsTheStart) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    test::TempDir root;
    const fs::path start = fs::current_path();
    const std::string dir = (fs::path(root.path()) / "veltrane").string();
    if (blocked) std::ofstream(dir) << "not a directory";
    Args args({"veltrane", "--user-config"});
    RecordedBoxes boxes;
    const bool started = StartInUserConfigDirIfAsked(args.argc, args.pointers.data(), dir, boxes);
    const fs::path now = fs::current_path();
    fs::current_path(start);
    EXPECT_EQ(started, !blocked);
    EXPECT_EQ(args.Left(), std::vector<std::string>{"veltrane"});
    if (!blocked) {
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(now, fs::path(dir));
      continue;
    }
    EXPECT_EQ(now, start);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // rfind from position 0 can only match at the start, so this is a starts-with test: the text
    // opens with the directory and then the cause.
    EXPECT_EQ(boxes.shown[0].rfind(u8"无法使用配置目录（" + dir + u8"：该位置已有同名的文件或失效的链接", 0), 0u)
        << boxes.shown[0];
    // The same box also tells the user the program is about to exit.
    EXPECT_NE(boxes.shown[0].find(u8"即将退出"), std::string::npos) << boxes.shown[0];
  }
}

}  // namespace
}  // namespace veltrane
