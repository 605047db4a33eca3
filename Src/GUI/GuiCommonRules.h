#pragma once
// Rules of the Common page and the network section that need no window: the resolution
// presets and limits, the port limits, and the items of the device-name combos.

#include "Core/Config.h"

#include <string>
#include <vector>

struct ResolutionPreset
{
  int width;
  int height;
  const char* label;
};

inline constexpr int kResolutionPresetCount = 7;
inline constexpr int kCustomResolutionIndex = 7;
const ResolutionPreset& ResolutionPresetRow(int index);
// The preset index of that size, else 7.
int ResolutionPresetIndex(int width, int height);
// Picks preset 0..6: stores the size and lets a low-resolution renderer follow it.
void ApplyResolutionPreset(Util::Config::Node& config, int index);
// The page's per-frame store of the output size within 160..7680 x 120..4320.
void ClampOutputSize(Util::Config::Node& config);

unsigned ClampNetworkPort(long long value);
// Local loopback link: both ports the local one, loopback address, board on and simulated.
void ApplyLoopbackLink(Util::Config::Node& config);

// 1 + the index of the first name equal to the stored text, 0 (automatic) when none is.
int DeviceNameIndex(const std::vector<std::string>& names, const std::string& stored);
