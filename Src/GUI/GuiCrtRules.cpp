/*
 * Defines the recommended CRT presets, writes them into a config tree and recognises a tree that
 * already holds one. It also measures the beat between the scanline pitch and the mask period.
 * Each preset's scanline count is derived from the panel height, so MatchCrtPreset only recognises
 * what ApplyCrtPreset stored when both are given the same height.
 */
#include "GUI/GuiCrtRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
  const CrtPreset kPresets[kCrtPresetCount] = {
    {"精细 - 现代 CRT（BVM 观感）", 3, 3, 70, 35, 167},
    {"精细 - 较粗的遮罩", 3, 6, 70, 45, 182},
    {"街机原版 - 最接近的扫描线间距", 6, 3, 70, 35, 167},
    {"街机原版 - 粗遮罩", 6, 6, 70, 50, 191},
  };
}

int ReadCrtValue(const Util::Config::Node& tree, const CrtKeyLimits& limits)
{
  // A missing key yields the fallback, and any value outside the limits is clamped into them.
  return std::clamp(tree[limits.key].ReadAsOr<int>(limits.fallback), limits.low, limits.high);
}

int VisibleCrtScanlines(int scanlines, int scaledHeight, int displayHeight)
{
  if (scaledHeight <= 0 || displayHeight <= 0)
    return 0;
  const int64_t lines = std::clamp(scanlines, kCrtScanlines.low, kCrtScanlines.high);
  // The arithmetic is 64-bit so the product cannot overflow. Example: 384 lines, scaled height
  // 1920, display 2160 gives 737280 / 2160 = 341.
  const int64_t visible = (lines > 0 ? lines : 384) * scaledHeight / displayHeight;
  return static_cast<int>(std::min<int64_t>(visible, INT32_MAX));
}

const CrtPreset& CrtPresetRow(int index)
{
  return kPresets[std::clamp(index, 0, kCrtPresetCount - 1)];
}

int CrtPresetScanlines(int index, int panelHeight)
{
  const CrtPreset& row = CrtPresetRow(index);
  int pitch = row.maskScale;
  // Example: on a 2160-pixel panel, preset 0 (divisor 3, mask scale 3) gives 2160/6 = 360, times
  // 6/3 = 2, so 720 lines. Preset 2 (divisor 6) gives 360 × 1 = 360.
  return std::max(1, panelHeight / (2 * pitch)) * std::max(1, (2 * pitch) / row.divisor);
}

int MatchCrtPreset(const Util::Config::Node& tree, int panelHeight)
{
  int maskType = tree["PostMaskType"].ReadAsOr<int>(1);
  int scanlines = ReadCrtValue(tree, kCrtScanlines);
  int strength = tree["PostScanlineIntensity"].ReadAsOr<int>(60);
  int pitch = ReadCrtValue(tree, kCrtMaskScale);
  int mask = tree["PostMaskIntensity"].ReadAsOr<int>(50);
  int gain = tree["PostGain"].ReadAsOr<int>(190);
  // Every preset uses mask type 1. PostCRT is not checked here.
  if (maskType != 1)
    return -1;
  // e and a repeat CrtPresetScanlines: e is the per-pitch count for mask scale 3 and a for mask
  // scale 6. Preset 0 is 2e, preset 1 is 4a, preset 2 is e and preset 3 is 2a.
  int e = std::max(1, panelHeight / 6);
  int a = std::max(1, panelHeight / 12);
  if (strength == 70 && pitch == 3 && mask == 35 && gain == 167 && scanlines == 2 * e)
    return 0;
  if (strength == 70 && pitch == 6 && mask == 45 && gain == 182 && scanlines == 4 * a)
    return 1;
  if (strength == 70 && pitch == 3 && mask == 35 && gain == 167 && scanlines == e)
    return 2;
  if (strength == 70 && pitch == 6 && mask == 50 && gain == 191 && scanlines == 2 * a)
    return 3;
  return -1;
}

void ApplyCrtPreset(Util::Config::Node& tree, int index, int panelHeight)
{
  const CrtPreset& row = CrtPresetRow(index);
  tree.StoreAt<int>("PostCRT", 2);
  tree.StoreAt<int>("PostScanlines", CrtPresetScanlines(index, panelHeight));
  tree.StoreAt<int>("PostScanlineIntensity", row.scanlineIntensity);
  tree.StoreAt<int>("PostMaskScale", row.maskScale);
  tree.StoreAt<int>("PostMaskIntensity", row.maskIntensity);
  tree.StoreAt<int>("PostGain", row.gain);
  tree.StoreAt<int>("PostMaskType", 1);
}

CrtBeat AnalyseCrtBeat(int panelHeight, int scanlines, int maskType, int maskScale)
{
  CrtBeat beat;
  scanlines = std::min(scanlines, kCrtScanlines.high);
  maskScale = std::clamp(maskScale, kCrtMaskScale.low, kCrtMaskScale.high);
  if (scanlines < 1)
    return beat;
  beat.scanlinePitch = static_cast<double>(panelHeight) / scanlines;
  // Mask type 1 repeats every two mask-scale steps. Example: a 2160 panel with 1000 lines has a
  // pitch of 2.16, and type 1 at scale 3 has a period of 6, so the ratio is 2.78 (not whole) and
  // bands fall about 3.4 px apart.
  beat.maskPeriod = maskType == 1 ? 2 * maskScale : maskScale;
  beat.ratio = beat.maskPeriod / beat.scanlinePitch;
  double n = std::floor(beat.ratio + 0.5);
  // The ratio counts as whole when it is within 0.02 of a positive integer.
  beat.whole = n >= 1 && std::fabs(beat.ratio - n) < 0.02;
  double difference = std::fabs(1.0 / beat.scanlinePitch - 1.0 / beat.maskPeriod);
  beat.bandSpacing = difference > 0 ? 1.0 / difference : 0.0;
  return beat;
}
