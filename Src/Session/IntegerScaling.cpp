// The integer-scaling summary of the settings pages: how many whole multiples of the
// 496 x 384 picture the configured display can hold.

#include "Core/Config.h"
#include "OSD/PlatformWindow.h"
#include "Session/Displays.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int32_t kArcadeWidth = 496;
  constexpr int32_t kArcadeHeight = 384;

  // Only a key that is present and reads true counts; an absent key is false.
  bool PresentAndTrue(const Util::Config::Node& config, const char* key)
  {
    const Util::Config::Node& node = config[key];
    return node.HasValue() && node.ReadAsOr<bool>(false);
  }
}

// The display list's mode size is preferred. Otherwise the desktop size times the pixel density is
// used, and a result under one pixel returns an info that is not valid. The factor is the whole
// part of the tighter fit, never below 1: 1920 x 1080 gives min(2.81, 3.87), so factor 2, a 992 x
// 768 picture, and a next step of 3 at 1152 rows. A 640 x 360 display still gets factor 1, which
// is larger than the screen.
IntegerScaleInfo DescribeIntegerScaling(const Util::Config::Node& config, const DisplayInfo* display,
                                        const PlatformDisplayMode& desktop)
{
  IntegerScaleInfo info;
  int32_t width = 0;
  int32_t height = 0;
  if (display && display->modeWidth >= 1 && display->modeHeight >= 1)
  {
    width = display->modeWidth;
    height = display->modeHeight;
    info.sizeFromDisplayList = true;
  }
  else
  {
    // The desktop mode is in points; the panel's rows are what the picture lands on.
    width = static_cast<int32_t>(std::round(desktop.width * desktop.pixelDensity));
    height = static_cast<int32_t>(std::round(desktop.height * desktop.pixelDensity));
    if (width < 1 || height < 1)
      return info;
  }
  info.valid = true;
  const float fit = std::min(static_cast<float>(height) / kArcadeHeight, static_cast<float>(width) / kArcadeWidth);
  info.factor = std::max<int32_t>(1, static_cast<int32_t>(fit));
  info.scaledWidth = info.factor * kArcadeWidth;
  info.scaledHeight = info.factor * kArcadeHeight;
  info.displayWidth = width;
  info.displayHeight = height;
  info.nextFactor = info.factor + 1;
  info.nextScaledHeight = info.factor * kArcadeHeight + kArcadeHeight;
  const Util::Config::Node& internal = config["InternalResolution"];
  const bool internalResolution = internal.HasValue() && internal.ReadAsOr<int>(0) != 0;
  // Integer scaling is active only when IntegerScale is true, Stretch is not true, and
  // InternalResolution is absent or 0.
  info.integerScaleActive = PresentAndTrue(config, "IntegerScale") && !PresentAndTrue(config, "Stretch") && !internalResolution;
  return info;
}

IntegerScaleInfo DescribeIntegerScaling(const Util::Config::Node& config)
{
  const int index = GetConfiguredDisplay(config);
  const DisplayInfo* entry = nullptr;
  // With duplicate indices the last matching entry is used; with no match, the desktop path is
  // taken.
  for (const DisplayInfo& display : EnumerateDisplays())
    if (display.index == index)
      entry = &display;
  PlatformDisplayMode desktop;
  // A failed desktop query leaves a default-constructed mode.
  if (!PlatformGetDesktopDisplayMode(PlatformDisplayIdAt(index), desktop))
    desktop = PlatformDisplayMode{};
  return DescribeIntegerScaling(config, entry, desktop);
}
