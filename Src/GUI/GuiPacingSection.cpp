/*
 * Draws the pacing page: the mode radios, the fixed-rate combo in fixed mode, the VRR multiple
 * radios, and motion interpolation with its scope. Each choice is written into the config tree,
 * and one summary line is logged in any frame where something changed. Display facts are kept in
 * file-level caches: each display's highest refresh rate is measured again every two seconds, and
 * the arcade-mode probe runs again on every 121st call or when the display changes. A test hook
 * can replace the highest-rate measurement.
 */
#include "GUI/GuiPacingSection.h"

#include "Core/Logger.h"
#include "GUI/GuiPacingRules.h"
#include "GUI/GuiPlayerWord.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
  // Used only for the hint giving presents per logic step.
  constexpr double kLogicRateHz = 57.52416;
  constexpr float kProbeRateHz = 57.5242f;

  // The highest rate of the window's display, measured again every two seconds or when the
  // window moves to another display.
  struct HighestRateCache
  {
    int64_t display = -1;
    int rate = -1;
    double validUntil = 0.0;
  };
  HighestRateCache g_highest;
  // When set, HighestRefreshRate returns this probe's answer instead of querying the platform.
  HighestRefreshRateProbe g_highestProbe = nullptr;

  struct ProbeState
  {
    ArcadeDisplayProbe probe;
    int display = -1;
    int countdown = 0;
  };
  ProbeState g_probe;

  // std::lround rounds halves away from zero: 59.94 gives 60, and 143.5 gives 144.
  int RoundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

  double DesktopRate()
  {
    PlatformDisplayMode mode;
    // Reads display 0's desktop mode. Unknown, or not above 1 Hz, gives 0, which VrrMultiples
    // treats as no rate known.
    return PlatformGetDesktopDisplayMode(0, mode) && mode.refreshHz > 1.0f ? mode.refreshHz : 0.0;
  }

  bool PaceRadio(const char* label, bool active)
  {
    const bool clicked = ImGui::RadioButton(TranslateUi(label), active);
    GuiHandCursorIfHovered();
    return clicked;
  }

  int MeasuredHighestRate(PlatformWindow* window)
  {
    // With no window, display 0 is measured. rate is negative only before the first measurement or
    // after the cache has been reset.
    const int64_t display = window ? PlatformWindow::DisplayId(window) : 0;
    if (display != g_highest.display || g_highest.rate < 0 || ImGui::GetTime() >= g_highest.validUntil)
    {
      g_highest.display = display;
      g_highest.rate = HighestRefreshRate(static_cast<uint32_t>(display));
      g_highest.validUntil = ImGui::GetTime() + 2.0;
    }
    return g_highest.rate;
  }

  void FixedRateRows(Util::Config::Node& tree, PlatformWindow* window, bool& changed)
  {
    ImGui::Indent();
    const int highest = MeasuredHighestRate(window);
    const int stored = tree["FixedRefreshRate"].ReadAsOr<int>(120);
    const int snapped = SnapFixedRefreshRate(stored, highest);
    // A stored rate the display cannot reach is written back snapped and reported as repaired.
    // This happens before the combo is drawn, so the combo shows the repaired value.
    if (snapped != stored)
    {
      tree.StoreAt<int>("FixedRefreshRate", snapped);
      GuiNoteRepairedSetting("FixedRefreshRate");
      changed = true;
    }
    GuiFixedRateCombo(tree, highest, &changed);
    if (highest > 0)
      FormattedHintText("此显示器最高支持 %d Hz；更高的选项显示为灰色。", highest);
    ImGui::Unindent();
  }

  void VrrMultiples(Util::Config::Node& tree, int mode, double desktopHz, bool& changed)
  {
    TranslatedText("VRR 倍数");
    GuiPacingHelpMarker("街机刷新率的整数倍，每个模拟帧扫描 N 次。\n2x = 115.05 Hz，需要 120 Hz 面板。\n3x = 172.57 Hz，需要 176 Hz。\n4x = 230.10 Hz，需要 235 Hz。\n8x = 460.19 Hz，需要 470 Hz。\n达不到的选项显示为灰色；都需要 VRR 和垂直同步。");
    // Each pair is a multiple and its RefreshRateMode value: 2x is 3, 3x is 4, 4x is 5 and 8x is
    // 6. These match the cases in PresentRateForMode.
    static const int kPairs[4][2] = {{2, 3}, {3, 4}, {4, 5}, {8, 6}};
    for (int i = 0; i < 4; ++i)
    {
      const int multiple = kPairs[i][0];
      const int pairMode = kPairs[i][1];
      const bool enabled = VrrMultipleAvailable(multiple, desktopHz);
      char label[32];
      std::snprintf(label, sizeof(label), "%dx##PaceVrr%d", multiple, multiple);
      if (i > 0)
        ImGui::SameLine();
      ImGui::BeginDisabled(!enabled);
      // A selected mode still shows as selected even when its radio is disabled.
      if (PaceRadio(label, mode == pairMode))
      {
        tree.StoreAt<int>("RefreshRateMode", pairMode);
        changed = true;
      }
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      {
        char tip[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(tip, sizeof(tip), TranslateUi("%.2f Hz：每个模拟帧扫描 %d 次。\n%s"), multiple * kArcadeRateHz,
                      multiple, TranslateUi(enabled ? "此显示器支持。" : "此显示器的扫描速度不够，不能使用此选项。"));
#pragma GCC diagnostic pop
        GuiTooltip(tip);
      }
    }
    if (desktopHz > 1.0)
    {
      ImGui::Indent();
      const double twice = 2 * kArcadeRateHz;
      // This is the same test VrrMultipleAvailable applies to 2x. For example, 144 Hz passes with
      // a margin of (144 − 115.05) × 100 / 144 ≈ 20.1%.
      if (desktopHz < 120.0 || desktopHz * 0.98 < twice)
        FormattedHintText("显示器为 %.0f Hz，低于 120 Hz，没有可用的倍数；请选择“跟随显示器”，由插值处理节奏。", desktopHz);
      else
        GuiHintF("显示器为 %.0f Hz：可用 2x（%.2f Hz，余量 %.1f%%），使用倍数时节奏不再依赖面板。", desktopHz, twice, (desktopHz - twice) * 100.0 / desktopHz);
      ImGui::Unindent();
    }
  }

  void Interpolation(Util::Config::Node& tree, int mode, bool& changed)
  {
    // The box shows as on only when MotionInterpolation is on and LowLatency is off. Ticking it
    // writes the two keys as opposites, which keeps them paired.
    bool shown = tree["MotionInterpolation"].ReadAsOr<bool>(true) && !tree["LowLatency"].ReadAsOr<bool>(false);
    // Disabled in original timing (mode 0). In that mode, and when interpolation is off, the scope
    // rows below are not drawn.
    ImGui::BeginDisabled(mode == 0);
    if (AnimatedCheckbox("运动插值##MotionInterpolation", &shown))
    {
      tree.StoreAt<bool>("MotionInterpolation", shown);
      tree.StoreAt<bool>("LowLatency", !shown);
      changed = true;
    }
    ImGui::EndDisabled();
    GuiPacingHelpMarker("在逻辑帧之间插值摄像机和运动中的实例，让高刷新率面板每次呈现都是新画面。\n关表示延迟优先：画面约新 17 ms，但会重复帧。");
    if (!shown || mode == 0)
      return;
    ImGui::Indent();
    static const char* const kScopes[] = {"自动", "全部视口", "仅主视口"};
    const char* scopes[3];
    TranslateLabels(kScopes, 3, scopes);
    // The scope value 0 to 2 indexes the three translated labels.
    int scope = tree["InterpolationScope"].ReadAsOr<int>(0);
    if (GuiCombo(TranslateUi("插值范围##InterpolationScope"), &scope, scopes, 3))
    {
      tree.StoreAt<int>("InterpolationScope", scope);
      changed = true;
    }
    GuiPacingHelpMarker("自动：全屏视图和移动的小视口插值；固定的小视口离散更新。\n全部：每个 3D 视口都插值。\n仅主视口：只有全屏视口插值。\n2D 图层（计时器、字幕）从不插值。");
    PlatformDisplayMode desktop;
    // For example, 144 Hz / 57.52416 ≈ 2.50 presents per logic step.
    if (PlatformGetDesktopDisplayMode(0, desktop) && desktop.refreshHz > 0.0f)
      GuiHintF("显示器为 %.0f Hz：每个逻辑步 %.2f 次呈现，子帧权重 0.00-1.00。", static_cast<double>(desktop.refreshHz),
               desktop.refreshHz / kLogicRateHz);
    ImGui::Unindent();
  }
}

void SetHighestRefreshRateProbeForTesting(HighestRefreshRateProbe probe)
{
  // The cache is cleared as well, so the next measurement goes through the new probe.
  g_highestProbe = probe;
  g_highest = HighestRateCache();
}

// Takes the highest rounded rate among the display's full-screen modes, ignoring rates at or below
// 1 Hz. It falls back to the desktop mode, and returns 0 when neither is known.
// SnapFixedRefreshRate and the combo treat 0 as no limit.
int HighestRefreshRate(uint32_t displayId)
{
  if (g_highestProbe)
    return g_highestProbe(displayId);
  int highest = 0;
  for (int i = 0, count = PlatformFullscreenModeCount(displayId); i < count; ++i)
  {
    PlatformDisplayMode mode;
    if (PlatformGetFullscreenMode(displayId, i, mode) && mode.refreshHz > 1.0f)
      highest = std::max(highest, RoundHalfAway(mode.refreshHz));
  }
  if (highest > 0)
    return highest;
  PlatformDisplayMode desktop;
  if (PlatformGetDesktopDisplayMode(displayId, desktop) && desktop.refreshHz > 1.0f)
    return RoundHalfAway(desktop.refreshHz);
  return 0;
}

bool GuiFixedRateCombo(Util::Config::Node& tree, int highest, bool* changed)
{
  const int stored = tree["FixedRefreshRate"].ReadAsOr<int>(120);
  char preview[32];
  std::snprintf(preview, sizeof(preview), "%d Hz", stored);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The width is at least 120, widened to fit the longest "N Hz" label plus the arrow (one frame
  // height) and frame padding on both sides, and capped at the space available.
  float width = 120.0f;
  for (int rate : kFixedPresentRates)
  {
    char text[32];
    std::snprintf(text, sizeof(text), "%d Hz", rate);
    width = std::max(width, ImGui::GetFrameHeight() + 2 * style.FramePadding.x + ImGui::CalcTextSize(text).x);
  }
  ImGui::SetNextItemWidth(std::min(width, ImGui::GetContentRegionAvail().x));
  const bool open = ImGui::BeginCombo(TranslateUi("呈现频率##FixedRefreshRate"), preview);
  GuiHandCursorIfHovered();
  if (!open)
    return false;
  bool picked = false;
  for (int rate : kFixedPresentRates)
  {
    // With the highest rate unknown (0), every rate stays selectable.
    const bool unavailable = highest > 0 && highest < rate;
    ImGui::BeginDisabled(unavailable);
    char label[48];
    std::snprintf(label, sizeof(label), "%d Hz##FixedRate%d", rate, rate);
    if (ImGui::Selectable(label, rate == stored))
    {
      tree.StoreAt<int>("FixedRefreshRate", rate);
      if (changed)
        *changed = true;
      picked = true;
    }
    GuiHandCursorIfHovered();
    ImGui::EndDisabled();
    if (unavailable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      TranslatedTooltip("此显示器最高支持 %d Hz，因此不能使用 %d Hz。", highest, rate);
  }
  ImGui::EndCombo();
  return picked;
}

void GuiPacingSection(Util::Config::Node& tree, PlatformWindow* window)
{
  ImGui::SeparatorText(TranslateUi("呈现节奏"));
  const int mode = tree["RefreshRateMode"].ReadAsOr<int>(1);
  bool changed = false;

  // Only modes 0 to 2 have a radio here; modes 3 to 6 are chosen through the VRR multiple radios.
  static const struct
  {
    const char* label;
    const char* help;
    int mode;
  } kModes[] = {
    {"原版 57.5 Hz（街机时序）##PaceOriginal", "街机精确 57.524 Hz：每个逻辑步一幅画面，不插帧。\n需要 57.5 Hz 模式或 VRR 显示器，否则高刷新率面板会出现规律的抖动。", 0},
    {"跟随显示器（推荐）##PaceAuto", "逻辑保持 57.524 Hz；画面按显示器自身的刷新率呈现，\n子帧由运动插值补足。适用于 60/75/90 Hz 和高刷新率面板。", 1},
    {"固定呈现频率##PaceFixed", "按下面的频率呈现；不会切换显示器模式。\n60 Hz：任何面板都安全。\n75 / 90 Hz：常见的高刷新和笔记本面板。\n120 / 144 / 165 Hz：主流游戏显示器。\n240 / 480 Hz：需要相应的面板。\n低于面板刷新率时只是重复帧；高于时多余的呈现会被丢弃。", 2},
  };
  for (const auto& row : kModes)
  {
    if (PaceRadio(row.label, mode == row.mode))
    {
      tree.StoreAt<int>("RefreshRateMode", row.mode);
      changed = true;
    }
    GuiPacingHelpMarker(row.help);
  }
  if (mode == 2)
    FixedRateRows(tree, window, changed);

  TranslatedHintText("在 60/75/90 Hz 显示器上，选“跟随显示器”即可；在高刷新率显示器上，请先在系统的显示设置中设为 120/144/240 Hz。");
  TranslatedHintText("G-SYNC/FreeSync：在驱动或桌面的显示设置中开启 VRR（NVIDIA 驱动用 nvidia-settings）；固定呈现频率只改变节拍器目标，不改变显示器模式。");

  // The VRR rows judge display 0's desktop rate, while the fixed-rate rows measure the window's
  // own display.
  VrrMultiples(tree, mode, DesktopRate(), changed);
  Interpolation(tree, mode, changed);

  // A single log line covers every change made across the sections in this frame.
  if (changed)
  {
    const bool interpolation =
      tree["MotionInterpolation"].ReadAsOr<bool>(true) && !tree["LowLatency"].ReadAsOr<bool>(false);
    LogInfo("Pace: presentation settings changed (mode %d, fixed %d Hz, interpolation %s).",
            tree["RefreshRateMode"].ReadAsOr<int>(1), tree["FixedRefreshRate"].ReadAsOr<int>(120),
            interpolation ? "on" : "off");
  }
}

// Returns early when there is no window, when the highest rate is unknown, or when the stored rate
// already fits. Otherwise the snapped rate is written into both the edited and the saved trees, so
// the repair reaches the saved settings as well.
void GuiApplyFixedRefreshRate(Util::Config::Node& edited, Util::Config::Node& saved, PlatformWindow* window, bool log)
{
  if (!window)
    return;
  const int highest = HighestRefreshRate(PlatformWindow::DisplayId(window));
  if (highest <= 0)
    return;
  const int stored = edited["FixedRefreshRate"].ReadAsOr<int>(120);
  const int snapped = SnapFixedRefreshRate(stored, highest);
  if (snapped == stored)
    return;
  edited.StoreAt<int>("FixedRefreshRate", snapped);
  saved.StoreAt<int>("FixedRefreshRate", snapped);
  if (log)
    LogInfo("Pace: FixedRefreshRate %d -> %d Hz; the display reports modes up to %d Hz.", stored, snapped, highest);
}

const ArcadeDisplayProbe& ProbeArcadeDisplayMode(const Util::Config::Node& config)
{
  const int display = GetConfiguredDisplay(config);
  // The countdown drops on each call. A countdown of 0 on the first call probes at once; after
  // that it is set to 120, so the next timed probe comes on the 121st call.
  const int taken = g_probe.countdown--;
  if (taken <= 0 || display != g_probe.display)
  {
    const bool displayChanged = display != g_probe.display;
    g_probe.countdown = 120;
    g_probe.display = display;
    g_probe.probe.hasExclusiveArcadeMode = FindExclusiveArcadeMode(kProbeRateHz, display, nullptr, true);
    // VRR ranges are queried only the first time and on a display change, while the classification
    // is worked out again on every probe.
    if (displayChanged || !g_probe.probe.rangesLoaded)
    {
      g_probe.probe.ranges = QueryMonitorVrrRanges();
      g_probe.probe.rangesLoaded = true;
    }
    g_probe.probe.vrrRangeIncludesArcadeRate =
      ClassifyVrrRange(g_probe.probe.ranges, kProbeRateHz, EnumerateDisplays(), display) == 1;
  }
  // The reference points into file-level state, which later calls overwrite.
  return g_probe.probe;
}
