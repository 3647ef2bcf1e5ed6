// nlohmann-json, the one JSON library of the command-line tool (Debian's
// header-only nlohmann-json3-dev). Included through here so that every file
// gets it the same way on both builds.
#pragma once

#include <nlohmann/json.hpp>
