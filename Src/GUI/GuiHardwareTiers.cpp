/*
 * Holds the six fixed graphics tiers and decides which of them the configuration currently
 * matches. ReadTierSettings pulls the relevant keys, with fallbacks, into a TierSettings, and
 * CurrentHardwareTier compares that against each row by size, shading and extras.
 * ApplyHardwareTier writes a row back into the config, clips its size to the desktop and records
 * the result in an AppliedTier. That record lets a tier whose size was clipped still be recognised
 * later. Its customChosen flag keeps the combo on the custom item until a tier is applied again.
 */
#include "GUI/GuiHardwareTiers.h"

#include "Core/Logger.h"

#include <algorithm>

namespace
{
  // Row order is the combo's index order. After the label and size come MSAA, alpha sort mode,
  // texture filter and internal resolution, then the ultraLow flag. Only rows 0 and 1 set ultraLow
  // and a non-zero internal resolution.
  const HardwareTier kTiers[kHardwareTierCount] = {
    {"超低 / 最快（496x384，集成显卡）", 496, 384, 0, 0, 0, 1, true},
    {"集成显卡均衡（992x768，2 倍原生）", 992, 768, 0, 0, 0, 2, true},
    {"集成显卡 / 低端（1080p，1x）", 1920, 1080, 0, 0, 1, 0, false},
    {"入门独立显卡（1080p，2x）", 1920, 1080, 2, 0, 1, 0, false},
    {"中端独立显卡（2K，2x）", 2560, 1440, 2, 1, 2, 0, false},
    {"高端独立显卡（4K，4x）", 3840, 2160, 4, 1, 2, 0, false},
  };

  bool SameShading(const TierSettings& current, const HardwareTier& tier)
  {
    // Size is left out of this test because an applied tier may have been clipped to the desktop;
    // the callers check size separately.
    return current.msaa == tier.msaa && current.alphaSortMode == tier.alphaSortMode &&
           current.texFilter == tier.texFilter;
  }
}

const HardwareTier& HardwareTierRow(int index)
{
  // Out-of-range indexes clamp to the nearest row, so a valid reference always comes back;
  // kCustomHardwareTier (6) yields the high-end row.
  return kTiers[std::clamp(index, 0, kHardwareTierCount - 1)];
}

TierSettings ReadTierSettings(const Util::Config::Node& config)
{
  TierSettings s;
  // Missing keys take the same fallbacks as the TierSettings member defaults, so an absent setting
  // compares as its default.
  s.xResolution = config["XResolution"].ReadAsOr<int>(0);
  s.yResolution = config["YResolution"].ReadAsOr<int>(0);
  s.msaa = config["MSAA"].ReadAsOr<int>(0);
  // Clamped to 0..2, so an out-of-range stored value compares as the nearest end of that range.
  s.alphaSortMode = std::clamp(config["AlphaSortMode"].ReadAsOr<int>(0), 0, 2);
  s.texFilter = std::clamp(config["TexFilter"].ReadAsOr<int>(0), 0, 2);
  s.integerScale = config["IntegerScale"].ReadAsOr<bool>(false);
  s.internalResolution = config["InternalResolution"].ReadAsOr<int>(0);
  s.quadInterpolation = config["QuadInterpolation"].ReadAsOr<bool>(true);
  s.refreshRateMode = config["RefreshRateMode"].ReadAsOr<int>(1);
  // Interpolation counts as on only when MotionInterpolation is on and LowLatency is off; the
  // ultra-low apply step sets the opposite of both.
  s.interpolation =
    config["MotionInterpolation"].ReadAsOr<bool>(true) && !config["LowLatency"].ReadAsOr<bool>(false);
  s.postFXAA = config["PostFXAA"].ReadAsOr<bool>(false);
  s.postCRT = config["PostCRT"].ReadAsOr<int>(0);
  s.postGlow = config["PostGlow"].ReadAsOr<int>(0);
  s.frostedGlass = config["UiFrostedGlass"].ReadAsOr<bool>(true);
  return s;
}

bool TierMatchesExtras(const TierSettings& current, const HardwareTier& tier)
{
  // Every tier must match the internal resolution exactly; for example, 1920x1080 with internal
  // resolution 1 matches neither 1080p row.
  if (current.internalResolution != tier.internalResolution)
    return false;
  if (!tier.ultraLow)
    return true;
  // Ultra-low rows also need every fast-path switch that ApplyHardwareTier sets to still be in
  // place, so turning any one of them back on drops the match.
  return current.integerScale && !current.quadInterpolation && current.refreshRateMode == 0 &&
         !current.interpolation && !current.postFXAA && current.postCRT == 0 && current.postGlow == 0 &&
         !current.frostedGlass;
}

int CurrentHardwareTier(const TierSettings& current, const AppliedTier& applied)
{
  // An explicit custom choice wins over any match, so picking custom on a matching config keeps
  // the combo on custom.
  if (applied.customChosen)
    return kCustomHardwareTier;
  // The first exact row match wins; rows 2 and 3 share a size and differ only in MSAA, so no two
  // rows can both match.
  for (int i = 0; i < kHardwareTierCount; ++i)
  {
    const HardwareTier& tier = kTiers[i];
    if (current.xResolution == tier.xResolution && current.yResolution == tier.yResolution &&
        SameShading(current, tier) && TierMatchesExtras(current, tier))
      return i;
  }
  // This handles a tier applied on a smaller desktop. With a 2560x1440 desktop, the 4K tier stores
  // 2560x1440, which matches the 2K row's size but not its MSAA (2 against 4). The remembered size
  // plus the 4K shading then identify it.
  if (applied.tier >= 0 && applied.tier < kHardwareTierCount)
  {
    const HardwareTier& tier = kTiers[applied.tier];
    if (current.xResolution == applied.width && current.yResolution == applied.height && SameShading(current, tier) &&
        TierMatchesExtras(current, tier))
      return applied.tier;
  }
  // This is reached when nothing matches, including when the remembered tier's size or shading was
  // edited afterwards.
  return kCustomHardwareTier;
}

void ApplyHardwareTier(Util::Config::Node& config, int index, int desktopWidth, int desktopHeight,
                       AppliedTier& applied)
{
  const HardwareTier& tier = HardwareTierRow(index);
  int width = tier.xResolution;
  int height = tier.yResolution;
  // Each axis is clipped on its own: the 1080p tier on a 1280x1024 desktop stores 1280x1024. A
  // zero desktop size leaves the tier's size unchanged.
  if (desktopWidth > 0 && desktopHeight > 0)
  {
    width = std::min(width, desktopWidth);
    height = std::min(height, desktopHeight);
  }
  config.StoreAt<int>("XResolution", width);
  config.StoreAt<int>("YResolution", height);
  config.StoreAt<int>("MSAA", tier.msaa);
  config.StoreAt<int>("AlphaSortMode", tier.alphaSortMode);
  config.StoreAt<int>("TexFilter", tier.texFilter);
  config.StoreAt<int>("InternalResolution", tier.internalResolution);
  // Non-ultra tiers leave these switches untouched. So applying a higher tier after ultra-low
  // changes only size, shading and internal resolution, and keeps integer scaling, low latency and
  // the post effects off.
  if (tier.ultraLow)
  {
    config.StoreAt<bool>("IntegerScale", true);
    config.StoreAt<int>("RefreshRateMode", 0);
    config.StoreAt<bool>("MotionInterpolation", false);
    config.StoreAt<bool>("LowLatency", true);
    config.StoreAt<bool>("UiFrostedGlass", false);
    config.StoreAt<bool>("QuadInterpolation", false);
    config.StoreAt<bool>("PostFXAA", false);
    config.StoreAt<int>("PostCRT", 0);
    config.StoreAt<int>("PostScanlines", 0);
    config.StoreAt<int>("PostGlow", 0);
    const char* internal =
      tier.internalResolution == 1 ? "496x384" : tier.internalResolution == 2 ? "992x768" : "native";
    LogInfo("GUI: applied the ultra-low preset (%s, internal %s, no MSAA/interpolation/post, fast quad path).",
            tier.label, internal);
  }
  // Clamped like HardwareTierRow so the record names the row actually stored; clearing
  // customChosen lets matching resume.
  applied.tier = std::clamp(index, 0, kHardwareTierCount - 1);
  applied.width = width;
  applied.height = height;
  applied.customChosen = false;
}

bool UltraLowSizeWithoutFastPath(const TierSettings& current)
{
  // Only these two exact sizes count, so a tier size clipped by the desktop never triggers the
  // warning.
  bool lowSize = (current.xResolution == 496 && current.yResolution == 384) ||
                 (current.xResolution == 992 && current.yResolution == 768);
  return lowSize && current.internalResolution == 0 && !current.integerScale;
}
