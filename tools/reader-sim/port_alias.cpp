#include "tools/reader-sim/port_alias.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace veltrane {

namespace {

// The lock file of a number may be replaced under us (a lister removing a
// dead one) between opening and locking it: tried again this often.
constexpr int kClaimAttempts = 16;

bool MakeDirectories(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LinkPath(const std::string& dir, int number) {
  return dir + "/COM" + std::to_string(number);
}


// The lock of COM<n>, held: empty when another live owner holds it. The
// lock is taken on the file the path names at that moment (a lister may
// have removed a dead one in between).
UniqueFd LockNumber(const std::string& lockPath) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    UniqueFd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return {};
    struct stat held {}, named {};
    if (fstat(fd.Get(), &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
  }
  return {};
}

}  // namespace

std::optional<PortAlias> PortAlias::Claim(const PortMapSources& sources, int number,
                                          const std::string& target, std::string* error) {
  const std::string dir = TransientAliasDirOf(sources);
  if (dir.empty()) {
    *error = "no alias directory: set HOME or XDG_CONFIG_HOME, or name one";
    return std::nullopt;
  }
  if (number < 0 || number > kMaxPortNumber) {
    *error = "port number must be 1 to " + std::to_string(kMaxPortNumber);
    return std::nullopt;
  }
  if (!MakeDirectories(dir)) {
    *error = "cannot create " + dir + ": " + strerror(errno);
    return std::nullopt;
  }
  // A number the user's own alias holds is never claimed: the port map lists
  // the user's alias under it and would hide ours. The map's first free
  // number already skips those; a number asked for by name is checked here,
  // since the user's aliases may live in another directory than ours.
  if (const std::string own = AliasDirOf(sources); number != 0 && own != dir) {
    struct stat st {};
    const std::string userAlias = LinkPath(own, number);
    if (lstat(userAlias.c_str(), &st) == 0) {
      *error = userAlias + " already names COM" + std::to_string(number) + "; choose another port";
      return std::nullopt;
    }
  }
  // Listing the ports removes the aliases of owners that died, so no dead
  // alias still names the pseudo-terminal this simulator may have inherited.
  // A number lost to another simulator claiming it at the same moment (its
  // link may not be there yet) is passed over: the next try is above it, so
  // simulators started together each end with a number of their own, and
  // the loop ends after at most kMaxPortNumber tries.
  int lost = 0;
  for (;;) {
    const int n = number != 0 ? number : FirstFreePortNumber(sources, lost);
    if (n == 0) {
      *error = lost == 0 ? "every port number is taken" : "no free port number could be claimed in " + dir;
      return std::nullopt;
    }
    const std::string path = LinkPath(dir, n);
    const std::string lockPath = TransientLockPath(path);
    struct stat st {};
    const bool handMade = lstat(path.c_str(), &st) == 0 && lstat(lockPath.c_str(), &st) != 0;
    UniqueFd lock = handMade ? UniqueFd() : LockNumber(lockPath);
    if (lock) {
      // The number's lock is ours: whatever link is there belongs to an
      // owner that died.
      unlink(path.c_str());
      if (symlink(target.c_str(), path.c_str()) == 0) return PortAlias(n, path, target, std::move(lock));
      const int e = errno;
      unlink(lockPath.c_str());
      if (e != EEXIST) {
        *error = "cannot create " + path + ": " + strerror(e);
        return std::nullopt;
      }
    }
    if (number != 0) {
      *error = path + " already exists; remove it or choose another port";
      return std::nullopt;
    }
    lost = n;
  }
}

PortAlias::~PortAlias() { Remove(); }

PortAlias::PortAlias(PortAlias&& other) noexcept
    : number_(std::exchange(other.number_, 0)),
      path_(std::exchange(other.path_, {})),
      target_(std::exchange(other.target_, {})),
      lock_(std::move(other.lock_)) {}

PortAlias& PortAlias::operator=(PortAlias&& other) noexcept {
  if (this != &other) {
    Remove();
    number_ = std::exchange(other.number_, 0);
    path_ = std::exchange(other.path_, {});
    target_ = std::exchange(other.target_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void PortAlias::Remove() {
  if (path_.empty()) return;
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path_.c_str(), buffer, sizeof buffer - 1);
  if (length >= 0 && std::string(buffer, static_cast<std::size_t>(length)) == target_) {
    unlink(path_.c_str());
  }
  // The lock file goes while still locked, then the lock.
  if (lock_) unlink(TransientLockPath(path_).c_str());
  lock_.Reset();
  path_.clear();
}

}  // namespace veltrane
