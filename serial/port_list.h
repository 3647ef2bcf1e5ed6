// The serial ports the user can pick from: one item per COM number, listed as
// "COM<n> " and kept in text order, as the port list shows them.
//
// On Linux the COM numbers follow Wine's rule, so that a remembered port
// number names the same device whether the tool runs natively or under Wine:
//   1. Aliases first: symlinks named COM<n> in the alias directory, each
//      pointing at a device. An alias owns its number even while its target
//      is missing (it is then not listed), so an unplugged adapter never
//      hands its number to another device.
//   2. Then /dev/ttyS0, 1, ..., /dev/ttyUSB0, ..., /dev/ttyACM0, ..., each
//      family stopping at its first missing node, numbered from COM1 upwards
//      and skipping the numbers aliases own. Nodes with nothing behind them
//      (8250 placeholders) use up their number but are not listed. Like
//      Wine, a device that an alias also names keeps its automatic number.
//   3. Finally real devices the probe above misses (a family with a gap, or
//      another driver such as ttyAMA or rfcomm) take the next free numbers,
//      unless an alias already names them.
// Numbers run from 1 to kMaxPortNumber.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltrane {

constexpr int kMaxPortNumber = 256;

struct PortItem {
  int number = 0;
  std::string name;         // "COM5"
  std::string device;       // path that opening the port opens
  std::string description;  // product name where the system has one, else empty
  std::string usbId;        // "VVVV:PPPP" (lowercase hex) for USB devices, else empty

  // The text of the port list item: the name and one blank.
  std::string ItemText() const { return name + " "; }
};

// Where the port map is read from; tests point these at fake trees.
struct PortMapSources {
  std::string sysfsRoot = "/sys/class/tty";
  std::string devRoot = "/dev";
  std::string aliasDir;      // empty: DefaultAliasDir()
  std::string transientDir;  // empty: TransientAliasDirOf()
  std::string consoles = "/proc/consoles";  // the kernel's active consoles
};

// $XDG_CONFIG_HOME/veltrane/ports, or ~/.config/veltrane/ports; empty when
// no home directory can be found (then there are no aliases).
std::string DefaultAliasDir();

// The alias directory the sources name, with the default filled in.
std::string AliasDirOf(const PortMapSources& sources);

// Where programs register transient aliases, ones that live only as long as
// their owner: a COM<n> link beside a lock file COM<n>.lock that the owner
// holds (flock) while it runs. A transient alias whose lock nobody holds is
// dead: it is not listed and the port list removes it. The directory is the
// one the sources name; else the alias directory when the sources name one;
// else $XDG_RUNTIME_DIR/veltrane/ports (cleared at logout); else the
// default alias directory.
std::string TransientAliasDirOf(const PortMapSources& sources);
std::string TransientLockPath(const std::string& aliasLink);

// Every listed port, sorted by item text (COM10 before COM2).
std::vector<PortItem> ListSerialPorts(const PortMapSources& sources = {});

// What an empty list is told as: "没有找到串口".
extern const char kNoPortsText[];

// The device a port number opens; "" for 0, for numbers nothing is listed
// under and for placeholders.
std::string DevicePathForPort(int portNumber, const PortMapSources& sources = {});

// Port numbers resolved as DevicePathForPort does, against one look at the
// system taken at the first call and kept: for a run that opens many ports
// (the command-line tool), where a look for each port and each step grew
// with the square of the ports named. Safe to call from several threads.
std::function<std::string(int portNumber)> PortDevicesOnce(const PortMapSources& sources = {});

// Lowest number in 1..kMaxPortNumber that neither an alias (dangling ones
// included) nor the automatic numbering uses; 0 when all are taken. This is
// the number a new alias can take without hiding or renumbering anything.
// With `above`, the lowest such number above it (for one who just lost a
// number to someone else claiming it at the same moment).
int FirstFreePortNumber(const PortMapSources& sources = {}, int above = 0);

// Whether the device is one of the kernel's active consoles (a serial
// console: boot messages and a login prompt go there). Such a port is never
// taken by a command that works on every port at once: reconfiguring it and
// writing a request into it would disturb the console. False where the
// system has no such notion.
bool IsActiveConsole(const std::string& device, const PortMapSources& sources = {});

// The number in a port list item: the first three characters dropped, then
// read like atoi (leading blanks and a sign allowed, reading stops at the
// first non-digit, no digits give 0; out-of-range values saturate). Texts
// shorter than three characters give 0.
int ParsePortNumber(const std::string& itemText);

// Index of the first item whose ParsePortNumber equals stored; -1 when stored
// is 0 or no item matches.
int FindRememberedPort(const std::vector<std::string>& itemTexts, int stored);

}  // namespace veltrane
