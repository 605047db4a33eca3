#pragma once
// Bindings built or checked by the settings pages: the H-shifter neutral made from the four
// gear bindings, and whether the input system can read the brake's joystick axes.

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
// mismatch: a gamepad input system is chosen and the brake names an axis it never reads (a
// trigger's negative half, an axis past the sixth); expected and repair: the right trigger
// for a gamepad system, the shared Z axis's positive half otherwise.
BrakeBindingCheck CheckBrakeBinding(const Util::Config::Node& config);
