#pragma once
// The joystick axis calibration values as the table edits them: the keys of one axis, their
// fallbacks and limits, and the four rest-and-travel modes.

#include "Core/Config.h"

#include <string>

inline constexpr int kAxisCount = 8;
inline constexpr int kAxisModeCustom = 3;
const char* AxisName(int axis);

struct AxisCalibration
{
  int minVal = -32768;
  int offVal = 0;
  int maxVal = 32767;
  unsigned deadZone = 3;
  unsigned saturation = 100;
};

// "InputJoy" + joystick number (from 1) + axis name.
std::string AxisKeyPrefix(int joystickIndex, int axis);
// The stored values with their fallbacks; dead zone and saturation clamped to 0..99 and
// 1..200 (the raw values are left as stored).
AxisCalibration ReadAxisCalibration(const Util::Config::Node& config, const std::string& prefix);
bool AxisHasAnyKey(const Util::Config::Node& config, const std::string& prefix);
void StoreAxisCalibration(Util::Config::Node& config, const std::string& prefix, const AxisCalibration& values);
int ClampRawAxisValue(int value);

// 0 centred, 1 full-travel pedal, 2 inverted full-travel pedal, 3 custom.
int AxisModeOf(const AxisCalibration& values);
// Sets Min, Off and Max of mode 0..2 (and a dead zone of exactly 3 becomes 1 for the pedal
// modes); returns false (nothing changed) for the custom mode.
bool ApplyAxisMode(AxisCalibration& values, int mode);
void ResetAxisCalibration(AxisCalibration& values);
// The share of the bar a live reading fills.
float AxisReadingFraction(int live);
