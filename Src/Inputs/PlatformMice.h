#pragma once
// The pointer and the per-device mice. SDL merges every mouse into one pointer; beside it
// the platform keeps a list of mouse devices with positions, motion sums and buttons of
// their own. Per-device data comes from SDL's per-device events or, when the mouse thread
// has evdev devices open, from their packets.

#include "OSD/RawMouseThread.h"

#include <cstdint>
#include <string>
#include <vector>

class PlatformWindow;
namespace Util
{
  namespace Config
  {
    class Node;
  }
}

struct PlatformMouseState
{
  const bool* keys = nullptr;
  float x = 0.0f, y = 0.0f;
  float dx = 0.0f, dy = 0.0f;
  float wheelX = 0.0f, wheelY = 0.0f;
  uint32_t buttons = 0;
  PlatformWindow* mouseFocus = nullptr;
  PlatformWindow* keyboardFocus = nullptr;
  bool relativeMode = false;
  bool textInput = false;
  bool quitRequested = false;
};

struct PlatformMouseDevice
{
  uint32_t id = 0;
  std::string name;
  float x = 0.0f, y = 0.0f;
  float dx = 0.0f, dy = 0.0f;
  uint32_t buttons = 0;
  bool hasPosition = false;
};

struct PlatformMouseInfo
{
  uint32_t id = 0;
  int number = 0;
  char name[64] = {};
};

struct PlatformMousePosition
{
  uint32_t id = 0;
  int valid = 0;
  float x = 0.0f, y = 0.0f;
  float dx = 0.0f, dy = 0.0f;
  uint32_t buttons = 0;
};

// Whether the bindings need per-device mice (one names a mouse by number): then a raw
// mouse input that cannot start is worth a warning with its remedy; otherwise the system
// cursor serves every binding and the log gets a note only.
void PlatformSetRawMiceWanted(bool wanted);
// True when an Input... binding of the settings names a mouse by number (MOUSE1_XAXIS, ...).
bool BindingsNameAMouse(const Util::Config::Node& settings);

void PlatformUpdateMice();
PlatformMouseState& PlatformGetMouseState();
int PlatformMouseCount();
bool PlatformGetMouseInfo(int n, PlatformMouseInfo* out);
bool PlatformGetMousePosition(int n, PlatformMousePosition* out);
PlatformMouseDevice& PlatformFindMouse(uint32_t id);
void PlatformRefreshMouseList();
void PlatformDrainRawMouse();
void PlatformAddMouseMotion(uint32_t id, float pointerX, float pointerY, float dx, float dy);
void PlatformSetMouseButtons(uint32_t id, uint32_t mask, bool down);
void PlatformClampMouseToWindow(PlatformMouseDevice& device);
uint32_t PlatformMouseIdOrFirst(uint32_t id);
// Every record of the id leaves the list; the others keep their order.
void PlatformRemoveMouse(uint32_t id);
// Forgets every device record and the pointer state (tests; the program keeps them).
void PlatformResetMiceForTests();

// Applies queued packets to the device list, with the window and desktop given (tests):
// windowLeft/Top is the focused window's screen position, desktop the bounding box of the
// displays, window size for the clamp.
void PlatformApplyRawMousePackets(const std::vector<RawMousePacket>& packets, int windowLeft, int windowTop,
                                  int desktopLeft, int desktopTop, int desktopWidth, int desktopHeight,
                                  int windowWidth, int windowHeight);

