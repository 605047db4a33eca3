#pragma once
// The game window's presentation modes: windowed, borderless full screen, or an exclusive
// full-screen mode (a fixed 57/58 Hz mode or the desktop mode for a VRR panel).

#include "Session/SessionHost.h"

namespace Util { namespace Config { class Node; } }
class PlatformWindow;
class ISessionPresenter;

// 0 none, 1 exclusive VRR at the desktop mode, 2 exclusive fixed arcade rate; reserves the mode.
int SelectDisplayAndExclusiveMode(Util::Config::Node& config);
// 0 on success, 1 when the window could not change mode; the kind drops to 0 for good when
// the driver refuses the exclusive mode.
int ApplyWindowMode(Util::Config::Node& config, PlatformWindow* window, ISessionPresenter* presenter,
                    GameScreenGeometry& geometry, bool keepAspect, bool fullScreen, int& exclusiveKind);
// The 496 x 384 picture placed in the window; width and height in: the requested size.
void ComputeGameViewport(const Util::Config::Node& config, PlatformWindow* window, GameScreenGeometry& geometry,
                         bool keepAspect);

// The largest size of the same aspect that fits an area, never larger than asked; a size
// that fits, or an area of no size, stays as it is.
void FitSizeToArea(unsigned& width, unsigned& height, int areaWidth, int areaHeight);
// A windowed game window's size fitted to the usable area of the configured display (the
// desktop less its panels, less the window's frame when the window manager tells it), so
// that a size meant for a larger screen keeps its title bar and picture on this one.
void FitWindowToDisplay(const Util::Config::Node& config, const PlatformWindow* window, unsigned& width, unsigned& height);
