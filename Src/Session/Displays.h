#pragma once
// One picture of the displays for the session and the settings pages: the platform's
// display list with its modes, the configured display, the 57/58 Hz exclusive-mode search
// and the refresh ranges that the monitors declare in their EDID.

#include <cstdint>
#include <string>
#include <vector>

struct PlatformDisplayMode;
class PlatformWindow;
namespace Util { namespace Config { class Node; } }

struct DisplayInfo
{
  int32_t index = 0;
  int32_t windowsNumber = 0;
  std::string name;
  std::string deviceName;
  bool isPrimary = false;
  int32_t boundsWidth = 0, boundsHeight = 0;
  int32_t modeWidth = 0, modeHeight = 0;
  float pixelDensity = 1.0f;
  int32_t refreshHz = 0;
  bool hasArcadeMode = false;
};

struct MonitorVrrRange
{
  std::string name;
  int32_t minHz = 0, maxHz = 0;
  bool declaresVrr = false;
  int32_t vrrMinHz = 0, vrrMaxHz = 0;
};

// The cached list (rebuilt at most every two seconds), ordered by display number.
const std::vector<DisplayInfo>& EnumerateDisplays();
// The platform index of the display that DisplayNumber names, else 0.
int GetConfiguredDisplay(const Util::Config::Node& config);
// The window size that pass 1 of the mode search looks for (XResolution x YResolution).
void SetExclusiveSearchWindowSize(unsigned width, unsigned height);
bool FindExclusiveArcadeMode(float rateHz, int displayIndex, PlatformDisplayMode* out, bool quiet);
// The rounded maximum refresh rate of a display's full-screen modes (else its desktop rate).
int HighestDisplayRefreshRate(int displayIndex);

// Parses one EDID; false when it holds no range-limits descriptor.
bool ParseEdidRange(const std::vector<uint8_t>& edid, MonitorVrrRange& range);
// The EDIDs of connected outputs under a DRM folder (/sys/class/drm by default).
std::vector<MonitorVrrRange> QueryMonitorVrrRanges(const std::string& drmFolder = "/sys/class/drm");
// 0 unknown, 1 the configured display's range includes the rate, 2 it excludes it.
int ClassifyVrrRange(const std::vector<MonitorVrrRange>& ranges, float rateHz, const std::vector<DisplayInfo>& displays,
                     int configuredDisplay);

struct IntegerScaleInfo
{
  bool valid = false;
  bool sizeFromDisplayList = false;
  bool integerScaleActive = false;
  int32_t factor = 1;
  int32_t scaledWidth = 0, scaledHeight = 0;
  int32_t displayWidth = 0, displayHeight = 0;
  int32_t nextFactor = 2;
  int32_t nextScaledHeight = 0;
};

// What integer scaling makes of the configured display: the whole factor that fits the
// arcade picture, and whether the settings put it in effect.
IntegerScaleInfo DescribeIntegerScaling(const Util::Config::Node& config);
// The same for a given display entry (may be null) and desktop mode, for the callers
// that already hold them.
IntegerScaleInfo DescribeIntegerScaling(const Util::Config::Node& config, const DisplayInfo* display,
                                        const PlatformDisplayMode& desktop);

void GetWindowDrawableSize(PlatformWindow* window, int* width, int* height);
