#pragma once
// Which presentation cadence a session uses: the pacing settings read from the live
// settings tree, fitted to what the panel can carry, with the notices when a choice
// falls back. The display queries come in as functions so that the choice can be made
// (and tested) without a platform layer.

#include "Session/FramePacer.h"

namespace Util { namespace Config { class Node; } }

// RefreshRateMode (1 when absent); values outside 0..6 read as auto.
PaceMode GetPaceMode(const Util::Config::Node& config);
// MotionInterpolation (true when absent) and not LowLatency (false when absent).
bool IsMotionInterpolationEnabled(const Util::Config::Node& config);
// PaceAssumePanelHz when above 1, else the display's current rate when above 1, else 0.
double GetPanelRefreshRate(const Util::Config::Node& config, double currentDisplayHz);

// Whether a panel can carry a VRR multiple: 98 % of its rate at least N x the logic rate;
// 2x also needs a panel of 120 Hz or more.
bool VrrMultipleFits(PaceMode mode, double panelHz);
// The requested multiple when it fits, else the largest smaller multiple that does, else vrr-1x.
PaceMode FitPaceModeToPanel(PaceMode requested, double panelHz);
// Logs a fallback once per (requested, chosen) pair in a row.
void ReportPaceFallback(PaceMode requested, PaceMode chosen, double panelHz);

// Auto becomes the arcade presentation on a panel within 0.5 % of the logic rate, or,
// when no mode was chosen explicitly, on a display that offers a 57/58 Hz mode (asked
// once per display through offersArcadeMode).
PaceMode DetectArcadeRatePanel(const Util::Config::Node& config, double panelHz, bool refreshRateModeExplicit,
                               int configuredDisplay, bool (*offersArcadeMode)(int displayIndex));

// FixedRefreshRate (120 when absent, below 2 -> 60), limited to the fastest rate the display
// offers (asked once per display through highestRate, 0 when unknown) by the ladder
// 60, 75, 90, 120, 144, 165, 240, 480.
double GetFixedRefreshRate(const Util::Config::Node& config, int configuredDisplay, int (*highestRate)(int displayIndex));

// Forgets the process-wide memories (once-notices, display caches, last reported pairs).
void ResetPaceChoiceMemory();
