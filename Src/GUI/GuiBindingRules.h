#pragma once
// Bindings built or checked by the settings pages: the H-shifter neutral made from the four
// gear bindings, and whether the brake's trigger axis suits the input system.

#include "Core/Config.h"

#include <string>

// The neutral binding, empty when no gear has a joystick binding.
std::string GuiGearShiftBindings(const Util::Config::Node& config);

struct BrakeBindingCheck
{
  bool mismatch = false;
  bool separateTriggers = false;
  const char* expected = "";
  const char* repair = "";
};
BrakeBindingCheck CheckBrakeBinding(const Util::Config::Node& config);
