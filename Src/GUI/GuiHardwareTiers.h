#pragma once
// The six graphics tiers of the hardware presets row: which one the current settings match
// and what applying one stores.

#include "Core/Config.h"

struct HardwareTier
{
  const char* label;
  int xResolution;
  int yResolution;
  int msaa;
  int alphaSortMode;
  int texFilter;
  int internalResolution;
  bool ultraLow;
};

inline constexpr int kHardwareTierCount = 6;
inline constexpr int kCustomHardwareTier = 6;
const HardwareTier& HardwareTierRow(int index);

// The settings a tier test reads, with their fallbacks.
struct TierSettings
{
  int xResolution = 0, yResolution = 0;
  int msaa = 0, alphaSortMode = 0, texFilter = 0;
  bool integerScale = false;
  int internalResolution = 0;
  bool quadInterpolation = true;
  int refreshRateMode = 1;
  bool interpolation = true;
  bool postFXAA = false;
  int postCRT = 0, postGlow = 0;
  bool frostedGlass = true;
};
TierSettings ReadTierSettings(const Util::Config::Node& config);

bool TierMatchesExtras(const TierSettings& current, const HardwareTier& tier);

// What the row remembers of the last tier the player applied.
struct AppliedTier
{
  int tier = -1;
  int width = 0, height = 0;
  bool customChosen = false;
};
// 0..5, or 6 for custom.
int CurrentHardwareTier(const TierSettings& current, const AppliedTier& applied);
// Stores the tier, its size cut to the desktop (pixels; 0 when unknown), and records it.
void ApplyHardwareTier(Util::Config::Node& config, int index, int desktopWidth, int desktopHeight,
                       AppliedTier& applied);
// The low-cost sizes while neither low-resolution rendering nor integer scaling is on.
bool UltraLowSizeWithoutFastPath(const TierSettings& current);
