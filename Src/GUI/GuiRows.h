#pragma once
// The rows of one settings group, drawn from the ranges that the default settings attach to
// their values.

#include "Core/Config.h"

#include <string>

// The caller brackets it with SettingsGroupSync's load and store of the same group.
void GuiSettingsSection(Util::Config::Node& page, const std::string& group);
