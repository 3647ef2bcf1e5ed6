// The simulator's entry in the port map: a COM<n> symlink in the alias
// directory pointing at its pseudo-terminal, removed again when the
// simulator goes away.
#pragma once

#include <optional>
#include <string>

#include "serial/port_list.h"

namespace veltrane {

class PortAlias {
 public:
  // Creates COM<number> -> target in the alias directory of `sources`
  // (creating the directory as needed). With number 0 takes the first
  // number the port map leaves free. An existing entry is never replaced:
  // it may be the user's alias of an unplugged adapter. nullopt with the
  // reason in *error on failure.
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
  PortAlias(int number, std::string path, std::string target)
      : number_(number), path_(std::move(path)), target_(std::move(target)) {}
  // Removes the link if it still points at our target (someone may have
  // replaced it meanwhile).
  void Remove();

  int number_ = 0;
  std::string path_;
  std::string target_;
};

}  // namespace veltrane
