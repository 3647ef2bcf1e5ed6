#include "serial/port_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

TEST(ParsePortNumberTest, ReadsLikeAtoiAfterThreeCharacters) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"COM3 ", 3},
      {"COM12 ", 12},
      {"XYZ10", 10},          // the first three characters are not examined
      {"COM 7", 7},           // leading blanks
      {"COM\t+8", 8},         // sign
      {"COM-4 ", -4},
      {"COM5abc", 5},         // stops at the first non-digit
      {"COMx ", 0},           // no digits
      {"COM", 0},
      {"CO", 0},              // too short to drop three characters
      {"", 0},
      {"COM99999999999 ", INT_MAX},  // saturates instead of overflowing
      {"COM-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePortNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(FindRememberedPortTest, MatchesTheFirstItemWithTheStoredNumber) {
  const std::vector<std::string> items = {"COM10 ", "COM2 ", "COMx ", "COM5 ", "COM5 "};
  EXPECT_EQ(FindRememberedPort(items, 5), 3);
  EXPECT_EQ(FindRememberedPort(items, 10), 0);
  EXPECT_EQ(FindRememberedPort(items, 7), -1);
  // 0 means no port: it never selects, not even an item that parses to 0.
  EXPECT_EQ(FindRememberedPort(items, 0), -1);
  EXPECT_EQ(FindRememberedPort({}, 5), -1);
}

// A fake system: sysfs class directory, /dev and the alias directory, all in
// a temporary tree, shaped like the real ones as far as the port map reads
// them.
class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ClassDir());
    fs::create_directories(DevDir());
    fs::create_directories(AliasDir());
    sources_.sysfsRoot = ClassDir().string();
    sources_.devRoot = DevDir().string();
    sources_.aliasDir = AliasDir().string();
  }
  fs::path ClassDir() const { return root_ / "sys/class/tty"; }
  fs::path DevDir() const { return root_ / "dev"; }
  fs::path AliasDir() const { return root_ / "alias"; }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }

  void AddNode(const std::string& name) { Write(DevDir() / name, ""); }

  // A class entry whose device link points at deviceDir (created).
  fs::path AddClassEntry(const std::string& name, const fs::path& deviceDir) {
    const fs::path entry = ClassDir() / name;
    fs::create_directories(entry);
    fs::create_directories(deviceDir);
    fs::create_directory_symlink(fs::relative(deviceDir, entry), entry / "device");
    return entry;
  }

  // An 8250 node: type 0 is a placeholder with no UART behind it.
  void AddUart(const std::string& name, int type) {
    AddNode(name);
    const fs::path entry = AddClassEntry(name, root_ / "sys/devices/platform/serial8250");
    Write(entry / "type", std::to_string(type));
  }

  fs::path AddUsbDevice(const std::string& bus, const std::string& vid, const std::string& pid,
                        const std::string& product) {
    const fs::path dev = root_ / "sys/devices/pci0000:00/usb1" / bus;
    Write(dev / "idVendor", vid);
    Write(dev / "idProduct", pid);
    if (!product.empty()) Write(dev / "product", product);
    Write(dev / "manufacturer", "Maker");
    return dev;
  }

  // usb-serial: tty -> port directory -> interface -> USB device.
  void AddUsbSerial(const std::string& name, const std::string& bus, const std::string& vid,
                    const std::string& pid, const std::string& product) {
    AddNode(name);
    const fs::path iface = AddUsbDevice(bus, vid, pid, product) / (bus + ":1.0");
    AddClassEntry(name, iface / name);
  }

  // cdc-acm: tty -> interface -> USB device.
  void AddAcm(const std::string& name, const std::string& bus, const std::string& vid,
              const std::string& pid, const std::string& product) {
    AddNode(name);
    const fs::path iface = AddUsbDevice(bus, vid, pid, product) / (bus + ":1.0");
    AddClassEntry(name, iface);
  }

  // Hardware without a UART type (rfcomm, ttyAMA through another driver).
  void AddPlainDevice(const std::string& name) {
    AddNode(name);
    AddClassEntry(name, root_ / "sys/devices/platform" / (name + "-host"));
  }

  // A virtual terminal: a node and a class entry, but no device link.
  void AddVirtual(const std::string& name) {
    AddNode(name);
    fs::create_directories(ClassDir() / name);
  }

  void AddAlias(const std::string& name, const fs::path& target) {
    fs::create_symlink(target, AliasDir() / name);
  }

  // Placeholders ttyS0-3 as a stock kernel creates them.
  void AddPlaceholderUarts() {
    for (int i = 0; i < 4; ++i) AddUart("ttyS" + std::to_string(i), 0);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const PortItem& item : ListSerialPorts(sources_)) texts.push_back(item.ItemText());
    return texts;
  }

  std::optional<PortItem> Find(int number) const {
    for (const PortItem& item : ListSerialPorts(sources_)) {
      if (item.number == number) return item;
    }
    return std::nullopt;
  }

  std::string Dev(const std::string& name) const { return (DevDir() / name).string(); }

  test::TempDir dir_;
  const fs::path root_{dir_.path()};
  PortMapSources sources_;
};

using Strings = std::vector<std::string>;

TEST_F(FakeSystem, NumbersLikeWineAndHidesPlaceholders) {
  AddPlaceholderUarts();
  AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FT232R USB UART");
  AddUsbSerial("ttyUSB1", "1-2", "1A86", "7523", "");
  AddAcm("ttyACM0", "1-3", "2341", "0043", "Uno");
  AddVirtual("tty0");

  EXPECT_EQ(Texts(), (Strings{"COM5 ", "COM6 ", "COM7 "}));

  const auto usb = Find(5);
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->name, "COM5");
  EXPECT_EQ(usb->device, Dev("ttyUSB0"));
  EXPECT_EQ(usb->description, "FT232R USB UART");
  EXPECT_EQ(usb->usbId, "0403:6001");
  // Without a product string the manufacturer describes it; ids in lowercase.
  EXPECT_EQ(Find(6)->description, "Maker");
  EXPECT_EQ(Find(6)->usbId, "1a86:7523");
  EXPECT_EQ(Find(7)->device, Dev("ttyACM0"));
  EXPECT_EQ(Find(7)->description, "Uno");
  EXPECT_EQ(Find(7)->usbId, "2341:0043");

  EXPECT_EQ(DevicePathForPort(5, sources_), Dev("ttyUSB0"));
  EXPECT_EQ(DevicePathForPort(1, sources_), "") << "a placeholder opens nothing";
  EXPECT_EQ(DevicePathForPort(0, sources_), "");
  EXPECT_EQ(DevicePathForPort(8, sources_), "");
  EXPECT_EQ(FirstFreePortNumber(sources_), 8);
}

// A run that opens many ports looks at the system once: the numbers resolve
// as DevicePathForPort says, and an alias made after the first look is not
// seen (DevicePathForPort, looking again, sees it).
TEST_F(FakeSystem, PortDevicesOnceResolvesAgainstItsFirstLook) {
  AddPlaceholderUarts();
  AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FT232R USB UART");
  Write(root_ / "pts/3", "");
  AddAlias("COM9", root_ / "pts/3");
  const auto resolve = PortDevicesOnce(sources_);
  for (const int number : {0, 1, 5, 9, 10, -3}) {
    EXPECT_EQ(resolve(number), DevicePathForPort(number, sources_)) << number;
  }
  EXPECT_EQ(resolve(9), (root_ / "pts/3").string());
  Write(root_ / "pts/4", "");
  AddAlias("COM12", root_ / "pts/4");
  EXPECT_EQ(DevicePathForPort(12, sources_), (root_ / "pts/4").string());
  EXPECT_EQ(resolve(12), "");
}

TEST_F(FakeSystem, ListsUartsThatHaveHardwareBehindThem) {
  AddUart("ttyS0", 4);
  AddUart("ttyS1", 0);
  AddUart("ttyS2", 4);
  const auto uart = Find(1);
  ASSERT_TRUE(uart);
  EXPECT_EQ(uart->device, Dev("ttyS0"));
  EXPECT_EQ(uart->usbId, "");
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM3 "}));
}

TEST_F(FakeSystem, AliasesTakeTheirNumbersFirst) {
  AddPlaceholderUarts();
  AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FT232R USB UART");
  Write(root_ / "pts/3", "");
  AddAlias("COM1", root_ / "pts/3");
  // A stable link to the adapter, as udev makes them, reached relatively.
  fs::create_directories(DevDir() / "serial/by-id");
  fs::create_symlink("../../ttyUSB0", DevDir() / "serial/by-id/usb-FTDI_FT232R-if00-port0");
  AddAlias("COM6", "../dev/serial/by-id/usb-FTDI_FT232R-if00-port0");

  // Placeholders move to COM2-5; ttyUSB0 skips the alias's 6 but keeps a
  // number of its own, as under Wine.
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM6 ", "COM7 "}));
  EXPECT_EQ(DevicePathForPort(1, sources_), (root_ / "pts/3").string());
  EXPECT_EQ(DevicePathForPort(7, sources_), Dev("ttyUSB0"));

  const auto byId = Find(6);
  ASSERT_TRUE(byId);
  EXPECT_EQ(fs::canonical(byId->device), fs::canonical(Dev("ttyUSB0")));
  EXPECT_EQ(byId->description, "FT232R USB UART");
  EXPECT_EQ(byId->usbId, "0403:6001");
  EXPECT_EQ(Find(1)->description, "") << "a pty has no sysfs description";
}

TEST_F(FakeSystem, DanglingAliasKeepsItsNumberButIsNotListed) {
  AddUart("ttyS0", 4);
  AddUart("ttyS1", 4);
  AddAlias("COM2", DevDir() / "ttyUSB9");
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM3 "}));
  EXPECT_EQ(DevicePathForPort(2, sources_), "");
  EXPECT_EQ(DevicePathForPort(3, sources_), Dev("ttyS1"));
  EXPECT_EQ(FirstFreePortNumber(sources_), 4);
}

TEST_F(FakeSystem, AnAliasToADeviceServerIsListedWithItsUrl) {
  AddUart("ttyS0", 4);
  // Whether the server answers shows only when the port opens; the URL is
  // taken as written, never as a path relative to the alias directory.
  AddAlias("COM20", "rfc2217://10.0.0.5:4001");
  AddAlias("COM21", "tcp://gate-3:4002");
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM20 ", "COM21 "}));
  EXPECT_EQ(DevicePathForPort(20, sources_), "rfc2217://10.0.0.5:4001");
  EXPECT_EQ(Find(21)->device, "tcp://gate-3:4002");
  EXPECT_EQ(Find(21)->description, "");
}

TEST_F(FakeSystem, DevicesTheProbeMissesTakeTheNextFreeNumbers) {
  AddPlaceholderUarts();
  // The probe stops at the missing ttyUSB0, so ttyUSB1 is not reached.
  AddUsbSerial("ttyUSB1", "1-1", "0403", "6001", "FT232R USB UART");
  AddPlainDevice("ttyAMA0");
  AddPlainDevice("rfcomm0");
  AddAlias("COM9", DevDir() / "rfcomm0");  // reachable already: no second number
  EXPECT_EQ(Texts(), (Strings{"COM5 ", "COM6 ", "COM9 "}));
  EXPECT_EQ(DevicePathForPort(5, sources_), Dev("ttyAMA0"));
  EXPECT_EQ(DevicePathForPort(6, sources_), Dev("ttyUSB1"));
  EXPECT_EQ(DevicePathForPort(9, sources_), Dev("rfcomm0"));
}

// Numbers go by the device's index, not its name as text: ttyUSB2 before
// ttyUSB10, while the list itself stays sorted as text.
TEST_F(FakeSystem, MissedDevicesAreNumberedInNumericOrder) {
  // No ttyUSB0, so the probe reaches none of them.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB1"})
    AddUsbSerial(name, std::string("1-") + (name + 6), "0403", "6001", "FT232R USB UART");
  EXPECT_EQ(DevicePathForPort(1, sources_), Dev("ttyUSB1"));
  EXPECT_EQ(DevicePathForPort(2, sources_), Dev("ttyUSB2"));
  EXPECT_EQ(DevicePathForPort(3, sources_), Dev("ttyUSB10"));
}

// Transient aliases (a simulator's) in a directory of their own, as they are
// by default: a number the user's alias holds stays the user's.
TEST_F(FakeSystem, TransientAliasesNeverTakeTheUsersNumbers) {
  const fs::path transient = root_ / "run/ports";
  fs::create_directories(transient);
  sources_.transientDir = transient.string();
  Write(root_ / "pts/user", "");
  Write(root_ / "pts/sim", "");
  Write(root_ / "pts/sim2", "");
  AddAlias("COM1", root_ / "pts/user");
  fs::create_symlink(root_ / "pts/sim", transient / "COM1");
  fs::create_symlink(root_ / "pts/sim2", transient / "COM2");
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM2 "}));
  EXPECT_EQ(DevicePathForPort(1, sources_), (root_ / "pts/user").string());
  EXPECT_EQ(DevicePathForPort(2, sources_), (root_ / "pts/sim2").string());
  EXPECT_EQ(FirstFreePortNumber(sources_), 3);
}

TEST_F(FakeSystem, ItemsAreSortedAsText) {
  for (const char* name : {"COM2", "COM10", "COM1", "COM25"}) {
    Write(root_ / "pts" / name, "");
    AddAlias(name, root_ / "pts" / name);
  }
  EXPECT_EQ(Texts(), (Strings{"COM1 ", "COM10 ", "COM2 ", "COM25 "}));
}

TEST_F(FakeSystem, IgnoresEntriesThatAreNotAliases) {
  AddUart("ttyS0", 4);
  Write(root_ / "pts/0", "");
  for (const char* name : {"COM05", "COM0", "COM", "com3", "COM3x", "COM257", "COM-2"}) {
    AddAlias(name, root_ / "pts/0");
  }
  Write(AliasDir() / "COM1", "/dev/ttyUSB0");  // a file, not a link
  EXPECT_EQ(Texts(), (Strings{"COM1 "}));
  EXPECT_EQ(DevicePathForPort(1, sources_), Dev("ttyS0"));
}

TEST_F(FakeSystem, MissingTreesGiveAnEmptyList) {
  sources_.sysfsRoot = (root_ / "none/sys").string();
  sources_.devRoot = (root_ / "none/dev").string();
  sources_.aliasDir = (root_ / "none/alias").string();
  EXPECT_TRUE(ListSerialPorts(sources_).empty());
  EXPECT_EQ(DevicePathForPort(1, sources_), "");
  EXPECT_EQ(FirstFreePortNumber(sources_), 1);
}

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultAliasDirTest, FollowsTheXdgRule) {
  ScopedEnv home("HOME", "/home/installer");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-user");
    EXPECT_EQ(DefaultAliasDir(), "/etc/xdg-user/veltrane/ports");
    PortMapSources defaults;
    EXPECT_EQ(AliasDirOf(defaults), "/etc/xdg-user/veltrane/ports");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");  // invalid, ignored
    EXPECT_EQ(DefaultAliasDir(), "/home/installer/.config/veltrane/ports");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultAliasDir(), "/home/installer/.config/veltrane/ports");
  }
}

// The kernel's console list names devices by number; /dev/null (1:3) and
// /dev/zero (1:5) stand in for a serial console and a port that is none.
TEST_F(FakeSystem, ActiveConsolesAreRecognisedByDeviceNumber) {
  const fs::path consoles = root_ / "consoles";
  Write(consoles, "tty0                 -WU (E  p  )    4:1\nnot a console line\nnull -W- (EC p a)    1:3");
  sources_.consoles = consoles.string();
  const fs::path file = root_ / "file";
  Write(file, "");
  const std::pair<std::string, bool> cases[] = {
      {"/dev/null", true}, {"/dev/zero", false}, {file.string(), false}, {"", false}, {"/nonexistent", false}};
  for (const auto& [device, console] : cases) EXPECT_EQ(IsActiveConsole(device, sources_), console) << device;
  sources_.consoles = (root_ / "no-such-file").string();
  EXPECT_FALSE(IsActiveConsole("/dev/null", sources_));
}

}  // namespace
}  // namespace veltrane
