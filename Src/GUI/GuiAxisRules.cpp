/*
 * Reads, checks and writes the calibration keys of one joystick axis, each key named by a prefix
 * plus a field name. Keys that are missing fall back to the same values AxisCalibration starts
 * with. The mode of an axis is found by matching its Min, Off and Max against a fixed table of
 * three presets, and applying a preset rewrites those three values and may lower the dead zone.
 * AxisReadingFraction maps a signed 16-bit reading onto 0..1 so the table can show it as a bar.
 */
#include "GUI/GuiAxisRules.h"

#include <algorithm>

namespace
{
  const char* const kAxisNames[kAxisCount] = {"X", "Y", "Z", "RX", "RY", "RZ", "S1", "S2"};
  const char* const kFields[] = {"MinVal", "OffVal", "MaxVal", "DeadZone", "Saturation"};

  struct ModeRow
  {
    int minVal, offVal, maxVal;
  };
  // Rows by mode number: 0 rests at 0 with the full range, 1 rests at the minimum, and 2 swaps the
  // ends so the rest and the start of travel sit at +32767.
  const ModeRow kModes[3] = {{-32768, 0, 32767}, {-32768, -32768, 32767}, {32767, 32767, -32768}};
}

const char* AxisName(int axis)
{
  // An axis index out of range gives the first or last name instead of reading past the array, so
  // -1 gives "X" and 9 gives "S2".
  return kAxisNames[std::clamp(axis, 0, kAxisCount - 1)];
}

std::string AxisKeyPrefix(int joystickIndex, int axis)
{
  // For example, joystick index 0 with axis 3 gives "InputJoy1RX", and the field names are then
  // appended to that.
  return "InputJoy" + std::to_string(joystickIndex + 1) + AxisName(axis);
}

AxisCalibration ReadAxisCalibration(const Util::Config::Node& config, const std::string& prefix)
{
  AxisCalibration values;
  values.minVal = config[prefix + "MinVal"].ReadAsOr<int>(-32768);
  values.offVal = config[prefix + "OffVal"].ReadAsOr<int>(0);
  values.maxVal = config[prefix + "MaxVal"].ReadAsOr<int>(32767);
  // A stored dead zone of 150 reads as 99.
  values.deadZone = std::min(config[prefix + "DeadZone"].ReadAsOr<unsigned>(3), 99u);
  values.saturation = std::clamp(config[prefix + "Saturation"].ReadAsOr<unsigned>(100), 1u, 200u);
  return values;
}

bool AxisHasAnyKey(const Util::Config::Node& config, const std::string& prefix)
{
  for (const char* field : kFields)
    if (config.Find(prefix + field))
      return true;
  return false;
}

void StoreAxisCalibration(Util::Config::Node& config, const std::string& prefix, const AxisCalibration& values)
{
  config.StoreAt<int>(prefix + "MinVal", values.minVal);
  config.StoreAt<int>(prefix + "OffVal", values.offVal);
  config.StoreAt<int>(prefix + "MaxVal", values.maxVal);
  config.StoreAt<unsigned>(prefix + "DeadZone", values.deadZone);
  config.StoreAt<unsigned>(prefix + "Saturation", values.saturation);
}

int ClampRawAxisValue(int value)
{
  return std::clamp(value, -32768, 32767);
}

int AxisModeOf(const AxisCalibration& values)
{
  for (int mode = 0; mode < 3; ++mode)
    if (values.minVal == kModes[mode].minVal && values.offVal == kModes[mode].offVal &&
        values.maxVal == kModes[mode].maxVal)
      return mode;
  // This row counts as the inverted pedal too, even though it does not match the table row.
  // Applying mode 2 to it rewrites it to {32767, 32767, -32768}.
  if (values.minVal == -32768 && values.offVal == 32767 && values.maxVal == 32767)
    return 2;
  return kAxisModeCustom;
}

bool ApplyAxisMode(AxisCalibration& values, int mode)
{
  if (mode < 0 || mode > 2)
    return false;
  values.minVal = kModes[mode].minVal;
  values.offVal = kModes[mode].offVal;
  values.maxVal = kModes[mode].maxVal;
  // Only the default dead zone of 3 is lowered. A dead zone the user chose stays as it is.
  if (mode != 0 && values.deadZone == 3)
    values.deadZone = 1;
  return true;
}

void ResetAxisCalibration(AxisCalibration& values)
{
  values = AxisCalibration{};
}

float AxisReadingFraction(int live)
{
  // -32768 gives 0, 0 gives 32768/65535 (about 0.5), and 32767 gives 1. The clamp only matters for
  // readings outside the 16-bit range.
  return std::clamp((static_cast<float>(live) + 32768.0f) / 65535.0f, 0.0f, 1.0f);
}
