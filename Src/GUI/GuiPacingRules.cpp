/*
 * Holds the pure rules of the pacing page: snapping a fixed rate to a display's highest rate,
 * deciding whether a VRR multiple of the arcade rate fits the desktop rate, the rate each refresh
 * mode presents at, and mapping the three-way full-screen choice to its two config keys.
 */
#include "GUI/GuiPacingRules.h"

// Keeps the last listed rate that does not exceed the display's highest. Requested 144 with a
// highest of 100 walks the list and gives 90; a highest of 50 leaves the first entry, 60.
int SnapFixedRefreshRate(int requested, int highest)
{
  if (highest <= 0 || highest >= requested)
    return requested;
  int snapped = kFixedPresentRates.front();
  for (int rate : kFixedPresentRates)
    if (rate <= highest)
      snapped = rate;
  return snapped;
}

bool VrrMultipleAvailable(int multiple, double desktopHz)
{
  if (desktopHz <= 1.0)
    return false;
  if (multiple == 2 && desktopHz < 120.0)
    return false;
  // A 2% margin applies: 3x needs desktopHz × 0.98 ≥ 172.57, so 180 Hz passes (176.4).
  return desktopHz * 0.98 >= multiple * kArcadeRateHz;
}

double PresentRateForMode(const Util::Config::Node& config, double desktopHz)
{
  int mode = config["RefreshRateMode"].ReadAsOr<int>(1);
  switch (mode)
  {
  case 0: return kArcadeRateHz;
  case 2: return config["FixedRefreshRate"].ReadAsOr<int>(120);
  case 3: return 2 * kArcadeRateHz;
  case 4: return 3 * kArcadeRateHz;
  case 5: return 4 * kArcadeRateHz;
  case 6: return 8 * kArcadeRateHz;
  default: return desktopHz > 1.0 ? desktopHz : 60.0;
  }
}

int ExclusiveFullscreenChoice(const Util::Config::Node& config)
{
  if (config["ExclusiveRefreshRate"].ReadAsOr<float>(0.0f) > 0.0f)
    return 2;
  return config["ExclusiveFullscreen"].ReadAsOr<bool>(false) ? 1 : 0;
}

void GuiExclusiveFullscreenRow(Util::Config::Node& config, int choice)
{
  config.StoreAt<bool>("ExclusiveFullscreen", choice != 0);
  // Choice 2 stores the arcade rate as ExclusiveRefreshRate, which ExclusiveFullscreenChoice reads
  // back as 2. Any other choice stores 0, so ExclusiveFullscreen alone decides between 1 and 0.
  config.StoreAt<float>("ExclusiveRefreshRate", choice == 2 ? 57.5242f : 0.0f);
}
