/*
 * Chooses and applies the game window's presentation. SelectDisplayAndExclusiveMode runs at set-up
 * and returns 0 for no exclusive mode, 1 for exclusive at the desktop mode (VRR), or 2 for a fixed
 * arcade-rate mode. It keeps the chosen mode in s_reserved. ApplyWindowMode sizes the window for
 * windowed or full screen, tries the reserved exclusive mode and falls back to borderless. It then
 * places the 496x384 picture through ComputeGameViewport and rebuilds the presenter's swapchain.
 * FitSizeToArea and FitWindowToDisplay keep a windowed size within the display's usable area.
 */
#include "Session/WindowModes.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Session/Displays.h"
#include "Session/GameSessionHost.h"

#include <algorithm>
#include <cmath>

namespace
{
  // The mode the last selection reserved; it means something only while s_haveReserved is true,
  // and both are reset at the start of each selection.
  PlatformDisplayMode s_reserved;
  bool s_haveReserved = false;
  // The last integer factor logged, so the scaling line appears only when the factor changes.
  int s_lastIntegerFactor = 0;
  // Width over height of the 496x384 picture, 496/384.
  constexpr float kAspect = 1.2916666f;
}

int SelectDisplayAndExclusiveMode(Util::Config::Node& config)
{
  // A positive ExclusiveRefreshRate asks for a fixed mode and carries on into exclusive selection
  // even when ExclusiveFullscreen is off.
  const float rate = config["ExclusiveRefreshRate"].ReadAsOr<float>(0.0f);
  const bool exclusive = config["ExclusiveFullscreen"].ReadAsOr<bool>(false);
  s_reserved = PlatformDisplayMode();
  s_haveReserved = false;
  // The mode is chosen before the window has a size of its own: search at the configured one.
  SetExclusiveSearchWindowSize(config["XResolution"].ReadAsOr<unsigned>(496), config["YResolution"].ReadAsOr<unsigned>(384));
  const int display = GetConfiguredDisplay(config);
  const int number = config["DisplayNumber"].ReadAsOr<int>(0);
  if (number > 0)
    LogInfo("Display: using output %d (SDL display %d).", number, display);
  // A rate that is zero, negative or NaN, with exclusive off, means no exclusive mode.
  if (!(rate > 0.0f) && !exclusive)
    return 0;
  if (rate > 0.0f)
    config.StoreAt<float>("RefreshRate", rate);
  else
  {
    // Without a fixed rate, the classification only picks which message is logged, and 1 also
    // stores 57.5242 as RefreshRate; by those messages, 1 means the range includes that rate, 2
    // means it excludes it, and any other value means unknown.
    const int c = ClassifyVrrRange(QueryMonitorVrrRanges(), 57.5242f, EnumerateDisplays(), display);
    if (c == 1)
    {
      config.StoreAt<float>("RefreshRate", 57.5242f);
      LogInfo("Exclusive fullscreen: G-SYNC/VRR path; the display timing range includes 57.524 Hz; the panel follows the rate chosen under Presentation cadence.");
    }
    else if (c == 2)
      LogInfo("Exclusive fullscreen: G-SYNC/VRR path; the display timing range excludes 57.524 Hz; the panel follows the rate chosen under Presentation cadence.");
    else
      LogInfo("Exclusive fullscreen: G-SYNC/VRR path; the display timing range is unknown; the panel follows the rate chosen under Presentation cadence.");
  }
  if (!config["VSync"].ReadAsOr<bool>(true))
    LogInfo("Exclusive fullscreen: VSync is off; G-SYNC/VRR will not hold frames. Enable VSync for a locked refresh rate.");
  if (rate > 0.0f)
  {
    PlatformDisplayMode found;
    // When no fixed mode is found, control falls through to the desktop-mode path, so the result
    // becomes 1 instead of 2.
    if (FindExclusiveArcadeMode(rate, display, &found, false))
    {
      s_reserved = found;
      s_haveReserved = true;
      LogInfo("Exclusive fullscreen: fixed mode %ux%u@%i Hz selected (arcade rate %.4f Hz).", unsigned(found.width),
              unsigned(found.height), int(found.refreshHz + 0.5f), double(rate));
      return 2;
    }
    LogInfo("Exclusive fullscreen: no usable 57/58 Hz display mode; falling back to G-SYNC/VRR at the desktop mode.");
  }
  PlatformDisplayMode desktop;
  // With no desktop mode nothing is reserved, yet 1 is returned; ApplyWindowMode then finds no
  // reserved mode, logs the refusal and drops to borderless.
  if (!PlatformGetDesktopDisplayMode(PlatformDisplayIdAt(display), desktop))
  {
    LogInfo("Exclusive fullscreen: desktop mode unavailable; G-SYNC/VRR will track the emulator rate.");
    return 1;
  }
  s_reserved = desktop;
  // The enumerated mode size of this display, when known, replaces the desktop mode's width and
  // height; the refresh rate stays the desktop's.
  for (const DisplayInfo& info : EnumerateDisplays())
    if (info.index == display && info.modeWidth >= 1 && info.modeHeight >= 1)
    {
      s_reserved.width = info.modeWidth;
      s_reserved.height = info.modeHeight;
    }
  s_haveReserved = true;
  LogInfo("Exclusive fullscreen: desktop mode %ux%u@%i Hz reserved for display %d; G-SYNC/VRR should track the emulator rate.",
          unsigned(s_reserved.width), unsigned(s_reserved.height), int(s_reserved.refreshHz + 0.5f), display);
  return 1;
}

void ComputeGameViewport(const Util::Config::Node& config, PlatformWindow* window, GameScreenGeometry& g, bool keepAspect)
{
  int ww = 0, wh = 0;
  GetWindowDrawableSize(window, &ww, &wh);
  // A window not yet drawable (under 16 pixels on either side) is measured by the size requested
  // in g instead.
  if ((ww < 16 || wh < 16) && g.width > 15 && g.height > 15)
  {
    ww = int(g.width);
    wh = int(g.height);
  }
  g.windowWidth = unsigned(std::max(ww, 0));
  g.windowHeight = unsigned(std::max(wh, 0));
  // The panel defaults to the drawable and is replaced by the display's mode size when known; the
  // integer factor is then bounded by both.
  int panelW = ww, panelH = wh;
  const int display = GetConfiguredDisplay(config);
  for (const DisplayInfo& info : EnumerateDisplays())
    if (info.index == display && info.modeWidth > 0 && info.modeHeight > 0)
    {
      panelW = info.modeWidth;
      panelH = info.modeHeight;
    }
  float w = float(g.width), h = float(g.height);
  // Without keepAspect the picture stretches over the whole drawable.
  if (!keepAspect)
  {
    w = float(ww);
    h = float(wh);
  }
  else
  {
    // Trims the requested size to the picture's aspect. Example: a 1000x600 request becomes w =
    // 600*1.2917 = 775.
    if (w / kAspect > h)
      w = h * kAspect;
    if (h * kAspect > w)
      h = w / kAspect;
    // Integer scaling applies only at the native internal resolution, where InternalResolution is
    // 0.
    const bool integer = config["IntegerScale"].ReadAsOr<bool>(false) && config["InternalResolution"].ReadAsOr<int>(0) == 0;
    if (w > 0 && h > 0 && ww > 0 && wh > 0)
    {
      if (integer)
      {
        // The largest whole factor that fits both the drawable and the panel, at least 1. Example:
        // a 1920x1080 drawable on a 1920x1080 panel gives min(2.81, 3.87) floored to 2, a 992x768
        // picture.
        const float n = std::max(1.0f, std::floor(std::min({ float(wh) / 384.0f, float(ww) / 496.0f, float(panelH) / 384.0f,
                                                           float(panelW) / 496.0f })));
        w = n * 496.0f;
        h = n * 384.0f;
        if (int(n) != s_lastIntegerFactor)
        {
          s_lastIntegerFactor = int(n);
          if (panelW == ww && panelH == wh)
            LogInfo("Video: integer scaling %dx - visible area %ux%u in a %ux%u window.", int(n), unsigned(w), unsigned(h),
                    unsigned(ww), unsigned(wh));
          else
            LogInfo("Video: integer scaling %dx - visible area %ux%u, panel %dx%d in a %ux%u window.", int(n), unsigned(w),
                    unsigned(h), panelW, panelH, unsigned(ww), unsigned(wh));
        }
      }
      else
      {
        // Without integer scaling the picture is only ever enlarged to fill the window; a request
        // larger than the window is left to the clamp below.
        const float s = std::min(float(wh) / h, float(ww) / w);
        if (s > 1.0f)
        {
          w *= s;
          h *= s;
        }
      }
    }
  }
  // The size is rounded, kept at least 1 and clamped to the drawable; the space left over is split
  // evenly into the two offsets.
  unsigned outW = std::max(1u, unsigned(w + 0.5f)), outH = std::max(1u, unsigned(h + 0.5f));
  if (ww > 0)
    outW = std::min(outW, unsigned(ww));
  if (wh > 0)
    outH = std::min(outH, unsigned(wh));
  g.width = outW;
  g.height = outH;
  g.xOffset = ww > int(outW) ? (unsigned(ww) - outW) / 2 : 0;
  g.yOffset = wh > int(outH) ? (unsigned(wh) - outH) / 2 : 0;
}

// Example: 1600x1200 in a 1280x984 area gives scale min(0.8, 0.82) = 0.8, which is 1280x960.
void FitSizeToArea(unsigned& width, unsigned& height, int areaWidth, int areaHeight)
{
  if (areaWidth <= 0 || areaHeight <= 0 || width == 0 || height == 0)
    return;
  if (width <= unsigned(areaWidth) && height <= unsigned(areaHeight))
    return;
  const double scale = std::min(double(areaWidth) / double(width), double(areaHeight) / double(height));
  width = std::max(1u, unsigned(std::floor(double(width) * scale)));
  height = std::max(1u, unsigned(std::floor(double(height) * scale)));
}

void FitWindowToDisplay(const Util::Config::Node& config, const PlatformWindow* window, unsigned& width, unsigned& height)
{
  const int display = GetConfiguredDisplay(config);
  PlatformDisplay info;
  if (!PlatformGetDisplayInfo(display, info))
    return;
  int left = 0, top = 0, right = 0, bottom = 0;
  PlatformWindow::GetBordersSize(window, &left, &top, &right, &bottom);
  // A negative border size, meaning the frame is unknown, counts as zero.
  const int areaWidth = info.usableWidth - std::max(left, 0) - std::max(right, 0);
  const int areaHeight = info.usableHeight - std::max(top, 0) - std::max(bottom, 0);
  const unsigned askedWidth = width, askedHeight = height;
  FitSizeToArea(width, height, areaWidth, areaHeight);
  // The set-up, the window mode and a return from full screen each fit the same size: one line.
  static unsigned s_logged[4] = {};
  const unsigned fitted[4] = { askedWidth, askedHeight, width, height };
  // Logs only when the size was changed and differs from the last pair logged, so repeated fitting
  // of one size stays at one line.
  if ((width != askedWidth || height != askedHeight) && !std::equal(fitted, fitted + 4, s_logged))
  {
    std::copy(fitted, fitted + 4, s_logged);
    LogInfo("Video: a %ux%u window does not fit the %dx%d usable area of display %d; using %ux%u.", askedWidth, askedHeight,
            areaWidth, areaHeight, display, width, height);
  }
}

int ApplyWindowMode(Util::Config::Node& config, PlatformWindow* window, ISessionPresenter* presenter, GameScreenGeometry& g,
                    bool keepAspect, bool fullScreen, int& exclusiveKind)
{
  // The presenter is idled before the window changes size and mode, and the swapchain is rebuilt
  // afterwards.
  if (presenter)
    presenter->WaitIdle();
  const char* modeName = "windowed";
  // The exclusive-mode search now uses the window's current size instead of the configured one.
  SetExclusiveSearchWindowSize(g.windowWidth, g.windowHeight);
  if (fullScreen)
  {
    const int display = GetConfiguredDisplay(config);
    int width = int(g.windowWidth), height = int(g.windowHeight);
    PlatformDisplayMode desktop;
    bool sized = false;
    // The full-screen size is the enumerated display mode, else the desktop mode, else the current
    // window size.
    for (const DisplayInfo& info : EnumerateDisplays())
      if (info.index == display && info.modeWidth > 0 && info.modeHeight > 0)
      {
        width = info.modeWidth;
        height = info.modeHeight;
        sized = true;
      }
    if (!sized && PlatformGetDesktopDisplayMode(PlatformDisplayIdAt(display), desktop) && desktop.width > 0 && desktop.height > 0)
    {
      width = desktop.width;
      height = desktop.height;
    }
    PlatformWindow::SetSize(window, width, height);
    bool entered = false;
    // The reserved mode is tried only when exclusive was chosen and a mode was reserved; otherwise
    // entered stays false.
    if (exclusiveKind != 0 && s_haveReserved)
      entered = PlatformWindow::EnterExclusiveFullscreen(window, PlatformDisplayIdAt(display), s_reserved);
    if (exclusiveKind != 0 && !entered)
    {
      LogInfo("Exclusive fullscreen: refused by the display driver, falling back to borderless fullscreen.");
      exclusiveKind = 0;
    }
    // Borderless full screen is used whenever exclusive was not entered, including when exclusive
    // was never asked for.
    if (!entered && !PlatformWindow::SetDesktopFullscreen(window, true))
    {
      LogError("Unable to enter fullscreen mode: %s\n", PlatformLastError());
      return 1;
    }
    modeName = exclusiveKind == 1   ? "exclusive fullscreen (G-SYNC/VRR)"
               : exclusiveKind == 2 ? "exclusive fullscreen (fixed arcade rate)"
                                    : "borderless fullscreen (composited)";
  }
  else
  {
    FitWindowToDisplay(config, window, g.windowWidth, g.windowHeight);
    PlatformWindow::SetSize(window, int(g.windowWidth), int(g.windowHeight));
    if (window && !PlatformWindow::SetDesktopFullscreen(window, false))
    {
      LogError("Unable to enter windowed mode: %s\n", PlatformLastError());
      return 1;
    }
  }
  // The viewport is computed after the mode change so that it uses the new drawable size.
  ComputeGameViewport(config, window, g, keepAspect);
  LogInfo("Vulkan: window mode = %s.", modeName);
  int w = 0, h = 0, pw = 0, ph = 0;
  PlatformWindow::GetSize(window, w, h);
  GetWindowDrawableSize(window, &pw, &ph);
  // When window and drawable sizes differ, the scale logged is the drawable width over the window
  // width, or 100% for a zero width.
  if (w == pw && h == ph)
    LogInfo("%s: window size %dx%d.", "Vulkan", w, h);
  else
    LogInfo("%s: window size %dx%d (drawable %dx%d, %.0f%% scale).", "Vulkan", w, h, pw, ph, w < 1 ? 100.0 : pw * 100.0 / w);
  // A failed swapchain rebuild also counts as a failed mode change.
  if (presenter && !presenter->RecreateSwapchain())
    return 1;
  return 0;
}
