/*
 * Window-free rules behind the Common page and the network section: a table of seven output-size
 * presets, each a multiple of 496 x 384, lookup and application of those presets, clamps for
 * output size and port, the loopback link and device-name indexing. Each function reads or writes
 * keys of the given config node directly.
 */
#include "GUI/GuiCommonRules.h"

#include <algorithm>

namespace
{
  const ResolutionPreset kPresets[kResolutionPresetCount] = {
    {496, 384, "1x 原生（496 x 384）"},
    {992, 768, "2x（992 x 768）"},
    {1488, 1152, "3x（1488 x 1152 - 2K 推荐）"},
    {1984, 1536, "4x（1984 x 1536）"},
    {2480, 1920, "5x（2480 x 1920 - 4K 推荐）"},
    {2976, 2304, "6x（2976 x 2304）"},
    {3968, 3072, "8x（3968 x 3072）"},
  };
}

const ResolutionPreset& ResolutionPresetRow(int index)
{
  // Out-of-range indices are clamped, so -1 gives the first preset and 9 the last.
  return kPresets[std::clamp(index, 0, kResolutionPresetCount - 1)];
}

int ResolutionPresetIndex(int width, int height)
{
  for (int i = 0; i < kResolutionPresetCount; ++i)
    if (kPresets[i].width == width && kPresets[i].height == height)
      return i;
  return kCustomResolutionIndex;
}

void ApplyResolutionPreset(Util::Config::Node& config, int index)
{
  const ResolutionPreset& preset = ResolutionPresetRow(index);
  config.StoreAt<int>("XResolution", preset.width);
  config.StoreAt<int>("YResolution", preset.height);
  int internal = config["InternalResolution"].ReadAsOr<int>(0);
  // An internal resolution of 0 is left at 0; otherwise preset 0 sets 1, preset 1 sets 2 and every
  // other preset sets 0.
  if (internal != 0)
    config.StoreAt<int>("InternalResolution", index == 0 ? 1 : index == 1 ? 2 : 0);
}

void ClampOutputSize(Util::Config::Node& config)
{
  // A missing key reads as 0 and is stored as 160 x 120.
  int width = std::clamp(config["XResolution"].ReadAsOr<int>(0), 160, 7680);
  int height = std::clamp(config["YResolution"].ReadAsOr<int>(0), 120, 4320);
  config.StoreAt<int>("XResolution", width);
  config.StoreAt<int>("YResolution", height);
}

unsigned ClampNetworkPort(long long value)
{
  // Out-of-range values clamp: 0 becomes 1 and 70000 becomes 65535.
  return static_cast<unsigned>(std::clamp<long long>(value, 1, 65535));
}

void ApplyLoopbackLink(Util::Config::Node& config)
{
  config.StoreAt<unsigned>("PortOut", config["PortIn"].ReadAs<unsigned>());
  config.StoreAt<std::string>("AddressOut", "127.0.0.1");
  config.StoreAt<bool>("Network", true);
  config.StoreAt<bool>("SimulateNet", true);
}

int DeviceNameIndex(const std::vector<std::string>& names, const std::string& stored)
{
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == stored)
      return static_cast<int>(i) + 1;
  return 0;
}
