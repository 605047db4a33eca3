#pragma once
// The presentation pacing section of the Video page and the display questions behind it:
// the highest refresh rate of a display, the start-up correction of a stored fixed rate,
// and the cached probe for an exclusive mode at the arcade rate that the Common page reads.

#include "Core/Config.h"
#include "Session/Displays.h"

#include <cstdint>
#include <vector>

class PlatformWindow;

struct ArcadeDisplayProbe
{
  bool hasExclusiveArcadeMode = false;
  bool vrrRangeIncludesArcadeRate = false;
  std::vector<MonitorVrrRange> ranges;
  bool rangesLoaded = false;
};

// window may be null (display 0 is measured then).
void GuiPacingSection(Util::Config::Node& tree, PlatformWindow* window);
// True when the user picked a rate this frame; the pick also sets *changed.
bool GuiFixedRateCombo(Util::Config::Node& tree, int highest, bool* changed);
// Whenever the settings window builds its trees from the settings file: a stored fixed rate
// the window's display cannot carry is snapped in both trees (logged when log is set).
void GuiApplyFixedRefreshRate(Util::Config::Node& edited, Util::Config::Node& saved, PlatformWindow* window,
                              bool log = true);
// The highest rounded rate of the display's full-screen modes, else its desktop rate, else 0.
int HighestRefreshRate(uint32_t displayId);
// Tests stand in for the displays' modes: the highest rate of a display (null: the platform's).
using HighestRefreshRateProbe = int (*)(uint32_t displayId);
void SetHighestRefreshRateProbeForTesting(HighestRefreshRateProbe probe);
// Evaluated on the first call, then every 121st call or when the configured display changes.
const ArcadeDisplayProbe& ProbeArcadeDisplayMode(const Util::Config::Node& config);
