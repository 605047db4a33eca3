#pragma once
// The statistics readout: a small panel in the corner of the game picture with the
// renderer, sync mode, rates, cadence, machine figures, frame rate and 1% low, and the
// pacer. Its texts are English and not translated. Main thread only.

#include "Core/Config.h"
#include "Session/SessionOverlay.h"

#include <cstdint>
#include <string>
#include <vector>

class PlatformWindow;

// The machine figures (GuiStatsFigures.cpp), read by the readout.
struct StatsOsdFigures
{
  // CPU
  std::string cpuName;
  uint32_t logicalCount = 0;
  bool hybrid = false;
  uint32_t performanceCount = 0;
  uint32_t efficiencyCount = 0;
  std::vector<int> performanceCpus;
  std::vector<uint32_t> nominalMhz;
  bool clockKnown = false;
  uint32_t averageMhz = 0;
  uint32_t peakMhz = 0;
  uint32_t loadPercent = 0;
  double packageWatts = 0.0;
  bool havePreviousTimes = false;
  uint64_t previousIdle = 0;
  uint64_t previousBusy = 0;
  // GPU
  std::string gpuName;
  bool gpuValid = false;
  uint32_t gpuMhz = 0;
  uint32_t gpuLoad = 0;
  double vramUsedGb = 0.0;
  double vramTotalGb = 0.0;
  double gpuWatts = 0.0;
  // Memory
  double workingSetGb = 0.0;
  bool memoryValid = false;
  // Audio
  bool audioValid = false;
  bool audioMuted = false;
  std::vector<int> bufferedHistory;
  int bufferedMin = 0;
  int bufferedMax = 0;
  int capacityMs = 0;
  int channels = 0;
  unsigned underruns = 0;
  unsigned overruns = 0;
  float peakLeft = 0.0f;
  float peakRight = 0.0f;
  // Display mode
  bool displayKnown = false;
  int displayHz = 0;
  int displayWidth = 0;
  int displayHeight = 0;
};
StatsOsdFigures& StatsOsdFiguresState();

// Readout state and its session inputs.
void StatsOsdSetVisible(bool visible);
void StatsOsdToggle();
bool StatsOsdTakeVisibilityChanged();
bool StatsOsdIsVisible();
void StatsOsdTick();
void StatsOsdTickAt(uint64_t now);
void StatsOsdSetRenderer(int kind);
void StatsOsdSetSyncMode(int mode);
void StatsOsdSetEmulatedRate(float hz);
void StatsOsdSetPaceInfo(const StatsOsdPaceInfo& info);
void StatsOsdSetRenderInfo(const StatsOsdRenderInfo& info);
bool StatsOsdCadenceIsUneven();
int StatsOsdPanelRefreshHz();
double StatsOsdFramesPerSecond();
double StatsOsdOnePercentLow();
void StatsOsdDraw(const Util::Config::Node& settings);

// The figures (GuiStatsFigures.cpp).
void StatsOsdRefreshCounters();
void StatsOsdSetWindow(PlatformWindow* window);
void StatsOsdSetGpuName(const char* name);
void StatsOsdShutdown();

// The pure rules, for tests.
enum class StatsCadence
{
  Unknown,
  Even,
  Uneven
};
StatsCadence StatsOsdCadence(int syncMode, bool displayKnown, double displayHz, double rate, double& ratio);
// n and n x rate when n = round(display / rate) is above 1.
bool StatsOsdEvenRateHint(double displayHz, double rate, int& n, double& hintHz);
// The 1% low of a set of frame times in milliseconds: 0 with fewer than 60.
double StatsOsdOnePercentLowOf(std::vector<double> samples);
std::string StatsOsdFormatGigabytes(double gigabytes);
// The style number from the settings key (an integer, a text, or a float truncated; 0..3).
int StatsOsdStyleIndex(const Util::Config::Node& settings);
