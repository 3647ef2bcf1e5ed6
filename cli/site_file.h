// A site in one file: the readers of a site and the settings each should
// hold, as `veltrane-cli apply` takes them. The file is JSON:
//
//   {"defaults": {"password": 4321, "wiegand": 34},
//    "readers": [{"port": "COM5", "name": "北门"},
//                {"port": "rfc2217://10.0.0.5:4001", "settings": {"delay": 3}}]}
//
// Each reader's fields lie over the site-wide defaults; fields named nowhere
// keep what the reader holds. "tls_ca" (a PEM file of CA certificates, a
// relative path taken from the site file's folder) and "tls_pin"
// ("sha256:HEX"), at the top level or in a reader (which wins), are the
// trust for +tls URLs. The output of `read --json` is a valid site
// file as it is: its own fields ("command", "summary", a reader's "status",
// "exit_status", "message", a record's "radio_address" and "raw") are known
// and checked, and carry no settings of their own.
//
// The whole file is checked before any reader is touched; every problem is
// told in Chinese with its place in the file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "serial/tls_stage.h"

namespace veltrane::cli {

struct SiteReader {
  std::string port;  // as written: "COM5", "5" or a URL
  int number = 0;    // the COM number; 0 for a URL
  std::string url;   // the device server's URL; empty for a COM number
  std::string name;  // optional, for people
  FieldEdits edits;  // the defaults with the reader's own fields over them
  std::string place; // "readers[2]", where the reader stands in the file
  // "tls_ca" and "tls_pin" as the reader gives them (or the site, when it
  // does not), and the trust they make; null: the system's store alone.
  std::optional<std::string> tlsCa;
  std::optional<std::string> tlsPin;
  std::shared_ptr<const TlsTrust> trust;
};

struct SiteFile {
  std::vector<SiteReader> readers;
};

// Parses and checks `text` (the contents of the file called `path`). False
// with one line per problem in *errors, each starting with the path and the
// place ("site.json：readers[2].settings.wiegand：只能是 26 或 34").
bool ParseSiteFile(const std::string& path, const std::string& text, SiteFile* site,
                   std::vector<std::string>* errors);

// Reads the file, then ParseSiteFile.
bool LoadSiteFile(const std::string& path, SiteFile* site, std::vector<std::string>* errors);

}  // namespace veltrane::cli
