#pragma once
// The recommended CRT presets (scanline counts that line up with the phosphor mask on the
// panel) and the beat analysis of the chosen scanline and mask periods.

#include "Core/Config.h"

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
CrtBeat AnalyseCrtBeat(int panelHeight, int scanlines, int maskType, int maskScale);
