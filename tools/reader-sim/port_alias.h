// The simulator's entry in the port map: a transient COM<n> symlink pointing
// at its pseudo-terminal, beside a lock file the simulator holds while it
// runs. Removed when the simulator ends; when it is killed, the port list
// sees the lock is free and removes the alias itself, so a pseudo-terminal
// handed to another program later is never listed under the old number.
#pragma once

#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "serial/port_list.h"

namespace veltrane {

class PortAlias {
 public:
  // Creates COM<number> -> target in the transient alias directory of
  // `sources` (creating the directory as needed). With number 0 takes the
  // first number the port map leaves free. A live entry is never replaced,
  // nor one without a lock (the user's alias of an unplugged adapter); a
  // dead transient one is. nullopt with the reason in *error on failure.
  static std::optional<PortAlias> Claim(const PortMapSources& sources, int number,
                                        const std::string& target, std::string* error);

  ~PortAlias();
  PortAlias(PortAlias&& other) noexcept;
  PortAlias& operator=(PortAlias&& other) noexcept;
  PortAlias(const PortAlias&) = delete;
  PortAlias& operator=(const PortAlias&) = delete;

  int number() const { return number_; }
  const std::string& path() const { return path_; }

 private:
  PortAlias(int number, std::string path, std::string target, UniqueFd lock)
      : number_(number), path_(std::move(path)), target_(std::move(target)), lock_(std::move(lock)) {}
  // Removes the link if it still points at our target (someone may have
  // replaced it meanwhile).
  void Remove();

  int number_ = 0;
  std::string path_;
  std::string target_;
  UniqueFd lock_;  // held while the alias lives
};

}  // namespace veltrane
