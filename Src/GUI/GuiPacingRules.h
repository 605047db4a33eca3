#pragma once
// The arithmetic of the pacing section and the full-screen refresh mode: snapping a fixed
// present rate to the display, the VRR multiples a panel can carry, and the present rate a
// refresh mode stands for.

#include "Core/Config.h"

#include <array>

inline constexpr double kArcadeRateHz = 57.52416014726185;
inline constexpr std::array<int, 8> kFixedPresentRates = {60, 75, 90, 120, 144, 165, 240, 480};

// The requested rate when the display carries it (or its highest rate is unknown), else the
// largest listed rate not above the display's highest one (60 for anything below 75).
int SnapFixedRefreshRate(int requested, int highest);
// Whether a panel at desktopHz can carry the multiple m of the arcade rate.
bool VrrMultipleAvailable(int multiple, double desktopHz);
// The present rate of RefreshRateMode as the exclusive VRR hint shows it; desktopHz stands
// for the display's own rate (<= 1 when unknown, which reads as 60).
double PresentRateForMode(const Util::Config::Node& config, double desktopHz);
// 0 borderless, 1 exclusive VRR, 2 exclusive at the arcade rate.
int ExclusiveFullscreenChoice(const Util::Config::Node& config);
void GuiExclusiveFullscreenRow(Util::Config::Node& config, int choice);
