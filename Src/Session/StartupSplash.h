#pragma once
// The start-up splash: the program's artwork over the owner window's monitor while a
// window starts or a game boots towards a state loaded after the boot.

#include <cstdint>
#include <vector>

class PlatformWindow;

struct SplashGeometry
{
  bool ok = false;
  int side = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int lineHeight = 0, margin = 0;
};

// From the monitor's work area and whole rectangle; not ok below a 240-pixel square.
SplashGeometry ComputeSplashGeometry(int workX, int workY, int workWidth, int workHeight, int monitorX, int monitorY,
                                     int monitorWidth, int monitorHeight, bool coverMonitor);

// True when a splash is shown (or already was); false when the caller must show its own window.
bool ShowStartupSplash(PlatformWindow& owner, bool coverMonitor);
void CloseStartupSplash();
bool StartupSplashShown();

std::vector<uint8_t> LoadSplashArtwork();
