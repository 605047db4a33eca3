/*
 * Keeps one main-thread state record for the statistics panel: frame timing fed by StatsOsdTickAt,
 * session inputs stored by the setters, and the visibility flags. Each tick adds the last frame
 * interval to a 600-slot ring, recomputes frames per second and the 1% low once a counting window
 * has lasted a second, and, while visible, asks StatsOsdRefreshCounters for new machine figures at
 * most every half second. StatsOsdDraw reads this state together with StatsOsdFiguresState() to
 * lay out the rows in one of four styles, and logs a description once per showing. The cadence,
 * even-rate hint, 1% low and style-index rules are free functions so that tests can call them
 * alone.
 */
#include "GUI/GuiStatsReadout.h"

#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
  constexpr double kArcadeHz = 57.5241584777832;
  // The ring holds the last 600 frame intervals; at 60 frames a second that is ten seconds of
  // history for the 1% low.
  constexpr int kRingSize = 600;

  // The single readout record; the timing fields are reset by ClearTiming, while the session
  // inputs at the end keep whatever the setters last stored.
  struct ReadoutState
  {
    bool visible = false;
    bool visibilityChanged = false;
    bool loggedThisShow = false;
    // Frame intervals in milliseconds; index is the next slot to write and count how many slots
    // hold data, capped at kRingSize.
    double ring[kRingSize] = {};
    int index = 0;
    int count = 0;
    // previousTick means something only while havePrevious is set, so the first tick after a clear
    // records no interval.
    uint64_t previousTick = 0;
    bool havePrevious = false;
    // The frame-rate counting window: windowFrames ticks since windowStart, closed once at least a
    // second has passed.
    uint64_t windowStart = 0;
    bool windowStarted = false;
    uint32_t windowFrames = 0;
    double framesPerSecond = 0.0;
    double onePercentLow = 0.0;
    // Time of the last StatsOsdRefreshCounters call; refreshed false makes the next visible tick
    // call it at once.
    uint64_t lastRefresh = 0;
    bool refreshed = false;

    // Session inputs from the StatsOsdSet functions, read only by drawing, logging and the cadence
    // query.
    int renderer = 0;
    int syncMode = 0;
    float emulatedRate = 0.0f;
    StatsOsdPaceInfo pace;
    StatsOsdRenderInfo render;
  };

  // A function-local static, built on first use; nothing here locks.
  ReadoutState& Readout()
  {
    static ReadoutState state;
    return state;
  }

  // Clears the ring and the counting window but keeps framesPerSecond and onePercentLow. Old ring
  // values stay in memory but are never read, because reads cover only the first count slots and
  // writing starts again at slot 0.
  void ClearTiming(ReadoutState& s)
  {
    s.index = s.count = 0;
    s.havePrevious = false;
    s.previousTick = 0;
    s.windowStarted = false;
    s.windowFrames = 0;
  }

  struct Style
  {
    ImVec4 label, value, good, warning, bad, background;
    float rounding;
    bool shadow;
  };
  // The four styles picked by StatsOsdStyleIndex; the last has a transparent background, no
  // rounding and drawn text shadows instead.
  const Style kStyles[4] = {
    {{0.337f, 0.714f, 0.761f, 1}, {1, 0.62f, 0.231f, 1}, {0.549f, 0.914f, 0.604f, 1}, {0.988f, 0.769f, 0.098f, 1},
     {1, 0.42f, 0.42f, 1}, {0.07f, 0.078f, 0.094f, 0.72f}, 6.0f, false},
    {{0.671f, 0.698f, 0.749f, 1}, {0.898f, 0.753f, 0.482f, 1}, {0.306f, 0.788f, 0.69f, 1}, {0.988f, 0.769f, 0.098f, 1},
     {1, 0.42f, 0.42f, 1}, {0.07f, 0.078f, 0.094f, 0.72f}, 6.0f, false},
    {{0.96f, 0.965f, 0.98f, 1}, {1, 0.75f, 0.25f, 1}, {0.6f, 1, 0.65f, 1}, {1, 0.82f, 0.2f, 1}, {1, 0.4f, 0.4f, 1},
     {0.02f, 0.025f, 0.03f, 0.86f}, 8.0f, false},
    {{0.337f, 0.714f, 0.761f, 1}, {1, 0.62f, 0.231f, 1}, {0.549f, 0.914f, 0.604f, 1}, {0.988f, 0.769f, 0.098f, 1},
     {1, 0.42f, 0.42f, 1}, {0.07f, 0.078f, 0.094f, 0}, 0.0f, true},
  };

  // For shadowed styles the same text is first drawn in dark colour one pixel down and right
  // through the draw list. This leaves the cursor where it is, so only TextColored advances the
  // layout.
  void Item(const Style& style, const ImVec4& colour, const std::string& text)
  {
    if (style.shadow)
    {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 1.0f, at.y + 1.0f), ImGui::GetColorU32(ImVec4(0, 0, 0, 0.86f)),
                                          text.c_str());
    }
    ImGui::TextColored(colour, "%s", text.c_str());
  }

  // A label in the style's label colour followed on the same line by a value in the given colour.
  void Row(const Style& style, const char* label, const ImVec4& colour, const std::string& value)
  {
    Item(style, style.label, label);
    ImGui::SameLine();
    Item(style, colour, value);
  }

  // Modes 1 to 3 have their own wording; every other number, 0 included, reads as windowed.
  const char* SyncText(int mode)
  {
    switch (mode)
    {
      case 1: return "borderless (panel keeps its own rate)";
      case 2: return "exclusive VRR (preconditions met)";
      case 3: return "exclusive fixed rate";
      default: return "windowed";
    }
  }

  // A value of zero or below means no figure yet and keeps the plain value colour. Otherwise 57
  // and above is good, 50 up to 57 is a warning and lower is bad; for example, 55 fps is shown as
  // a warning.
  const ImVec4& RateColour(const Style& style, double value)
  {
    if (value <= 0.0)
      return style.value;
    return value >= 57.0 ? style.good : value >= 50.0 ? style.warning : style.bad;
  }

  // A peak of 1.0 becomes 100; the result is capped at 999 and rounded half up, so 0.734 gives
  // 73.4 + 0.5, which becomes 73.
  unsigned PeakPercent(float peak)
  {
    const double percent = std::min(999.0, static_cast<double>(peak) * 100.0);
    return static_cast<unsigned>(percent + 0.5);
  }
}

// Sets visibility without raising visibilityChanged, unlike StatsOsdToggle, and keeps the last
// frame rate and 1% low. Clearing loggedThisShow makes the next draw log again.
void StatsOsdSetVisible(bool visible)
{
  ReadoutState& s = Readout();
  s.visible = visible;
  ClearTiming(s);
  s.loggedThisShow = false;
  s.visibilityChanged = false;
}

// Zeroes the shown figures so the panel reads 0 until a new window closes. Clearing refreshed
// makes the next visible tick read the counters at once, and visibilityChanged is raised for
// StatsOsdTakeVisibilityChanged.
void StatsOsdToggle()
{
  ReadoutState& s = Readout();
  s.visible = !s.visible;
  ClearTiming(s);
  s.framesPerSecond = s.onePercentLow = 0.0;
  s.refreshed = false;
  s.loggedThisShow = false;
  s.visibilityChanged = true;
}

// Reads and clears the flag, so each toggle is reported to one caller only once.
bool StatsOsdTakeVisibilityChanged()
{
  ReadoutState& s = Readout();
  const bool changed = s.visibilityChanged;
  s.visibilityChanged = false;
  return changed;
}

bool StatsOsdIsVisible() { return Readout().visible; }
void StatsOsdSetRenderer(int kind) { Readout().renderer = kind; }
void StatsOsdSetSyncMode(int mode) { Readout().syncMode = mode; }
void StatsOsdSetEmulatedRate(float hz) { Readout().emulatedRate = hz; }
void StatsOsdSetPaceInfo(const StatsOsdPaceInfo& info) { Readout().pace = info; }
void StatsOsdSetRenderInfo(const StatsOsdRenderInfo& info) { Readout().render = info; }
double StatsOsdFramesPerSecond() { return Readout().framesPerSecond; }

// Takes the samples by value, so sorting leaves the ring alone. After an ascending sort, the entry
// at 99% of the count marks the slowest 1% and is turned into frames per second. For example, with
// 600 samples the index is min(599, 594) = 594, and a 20 ms frame there gives 50. With exactly 60
// samples the index is 59, the slowest frame.
double StatsOsdOnePercentLowOf(std::vector<double> samples)
{
  if (samples.size() < 60)
    return 0.0;
  std::sort(samples.begin(), samples.end());
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(static_cast<double>(samples.size()) * 0.99));
  const double frame = samples[index];
  return frame > 0.0 ? 1000.0 / frame : 0.0;
}

// Copies only the filled slots, which cover the whole ring once it has wrapped.
double StatsOsdOnePercentLow()
{
  const ReadoutState& s = Readout();
  return StatsOsdOnePercentLowOf(std::vector<double>(s.ring, s.ring + s.count));
}

// StatsOsdTickAt takes the time in nanoseconds, so tests can feed their own times through it.
void StatsOsdTick()
{
  StatsOsdTickAt(PlatformTicksNs());
}

void StatsOsdTickAt(uint64_t now)
{
  ReadoutState& s = Readout();
  if (s.havePrevious)
  {
    // Nanoseconds divided by 1e6 give milliseconds; once the ring is full, the oldest slot is
    // overwritten.
    s.ring[s.index] = static_cast<double>(now - s.previousTick) / 1e6;
    s.index = (s.index + 1) % kRingSize;
    s.count = std::min(s.count + 1, kRingSize);
  }
  s.previousTick = now;
  s.havePrevious = true;
  // The first tick after a clear opens the window and counts as its first frame.
  if (!s.windowStarted)
  {
    s.windowStarted = true;
    s.windowStart = now;
    s.windowFrames = 0;
  }
  ++s.windowFrames;
  const double elapsedMs = static_cast<double>(now - s.windowStart) / 1e6;
  // After a window closes, the count starts from 0 again. For example, 60 ticks 16.7 ms apart
  // reach 1002 ms and give 60 × 1000 / 1002 ≈ 59.9.
  if (elapsedMs >= 1000.0)
  {
    s.framesPerSecond = s.windowFrames * 1000.0 / elapsedMs;
    // The 1% low is recomputed from the ring at the same once-a-second pace.
    s.onePercentLow = StatsOsdOnePercentLow();
    s.windowStart = now;
    s.windowFrames = 0;
  }
  if (s.visible)
  {
    // While visible, the counters are read on the first tick and then at most every 0.5 s. Hiding
    // the panel clears refreshed, so showing it again refreshes straight away.
    if (!s.refreshed || now - s.lastRefresh >= 500'000'000ull)
    {
      s.refreshed = true;
      s.lastRefresh = now;
      StatsOsdRefreshCounters();
    }
  }
  else
    s.refreshed = false;
}

// Only borderless (1) and exclusive VRR (2) with a known panel rate and a positive emulated rate
// are judged; other cases return Unknown with ratio 0. Cadence is even when display/rate lies
// within 1% of a whole number n of at least 1. A 120 Hz panel at 60 gives 2.0, which is even; 144
// at 57.5241 gives about 2.503, and n = 3 is 0.497 away, so it is uneven. A ratio below 1 is
// always uneven.
StatsCadence StatsOsdCadence(int syncMode, bool displayKnown, double displayHz, double rate, double& ratio)
{
  ratio = 0.0;
  if ((syncMode != 1 && syncMode != 2) || !displayKnown || displayHz <= 0.0 || rate <= 0.0)
    return StatsCadence::Unknown;
  ratio = displayHz / rate;
  if (ratio < 1.0)
    return StatsCadence::Uneven;
  const double n = std::floor(ratio + 0.5);
  return n >= 1.0 && std::fabs(ratio - n) <= 0.01 * n ? StatsCadence::Even : StatsCadence::Uneven;
}

bool StatsOsdEvenRateHint(double displayHz, double rate, int& n, double& hintHz)
{
  n = rate > 0.0 ? static_cast<int>(std::floor(displayHz / rate + 0.5)) : 0;
  hintHz = n * rate;
  return n > 1;
}

// Exclusive VRR and exclusive fixed rate both answer false here, even though StatsOsdCadence would
// judge mode 2.
bool StatsOsdCadenceIsUneven()
{
  const ReadoutState& s = Readout();
  if (s.syncMode == 2 || s.syncMode == 3)
    return false;
  const StatsOsdFigures& f = StatsOsdFiguresState();
  double ratio = 0.0;
  return StatsOsdCadence(s.syncMode, f.displayKnown, f.displayHz, s.emulatedRate, ratio) == StatsCadence::Uneven;
}

// Gives 0 while the display mode is unknown.
int StatsOsdPanelRefreshHz()
{
  const StatsOsdFigures& f = StatsOsdFiguresState();
  return f.displayKnown ? f.displayHz : 0;
}

// Below 1 GB the figure is shown in MB at 1024 per GB, so 0.5 gives "512 MB"; from 1 GB up it is
// one decimal in GB, as in "2.5 GB".
std::string StatsOsdFormatGigabytes(double gigabytes)
{
  return gigabytes < 1.0 ? Util::FormatText("%.0f MB", gigabytes * 1024.0) : Util::FormatText("%.1f GB", gigabytes);
}

// A float is truncated, a text goes through atoi (non-numeric text gives 0), and anything else is
// read as int. A result outside 0..3 falls back to 0, so 2.9 gives 2 and "7" gives 0.
int StatsOsdStyleIndex(const Util::Config::Node& settings)
{
  const Util::Config::Node* node = settings.Find("StatsOsdStyle");
  int index = 0;
  if (node && node->HasValue())
  {
    const auto& value = node->GetValue();
    if (value->Is<float>())
      index = static_cast<int>(value->Value<float>());
    else if (value->Is<std::string>())
      index = std::atoi(value->Value<std::string>().c_str());
    else
      index = node->ReadAs<int>();
  }
  return index >= 0 && index <= 3 ? index : 0;
}

namespace
{
  // The indent is taken after SameLine, so the figures line starts under the CPU name. An empty
  // name is replaced by NewLine so that the figures still go on the next line. The four formats
  // depend on whether the clock is known and whether the CPU is hybrid.
  void DrawCpuRow(const Style& style, const StatsOsdFigures& f)
  {
    Item(style, style.label, "CPU");
    ImGui::SameLine();
    const float indent = ImGui::GetCursorPosX();
    if (!f.cpuName.empty())
      Item(style, style.value, f.cpuName);
    else
      ImGui::NewLine();
    char text[192];
    if (f.clockKnown)
    {
      if (f.hybrid)
        std::snprintf(text, sizeof(text), "P %u MHz  peak %u  %uP+%uE threads  %u%%", f.averageMhz, f.peakMhz,
                      f.performanceCount, f.efficiencyCount, f.loadPercent);
      else
        std::snprintf(text, sizeof(text), "%u MHz  peak %u  %u threads  %u%%", f.averageMhz, f.peakMhz, f.performanceCount,
                      f.loadPercent);
    }
    else if (f.hybrid)
      std::snprintf(text, sizeof(text), "-  %uP+%uE threads  %u%%", f.performanceCount, f.efficiencyCount, f.loadPercent);
    else
      std::snprintf(text, sizeof(text), "-  %u threads  %u%%", f.logicalCount, f.loadPercent);
    std::string figures = text;
    if (f.packageWatts > 0.0)
      figures += Util::FormatText("  %.1f W", f.packageWatts);
    // The watts suffix can take the text past the 191 characters that snprintf allows, so it is
    // cut to the same length.
    if (figures.size() > 191)
      figures.resize(191);
    ImGui::SetCursorPosX(indent);
    Item(style, style.value, figures);
  }

  // The same two-line layout as the CPU row; the clock is left out when zero, and VRAM is shown
  // only when a total is known.
  void DrawGpuRow(const Style& style, const StatsOsdFigures& f)
  {
    Item(style, style.label, "GPU");
    ImGui::SameLine();
    const float indent = ImGui::GetCursorPosX();
    Item(style, style.value, f.gpuName);
    std::string figures;
    if (f.gpuMhz)
      figures += Util::FormatText("%u MHz  ", f.gpuMhz);
    figures += Util::FormatText("%u%%", f.gpuLoad);
    if (f.vramTotalGb > 0.0)
      figures += "  VRAM " + StatsOsdFormatGigabytes(f.vramUsedGb) + " / " + StatsOsdFormatGigabytes(f.vramTotalGb);
    if (f.gpuWatts > 0.0)
      figures += Util::FormatText("  %.1f W", f.gpuWatts);
    ImGui::SetCursorPosX(indent);
    Item(style, style.value, figures);
  }

  // Draws nothing unless the pacer info is valid with a positive present rate. The VRR-multiple
  // branch shows the lock against the panel rate, or the target rate when the panel rate is
  // unknown, and then Sim, Phase and an optional Sub row. Otherwise it shows Pace and Interp.
  void DrawPacerRows(const Style& style, const StatsOsdPaceInfo& p)
  {
    if (!p.valid || p.presentHz <= 0.0)
      return;
    const char* mode = p.modeName ? p.modeName : "";
    if (p.vrrMultiple)
    {
      Row(style, "Pacer", style.good,
          Util::FormatText("%s  %.1f / %.0f Hz  locked", mode, p.presentHz, p.panelHz > 0.0 ? p.panelHz : p.targetHz));
      Row(style, "Sim", style.value, Util::FormatText("%.2f Hz  a %.3f", p.logicHz, p.alpha));
      char phase[128];
      // The slot is shown one-based, as in "1/3".
      int written = std::snprintf(phase, sizeof(phase), "%d/%d  ", p.lastSlot + 1, p.slotCount);
      // At most eight weights; the loop stops once eight or fewer bytes remain after the text
      // already written.
      for (int i = 0; i < std::min(p.slotCount, 8) && written + 8 < static_cast<int>(sizeof(phase)); ++i)
        written += std::snprintf(phase + written, sizeof(phase) - size_t(written), "%s%.2f", i ? " " : "",
                                 static_cast<double>(p.slotWeights[i]));
      Row(style, "Phase", style.value, phase);
      if (p.subFrameRenderMs > 0.0)
        Row(style, "Sub", style.value, Util::FormatText("%.2f ms", p.subFrameRenderMs));
      return;
    }
    Row(style, "Pace", style.value,
        Util::FormatText("%.2f / %.1f Hz  %.2fx  a %.2f", p.logicHz, p.presentHz, p.presentsPerLogicFrame, p.alpha));
    if (p.interpolationActive)
      Row(style, "Interp", style.good, Util::FormatText("on  cuts %u", p.cuts));
    else
      Row(style, "Interp", style.value, Util::FormatText("off  cuts %u", p.cuts));
  }

  // The panel position logged is WorkPos plus 12 on each axis, the same offset StatsOsdDraw uses.
  // An Unknown cadence writes no cadence line. The even-rate hint is offered only outside
  // exclusive VRR.
  void LogShowing(const ReadoutState& s, const StatsOsdFigures& f, const ImVec2& size)
  {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const char* sync = SyncText(s.syncMode);
    LogInfo("Stats OSD: viewport %.0fx%.0f at (%.0f,%.0f) -> panel %.0fx%.0f at (%.0f,%.0f); sync %s, rate %.4f Hz "
            "(arcade %.4f), panel mode %dx%d@%d Hz.",
            double(viewport->WorkSize.x), double(viewport->WorkSize.y), double(viewport->WorkPos.x),
            double(viewport->WorkPos.y), double(size.x), double(size.y), double(viewport->WorkPos.x + 12.0f),
            double(viewport->WorkPos.y + 12.0f), sync, double(s.emulatedRate), kArcadeHz, f.displayWidth, f.displayHeight,
            f.displayHz);
    const StatsOsdRenderInfo& r = s.render;
    if (r.renderWidth)
    {
      const bool scaled = r.outputWidth && (r.outputWidth != r.renderWidth || r.outputHeight != r.renderHeight);
      LogInfo("Stats OSD: render %ux%u, anti-aliasing %s %dx%s%ux%u.", r.renderWidth, r.renderHeight,
              r.antiAliasing == 1 ? "SSAA" : r.antiAliasing == 2 ? "MSAA" : "none", r.factor,
              scaled ? ", scaled to " : " at ", r.outputWidth, r.outputHeight);
    }
    LogInfo("Stats OSD: CPU %s - %u performance + %u efficiency logical processors of %u total; load and clock%s "
            "measured over the performance ones.",
            f.hybrid ? "is hybrid" : "is homogeneous", f.hybrid ? f.performanceCount : f.logicalCount,
            f.hybrid ? f.efficiencyCount : 0u, f.logicalCount, f.hybrid ? "" : " not");
    double ratio = 0.0;
    const StatsCadence cadence = StatsOsdCadence(s.syncMode, f.displayKnown, f.displayHz, s.emulatedRate, ratio);
    int n = 0;
    double hint = 0.0;
    if (cadence == StatsCadence::Even)
      LogInfo("Stats OSD: cadence even (%s) - %.4f panel scans per frame.",
              s.syncMode == 2 ? "exclusive VRR, holds either way" : "borderless, panel at own rate", ratio);
    else if (cadence == StatsCadence::Uneven && s.syncMode != 2 && StatsOsdEvenRateHint(f.displayHz, s.emulatedRate, n, hint))
      LogInfo("Stats OSD: cadence uneven (borderless, panel at own rate) - %.4f panel scans per frame; even at %dx = %.4f Hz.",
              ratio, n, hint);
    else if (cadence == StatsCadence::Uneven)
      LogInfo("Stats OSD: cadence uneven (%s) - %.4f panel scans per frame.",
              s.syncMode == 2 ? "exclusive VRR, only if VRR is not engaging" : "borderless, panel at own rate", ratio);
  }
}

// Returns at once while hidden. The window is placed 12 px inside the work area on every frame.
// The style colours and variables pushed here must be popped after End in reverse order, with the
// shadow style's extra border pushes popped first.
void StatsOsdDraw(const Util::Config::Node& settings)
{
  ReadoutState& s = Readout();
  if (!s.visible)
    return;
  const StatsOsdFigures& f = StatsOsdFiguresState();
  const Style& style = kStyles[StatsOsdStyleIndex(settings)];
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 12.0f, viewport->WorkPos.y + 12.0f), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.background);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.rounding);
  if (style.shadow)
  {
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  }
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##StatsOsd", nullptr, flags))
  {
    static const char* const kRenderers[] = {"Vulkan 3D", "New 3D", "Legacy 3D"};
    // The renderer kind is clamped to 0..2, so an out-of-range number shows the nearest name.
    Row(style, "Renderer", style.value, kRenderers[std::clamp(s.renderer, 0, 2)]);
    Row(style, "Sync", style.value, SyncText(s.syncMode));
    if (s.emulatedRate > 0.0f)
    {
      const double rate = s.emulatedRate;
      Row(style, "Rate", style.value,
          Util::FormatText("%.2f Hz  arcade %.2f  (%+.2f%%)", rate, kArcadeHz, (rate - kArcadeHz) * 100.0 / kArcadeHz));
    }
    if (f.displayKnown)
    {
      Row(style, "Panel", style.value, Util::FormatText("%dx%d  %d Hz mode", f.displayWidth, f.displayHeight, f.displayHz));
      const StatsOsdRenderInfo& r = s.render;
      if (r.renderWidth)
      {
        std::string text = r.antiAliasing == 1   ? Util::FormatText("%ux%u  SSAA %dx", r.renderWidth, r.renderHeight, r.factor)
                           : r.antiAliasing == 2 ? Util::FormatText("%ux%u  MSAA %dx", r.renderWidth, r.renderHeight, r.factor)
                                                 : Util::FormatText("%ux%u  no AA", r.renderWidth, r.renderHeight);
        // The output size is appended only when it is set and differs from the render size.
        if (r.outputWidth && (r.outputWidth != r.renderWidth || r.outputHeight != r.renderHeight))
          text += Util::FormatText("  -> %ux%u", r.outputWidth, r.outputHeight);
        if (text.size() > 159)
          text.resize(159);
        Row(style, "Render", style.value, text);
      }
      double ratio = 0.0;
      const StatsCadence cadence = StatsOsdCadence(s.syncMode, f.displayKnown, f.displayHz, s.emulatedRate, ratio);
      // A locked VRR-multiple pacer takes precedence over the computed ratio. An even ratio within
      // 1% of 1 reads 1:1, and other even ratios are rounded. An Unknown cadence shows no row.
      if (s.pace.valid && s.pace.vrrMultiple && s.pace.slotCount > 0)
        Row(style, "Cadence", style.good, Util::FormatText("even (%dx locked)", s.pace.slotCount));
      else if (cadence == StatsCadence::Even)
        Row(style, "Cadence", style.good, std::fabs(ratio - 1.0) <= 0.01 ? std::string("even (1:1)") : Util::FormatText("even (%.0fx)", ratio));
      else if (cadence == StatsCadence::Uneven)
      {
        int n = 0;
        double hint = 0.0;
        if (s.syncMode == 2)
          Row(style, "Cadence", style.warning, Util::FormatText("uneven (%.2fx)  unless VRR is engaging", ratio));
        else if (StatsOsdEvenRateHint(f.displayHz, s.emulatedRate, n, hint))
          Row(style, "Cadence", style.warning, Util::FormatText("uneven (%.2fx)  even at %.2f Hz", ratio, hint));
        else
          Row(style, "Cadence", style.warning, Util::FormatText("uneven (%.2fx)", ratio));
      }
    }
    if (f.logicalCount)
      DrawCpuRow(style, f);
    if (f.gpuValid)
      DrawGpuRow(style, f);
    if (f.memoryValid)
      Row(style, "RAM", style.value, StatsOsdFormatGigabytes(f.workingSetGb));
    if (f.audioValid)
    {
      // A single number is shown when the buffered minimum equals the maximum; otherwise it is
      // shown as a min-max range.
      const std::string range = f.bufferedMin == f.bufferedMax ? Util::FormatText("%u", unsigned(f.bufferedMin))
                                                               : Util::FormatText("%u-%u", unsigned(f.bufferedMin), unsigned(f.bufferedMax));
      Row(style, "Audio", f.audioMuted ? style.warning : style.value,
          Util::FormatText("%s / %u ms  %u ch  L %u%%  R %u%%%s  u%u/o%u", range.c_str(), unsigned(f.capacityMs), unsigned(f.channels),
                 PeakPercent(f.peakLeft), PeakPercent(f.peakRight), f.audioMuted ? "  MUTED" : "", f.underruns, f.overruns));
    }
    Row(style, "FPS", RateColour(style, s.framesPerSecond), Util::FormatText("%.1f", s.framesPerSecond));
    // The frame-time row is shown only with a positive rate, so there is no division by zero.
    if (s.framesPerSecond > 0.0)
      Row(style, "Frame", RateColour(style, s.framesPerSecond), Util::FormatText("%.2f ms", 1000.0 / s.framesPerSecond));
    Row(style, "1% low", RateColour(style, s.onePercentLow), Util::FormatText("%.1f", s.onePercentLow));
    DrawPacerRows(style, s.pace);

    // Logged from inside the window so that GetWindowSize refers to this panel; the flag is reset
    // on each show.
    if (!s.loggedThisShow)
    {
      s.loggedThisShow = true;
      LogShowing(s, f, ImGui::GetWindowSize());
    }
    ImGui::Separator();
    const ImVec4 muted(style.label.x, style.label.y, style.label.z, 0.6f);
    Item(style, muted, "Kestrel - Vozar 3 arcade emulator");
    Item(style, muted, "Statistics: ` toggles this panel");
  }
  // End is called whether or not Begin returned true.
  ImGui::End();
  if (style.shadow)
  {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}
