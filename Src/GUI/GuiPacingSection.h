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
// Once after the settings window opens: a stored fixed rate the display cannot carry is
// snapped in both trees.
void GuiApplyFixedRefreshRate(Util::Config::Node& edited, Util::Config::Node& saved, PlatformWindow* window);
// The highest rounded rate of the display's full-screen modes, else its desktop rate, else 0.
int HighestRefreshRate(uint32_t displayId);
// Evaluated on the first call, then every 121st call or when the configured display changes.
const ArcadeDisplayProbe& ProbeArcadeDisplayMode(const Util::Config::Node& config);
