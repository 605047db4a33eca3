/*
 * Chooses the presentation mode and rate from the settings and the display. Reading the mode, the
 * panel rate and the VRR fit is pure computation. The arcade-panel detection, the fixed-rate cap
 * and the fallback report share one mutex-guarded memory. That memory keeps each notice to one log
 * line and caches display probes by display index until ResetPaceChoiceMemory. The display-probing
 * callbacks are called with the mutex released.
 */
#include "Session/PaceChoice.h"

#include "Core/Config.h"
#include "Core/Logger.h"

#include <cmath>
#include <mutex>

namespace
{
  // A display index of -1 means none has been probed or rated yet. The stored last pairs suppress
  // repeating the same log line.
  struct PaceChoiceMemory
  {
    bool arcadePanelNoticed = false;
    bool arcadeModeNoticed = false;
    int probedDisplay = -1;
    bool probedOffersArcade = false;
    bool fallbackReported = false;
    PaceMode lastRequested = 0, lastChosen = 0;
    int ratedDisplay = -1;
    int highestRate = 0;
    bool fixedReported = false;
    int lastFixedRequest = 0, lastFixedReplacement = 0;
  };

  PaceChoiceMemory& Memory()
  {
    static PaceChoiceMemory memory;
    return memory;
  }

  std::mutex& MemoryMutex()
  {
    static std::mutex mutex;
    return mutex;
  }
}

// Clears the notices and the cached probes, so the next calls probe and log afresh.
void ResetPaceChoiceMemory()
{
  std::lock_guard<std::mutex> lock(MemoryMutex());
  Memory() = PaceChoiceMemory();
}

// A missing key, or any number outside the listed modes, reads as kPaceAuto.
PaceMode GetPaceMode(const Util::Config::Node& config)
{
  const int mode = config["RefreshRateMode"].ReadAsOr<int>(kPaceAuto);
  switch (mode)
  {
  case kPaceVrr1x:
  case kPaceFixed:
  case kPaceVrr2x:
  case kPaceVrr3x:
  case kPaceVrr4x:
  case kPaceVrr8x:
    return mode;
  default:
    return kPaceAuto;
  }
}

// On by default; LowLatency turns it off whatever MotionInterpolation says.
bool IsMotionInterpolationEnabled(const Util::Config::Node& config)
{
  return config["MotionInterpolation"].ReadAsOr<bool>(true) && !config["LowLatency"].ReadAsOr<bool>(false);
}

// A configured PaceAssumePanelHz above 1 overrides the measured rate. A measured rate of 1 Hz or
// less gives 0, which callers read as unknown.
double GetPanelRefreshRate(const Util::Config::Node& config, double currentDisplayHz)
{
  const double assumed = config["PaceAssumePanelHz"].ReadAsOr<float>(0.0f);
  if (assumed > 1.0)
    return assumed;
  return currentDisplayHz > 1.0 ? currentDisplayHz : 0.0;
}

// A zero-slot mode, or an unknown panel, never fits. A two-slot mode also needs at least 120 Hz,
// so a 119 Hz panel rejects it outright. Otherwise the panel may fall up to 2% short of slots
// times kLogicHz.
bool VrrMultipleFits(PaceMode mode, double panelHz)
{
  const int slots = PaceModeSlots(mode);
  if (slots == 0 || !(panelHz > 1.0))
    return false;
  if (slots == 2 && panelHz < 120.0)
    return false;
  return panelHz * 0.98 >= slots * kLogicHz;
}

// A zero-slot mode, or one that fits, comes back unchanged. Otherwise the listed candidates are
// tried in order, skipping any with at least as many slots as the request, and the first that fits
// wins. If none fits, the result is kPaceVrr1x.
PaceMode FitPaceModeToPanel(PaceMode requested, double panelHz)
{
  const int requestedSlots = PaceModeSlots(requested);
  if (requestedSlots == 0 || VrrMultipleFits(requested, panelHz))
    return requested;
  for (PaceMode candidate : { kPaceVrr8x, kPaceVrr4x, kPaceVrr3x, kPaceVrr2x })
  {
    if (PaceModeSlots(candidate) >= requestedSlots)
      continue;
    if (VrrMultipleFits(candidate, panelHz))
      return candidate;
  }
  return kPaceVrr1x;
}

// Logs once per distinct requested/chosen pair in a row: a repeated fallback is silent, and a
// different pair logs again.
void ReportPaceFallback(PaceMode requested, PaceMode chosen, double panelHz)
{
  if (chosen == requested)
    return;
  {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    PaceChoiceMemory& memory = Memory();
    if (memory.fallbackReported && memory.lastRequested == requested && memory.lastChosen == chosen)
      return;
    memory.fallbackReported = true;
    memory.lastRequested = requested;
    memory.lastChosen = chosen;
  }
  LogInfo("Pace: %s (%.2f Hz) does not fit this display's %.1f Hz; presentation falls back to %s.",
          PaceModeName(requested), PaceModeSlots(requested) * kLogicHz, panelHz, PaceModeName(chosen));
}

// An explicit mode in the settings wins. In auto, a panel already near kLogicHz selects
// kPaceVrr1x. Otherwise, unless RefreshRateMode was set somewhere or no probe was given, the
// display is asked once per display index whether it offers the arcade mode. A yes also selects
// kPaceVrr1x, and every other case stays kPaceAuto.
PaceMode DetectArcadeRatePanel(const Util::Config::Node& config, double panelHz, bool refreshRateModeExplicit,
                               int configuredDisplay, bool (*offersArcadeMode)(int displayIndex))
{
  const PaceMode mode = GetPaceMode(config);
  if (mode != kPaceAuto)
    return mode;
  if (panelHz > 1.0 && std::fabs(panelHz - kLogicHz) <= 0.28762080073630925)
  {
    bool notice;
    {
      std::lock_guard<std::mutex> lock(MemoryMutex());
      notice = !Memory().arcadePanelNoticed;
      Memory().arcadePanelNoticed = true;
    }
    if (notice)
      LogInfo("Pace: the display is running at %.3f Hz, the arcade rate; using Original presentation.", panelHz);
    return kPaceVrr1x;
  }
  if (refreshRateModeExplicit || !offersArcadeMode)
    return kPaceAuto;

  bool offers;
  bool probe;
  {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    probe = Memory().probedDisplay != configuredDisplay;
    offers = Memory().probedOffersArcade;
  }
  // The probe runs outside the lock, so a slow display query does not hold up other pace calls.
  if (probe)
  {
    offers = offersArcadeMode(configuredDisplay);
    std::lock_guard<std::mutex> lock(MemoryMutex());
    Memory().probedDisplay = configuredDisplay;
    Memory().probedOffersArcade = offers;
  }
  if (!offers)
    return kPaceAuto;
  bool notice;
  {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    notice = !Memory().arcadeModeNoticed;
    Memory().arcadeModeNoticed = true;
  }
  if (notice)
    LogInfo("Pace: the display offers a 57.524 Hz mode and no refresh rate mode was chosen; using Original.");
  return kPaceVrr1x;
}

// Defaults to 120, and a request below 2 is read as 60. The display maximum is measured once per
// display index; a maximum of 0 means unknown and leaves the request as it is. Above a known
// maximum, the request drops to the highest rung not above it: 144 on a 100 Hz display gives 90. A
// maximum below 60 still gives 60.
double GetFixedRefreshRate(const Util::Config::Node& config, int configuredDisplay, int (*highestRate)(int displayIndex))
{
  int requested = config["FixedRefreshRate"].ReadAsOr<int>(120);
  if (requested < 2)
    requested = 60;

  int maximum = 0;
  bool measure = false;
  {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    measure = highestRate && Memory().ratedDisplay != configuredDisplay;
    maximum = Memory().highestRate;
  }
  if (measure)
  {
    maximum = highestRate(configuredDisplay);
    {
      std::lock_guard<std::mutex> lock(MemoryMutex());
      Memory().ratedDisplay = configuredDisplay;
      Memory().highestRate = maximum;
    }
    LogInfo("Pace: display %d reports modes up to %d Hz; fixed-rate choices above that are refused.", configuredDisplay,
            maximum);
  }
  if (maximum > 0 && maximum < requested)
  {
    int replacement = 60;
    for (int rung : { 60, 75, 90, 120, 144, 165, 240, 480 })
      if (rung <= maximum)
        replacement = rung;
    // A 60 Hz request on a display whose maximum is below 60 maps to 60 itself, so nothing is
    // logged.
    if (replacement != requested)
    {
      bool report;
      {
        std::lock_guard<std::mutex> lock(MemoryMutex());
        PaceChoiceMemory& memory = Memory();
        // Reports again only when the request or its replacement differs from the last report.
        report = !(memory.fixedReported && memory.lastFixedRequest == requested && memory.lastFixedReplacement == replacement);
        memory.fixedReported = true;
        memory.lastFixedRequest = requested;
        memory.lastFixedReplacement = replacement;
      }
      if (report)
        LogInfo("Pace: fixed %d Hz is above this display's maximum; using %d Hz instead.", requested, replacement);
    }
    requested = replacement;
  }
  return double(requested);
}
