#pragma once
// Whether the user chose a setting for one game rather than leaving the default.

#include "Core/Config.h"

#include <string>

// The command line holds the key; or the settings file's section of the set holds it; or
// the file's global section holds it with an integer other than the default 100.
bool HasPerGameOverride(const Util::Config::Node& fileSettings, const std::string& setName,
                        const Util::Config::Node& commandLine, const std::string& key);
