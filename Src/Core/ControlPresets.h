#pragma once
// Named tables of input bindings. "standard" is also the default binding of every game input:
// the default settings apply it for the default input system.

#include "Core/Config.h"

#include <string>

// "keyboard" writes the keyboard table; "standard" writes the standard table and then the
// pedal and trigger bindings that suit the input system (gamepad systems "xinput" and
// "sdlgamepad" give each trigger an axis of its own). Any other name writes nothing. Names
// are compared exactly.
void ApplyControlPresetTables(Util::Config::Node& root, const std::string& preset, const std::string& inputSystem);
