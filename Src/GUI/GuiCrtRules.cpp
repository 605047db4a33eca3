#include "GUI/GuiCrtRules.h"

#include <algorithm>
#include <cmath>

namespace
{
  const CrtPreset kPresets[kCrtPresetCount] = {
    {"精细 - 现代 CRT（BVM 观感）", 3, 3, 70, 35, 167},
    {"精细 - 较粗的遮罩", 3, 6, 70, 45, 182},
    {"街机原版 - 最接近的扫描线间距", 6, 3, 70, 35, 167},
    {"街机原版 - 粗遮罩", 6, 6, 70, 50, 191},
  };
}

const CrtPreset& CrtPresetRow(int index)
{
  return kPresets[std::clamp(index, 0, kCrtPresetCount - 1)];
}

int CrtPresetScanlines(int index, int panelHeight)
{
  const CrtPreset& row = CrtPresetRow(index);
  int pitch = row.maskScale;
  return std::max(1, panelHeight / (2 * pitch)) * std::max(1, (2 * pitch) / row.divisor);
}

int MatchCrtPreset(const Util::Config::Node& tree, int panelHeight)
{
  int maskType = tree["PostMaskType"].ReadAsOr<int>(1);
  int scanlines = tree["PostScanlines"].ReadAsOr<int>(0);
  int strength = tree["PostScanlineIntensity"].ReadAsOr<int>(60);
  int pitch = tree["PostMaskScale"].ReadAsOr<int>(2);
  int mask = tree["PostMaskIntensity"].ReadAsOr<int>(50);
  int gain = tree["PostGain"].ReadAsOr<int>(190);
  if (maskType != 1)
    return -1;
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
  if (scanlines < 1)
    return beat;
  beat.scanlinePitch = static_cast<double>(panelHeight) / scanlines;
  beat.maskPeriod = maskType == 1 ? 2 * maskScale : maskScale;
  beat.ratio = beat.maskPeriod / beat.scanlinePitch;
  double n = std::floor(beat.ratio + 0.5);
  beat.whole = n >= 1 && std::fabs(beat.ratio - n) < 0.02;
  double difference = std::fabs(1.0 / beat.scanlinePitch - 1.0 / beat.maskPeriod);
  beat.bandSpacing = difference > 0 ? 1.0 / difference : 0.0;
  return beat;
}
