// The port map on Linux: aliases, then Wine's probe of ttyS/ttyUSB/ttyACM,
// then whatever real devices sysfs knows beyond that (see port_list.h).

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "common/user_config_dir.h"
#include "serial/port_list.h"
#include "serial/port_url.h"

namespace veltrane {

namespace {

// The families Wine probes, in its order.
constexpr std::array<const char*, 3> kProbedFamilies = {"ttyS", "ttyUSB", "ttyACM"};

// How far up from a tty's device the USB device directory may lie: ttyUSB
// sits two levels below it (port, interface), ttyACM one.
constexpr int kUsbSearchDepth = 4;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  DirHandle handle(opendir(dir.c_str()));
  if (!handle) return names;
  while (const dirent* entry = readdir(handle.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Follows symlinks: a link whose target is missing does not exist.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// First line of a small sysfs attribute, trimmed; nullopt when unreadable.
std::optional<std::string> ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Digits only, no sign, no leading zero (so "COM05" is not COM5's alias).
std::optional<int> ParseStrictNumber(const std::string& digits) {
  if (!digits.empty() && digits[0] == '0') return std::nullopt;
  return ParseDigits(digits, kMaxPortNumber);
}

std::optional<int> AliasNumber(const std::string& name) {
  if (name.compare(0, 3, "COM") != 0) return std::nullopt;
  return ParseStrictNumber(name.substr(3));
}

// "ttyUSB12" -> ("ttyUSB", 12); names that do not end in an index sort after.
struct TtyName {
  std::string family;
  long index = -1;
  std::string name;
  bool operator<(const TtyName& o) const {
    if (family != o.family) return family < o.family;
    if (index != o.index) return index < o.index;
    return name < o.name;
  }
};

TtyName SplitTtyName(const std::string& name) {
  auto digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  TtyName split{name.substr(0, digits), -1, name};
  if (digits < name.size() && name.size() - digits < 9) split.index = AtoiSaturating(name, digits);
  return split;
}

struct SysfsTty {
  bool hardware = false;  // a device link with a UART or other hardware behind it
  std::string description;
  std::string usbId;
};

SysfsTty ReadSysfsTty(const std::string& sysfsRoot, const std::string& name) {
  SysfsTty info;
  const std::string dir = Join(sysfsRoot, name);
  const auto device = RealPath(Join(dir, "device"));
  if (!device) return info;  // virtual terminals and the like have no device
  // serial_core reports the UART type; 0 means nothing answered at probe time
  // (the kernel creates ttyS0-3 whether a UART exists or not).
  if (const auto type = ReadAttribute(Join(dir, "type")); type && *type == "0") return info;
  info.hardware = true;

  std::string interfaceName;
  std::string at = *device;
  for (int level = 0; level <= kUsbSearchDepth && at != "/"; ++level, at = Parent(at)) {
    if (interfaceName.empty()) {
      if (const auto text = ReadAttribute(Join(at, "interface"))) interfaceName = *text;
    }
    const auto vendor = ReadAttribute(Join(at, "idVendor"));
    const auto product = ReadAttribute(Join(at, "idProduct"));
    if (!vendor || !product) continue;
    info.usbId = Lowercase(*vendor) + ":" + Lowercase(*product);
    if (const auto text = ReadAttribute(Join(at, "product")); text && !text->empty()) {
      info.description = *text;
    } else if (const auto maker = ReadAttribute(Join(at, "manufacturer"))) {
      info.description = *maker;
    }
    break;
  }
  if (info.description.empty()) info.description = interfaceName;
  return info;
}

struct Alias {
  int number = 0;
  std::string target;  // absolute path the alias points at
  bool present = false;
};

// Whether a transient alias's owner still runs: it holds the lock. A lock
// nobody holds means the owner died (however it died, the kernel dropped
// its lock); the alias is removed while the lock is ours, so that no new
// owner can be claiming the same number meanwhile.
bool TransientAliasAlive(const std::string& link, const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno != ENOENT;  // gone meanwhile: its owner removed it
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) {
    unlink(link.c_str());
    unlink(lockPath.c_str());
  }
  close(fd);
  return held;
}

std::vector<Alias> ReadAliases(const std::string& dir) {
  std::vector<Alias> aliases;
  if (dir.empty()) return aliases;
  for (const std::string& name : DirEntries(dir)) {
    const auto number = AliasNumber(name);
    if (!number) continue;
    const std::string link = Join(dir, name);
    struct stat st {};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    const std::string lockPath = TransientLockPath(link);
    struct stat lockStat {};
    if (lstat(lockPath.c_str(), &lockStat) == 0 && !TransientAliasAlive(link, lockPath)) continue;
    char buffer[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) continue;
    std::string target(buffer, static_cast<std::size_t>(length));
    // A device server's URL is no path: it is listed as it is, and whether
    // the server is there shows only when the port is opened.
    if (IsPortUrl(target)) {
      aliases.push_back({*number, target, true});
      continue;
    }
    if (target[0] != '/') target = Join(dir, target);
    aliases.push_back({*number, target, Exists(link)});
  }
  std::sort(aliases.begin(), aliases.end(),
            [](const Alias& a, const Alias& b) { return a.number < b.number; });
  return aliases;
}

// One assigned number of the map, listed or not.
struct MapEntry {
  int number = 0;
  bool listed = false;
  PortItem item;
};

class PortMap {
 public:
  explicit PortMap(const PortMapSources& sources)
      : sysfs_root_(sources.sysfsRoot), dev_root_(sources.devRoot) {
    const std::string aliasDir = AliasDirOf(sources);
    for (const Alias& alias : ReadAliases(aliasDir)) AddAlias(alias);
    // A transient alias never takes a number the user's own aliases hold.
    if (const std::string transient = TransientAliasDirOf(sources); transient != aliasDir) {
      for (const Alias& alias : ReadAliases(transient)) {
        if (!used_[static_cast<std::size_t>(alias.number)]) AddAlias(alias);
      }
    }
    next_ = NextFree(1);
    std::vector<std::string> numbered;
    for (const char* family : kProbedFamilies) {
      for (int index = 0; next_ <= kMaxPortNumber; ++index) {
        const std::string name = family + std::to_string(index);
        if (!Exists(Join(dev_root_, name))) break;
        AddDevice(name);
        numbered.push_back(name);
      }
    }
    AddMissedDevices(numbered);
  }

  const std::vector<MapEntry>& entries() const { return entries_; }

  int FirstFree(int above = 0) const {
    const int n = NextFree(std::max(above, 0) + 1);
    return n <= kMaxPortNumber ? n : 0;
  }

 private:
  int NextFree(int from) const {
    int n = from;
    while (n <= kMaxPortNumber && used_[static_cast<std::size_t>(n)]) ++n;
    return n;
  }

  void Use(int number, bool listed, PortItem item) {
    used_[static_cast<std::size_t>(number)] = true;
    item.number = number;
    item.name = "COM" + std::to_string(number);
    entries_.push_back({number, listed, std::move(item)});
  }

  void AddAlias(const Alias& alias) {
    PortItem item;
    item.device = alias.target;
    // A link into /dev, however indirect (by-id, by-path), shows what sysfs
    // knows of the device it ends at.
    if (alias.present && !IsPortUrl(alias.target)) {
      const auto real = RealPath(alias.target);
      const auto dev = RealPath(dev_root_);
      if (real && dev && Parent(*real) == *dev) {
        const SysfsTty info = ReadSysfsTty(sysfs_root_, real->substr(real->find_last_of('/') + 1));
        item.description = info.description;
        item.usbId = info.usbId;
      }
    }
    if (alias.present) {
      if (const auto real = RealPath(alias.target)) aliased_devices_.push_back(*real);
    }
    Use(alias.number, alias.present, std::move(item));
  }

  void AddDevice(const std::string& name) {
    const SysfsTty info = ReadSysfsTty(sysfs_root_, name);
    PortItem item;
    item.device = Join(dev_root_, name);
    item.description = info.description;
    item.usbId = info.usbId;
    Use(next_, info.hardware, std::move(item));
    next_ = NextFree(next_ + 1);
  }

  // Real devices the probe did not reach: another driver's naming, or a
  // family whose numbering has a gap. One that an alias already names is
  // reachable and needs no second number.
  void AddMissedDevices(const std::vector<std::string>& numbered) {
    std::vector<TtyName> missed;
    for (const std::string& name : DirEntries(sysfs_root_)) {
      if (std::find(numbered.begin(), numbered.end(), name) != numbered.end()) continue;
      const auto real = RealPath(Join(dev_root_, name));
      if (!real) continue;
      if (std::find(aliased_devices_.begin(), aliased_devices_.end(), *real) !=
          aliased_devices_.end()) {
        continue;
      }
      if (!ReadSysfsTty(sysfs_root_, name).hardware) continue;
      missed.push_back(SplitTtyName(name));
    }
    std::sort(missed.begin(), missed.end());
    for (const TtyName& tty : missed) {
      if (next_ > kMaxPortNumber) break;
      AddDevice(tty.name);
    }
  }

  std::string sysfs_root_;
  std::string dev_root_;
  std::array<bool, kMaxPortNumber + 1> used_{};
  std::vector<MapEntry> entries_;
  std::vector<std::string> aliased_devices_;  // real paths of present alias targets
  int next_ = 1;
};

}  // namespace

std::string DefaultAliasDir() {
  const std::string dir = UserConfigDir();
  return dir.empty() ? std::string() : Join(dir, "ports");
}

std::string TransientAliasDirOf(const PortMapSources& sources) {
  if (!sources.transientDir.empty()) return sources.transientDir;
  if (!sources.aliasDir.empty()) return sources.aliasDir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return Join(runtime, "veltrane/ports");
  }
  return DefaultAliasDir();
}

std::string TransientLockPath(const std::string& aliasLink) { return aliasLink + ".lock"; }

std::vector<PortItem> ListSerialPorts(const PortMapSources& sources) {
  std::vector<PortItem> items;
  const PortMap map(sources);
  for (const MapEntry& entry : map.entries()) {
    if (entry.listed) items.push_back(entry.item);
  }
  std::sort(items.begin(), items.end(), [](const PortItem& a, const PortItem& b) {
    return a.ItemText() < b.ItemText();
  });
  return items;
}

int FirstFreePortNumber(const PortMapSources& sources, int above) {
  return PortMap(sources).FirstFree(above);
}

bool IsActiveConsole(const std::string& device, const PortMapSources& sources) {
  struct stat st {};
  if (device.empty() || ::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // Each line ends with the console's device number, "major:minor":
  // "ttyS0                -W- (EC p a)    4:64". Compared by number, so an
  // alias or a by-id link to the console is recognised too.
  std::ifstream consoles(sources.consoles);
  std::string line;
  while (std::getline(consoles, line)) {
    const std::size_t start = line.find_last_of(" \t");
    const std::string number = line.substr(start == std::string::npos ? 0 : start + 1);
    const std::size_t colon = number.find(':');
    if (colon == std::string::npos) continue;
    const std::optional<int> major = ParseDigits(number.substr(0, colon), 1 << 20);
    const std::optional<int> minor = ParseDigits(number.substr(colon + 1), 1 << 20);
    if (major && minor && static_cast<unsigned>(*major) == major(st.st_rdev) &&
        static_cast<unsigned>(*minor) == minor(st.st_rdev))
      return true;
  }
  return false;
}

std::function<std::string(int)> PortDevicesOnce(const PortMapSources& sources) {
  struct Snapshot {
    PortMapSources sources;
    std::once_flag taken;
    std::vector<PortItem> items;
  };
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->sources = sources;
  return [snapshot](int portNumber) -> std::string {
    if (portNumber <= 0) return {};
    std::call_once(snapshot->taken, [&] { snapshot->items = ListSerialPorts(snapshot->sources); });
    for (const PortItem& item : snapshot->items) {
      if (item.number == portNumber) return item.device;
    }
    return {};
  };
}

std::string DevicePathForPort(int portNumber, const PortMapSources& sources) {
  if (portNumber <= 0) return {};
  for (const PortItem& item : ListSerialPorts(sources)) {
    if (item.number == portNumber) return item.device;
  }
  return {};
}

}  // namespace veltrane
