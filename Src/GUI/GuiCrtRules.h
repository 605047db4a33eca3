#pragma once
// The recommended CRT presets (scanline counts that line up with the phosphor mask on the
// panel) and the beat analysis of the chosen scanline and mask periods.

#include "Core/Config.h"

// The limits the CRT keys are declared with. The sliders offer them, and every computation
// reads the keys through them, so that no value from a file or a script reaches the
// arithmetic outside them.
struct CrtKeyLimits
{
  const char* key;
  int fallback;
  int low;
  int high;
};
inline constexpr CrtKeyLimits kCrtScanlines{"PostScanlines", 0, 0, 1024};
inline constexpr CrtKeyLimits kCrtMaskScale{"PostMaskScale", 2, 1, 8};
// The key's value (its fallback when it has none) within its limits.
int ReadCrtValue(const Util::Config::Node& tree, const CrtKeyLimits& limits);
// How many of the scanlines (0 for the board's 384) an integer-scaled picture scaledHeight
// rows tall shows on a display displayHeight rows tall.
int VisibleCrtScanlines(int scanlines, int scaledHeight, int displayHeight);

struct CrtPreset
{
  const char* name;
  int divisor;
  int maskScale;
  int scanlineIntensity;
  int maskIntensity;
  int gain;
};

inline constexpr int kCrtPresetCount = 4;
const CrtPreset& CrtPresetRow(int index);
// The scanline count preset index (0..3) gives on a panel H pixels tall.
int CrtPresetScanlines(int index, int panelHeight);
// The index 0..3 of the preset the tree's values equal, or -1.
int MatchCrtPreset(const Util::Config::Node& tree, int panelHeight);
// Stores everything preset index (0..3) sets.
void ApplyCrtPreset(Util::Config::Node& tree, int index, int panelHeight);

struct CrtBeat
{
  double scanlinePitch = 0;
  int maskPeriod = 0;
  double ratio = 0;
  bool whole = false;
  double bandSpacing = 0;
};
// Scanlines and mask scale are taken within their limits.
CrtBeat AnalyseCrtBeat(int panelHeight, int scanlines, int maskType, int maskScale);
