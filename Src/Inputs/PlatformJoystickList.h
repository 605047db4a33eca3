#pragma once
// The platform layer's list of open joysticks, shared by the joystick and haptic files.

#include "Inputs/PlatformInput.h"
#include "OSD/PlatformWindow.h"

#include <memory>
#include <mutex>
#include <vector>

struct SDL_Gamepad;
struct SDL_Joystick;
struct SDL_Haptic;

struct PlatformJoystick
{
  uint32_t id = 0;
  SDL_Gamepad* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;
  JoystickInfo info;
  SDL_Haptic* haptic = nullptr;
  int effects[4] = { -1, -1, -1, -1 };
  bool supported[4] = { true, true, true, true };
  int16_t lastLevel = 0;
};

// Held by every call on the list; recursive, since haptic calls nest in closing.
std::recursive_mutex& PlatformJoystickMutex();
std::vector<std::unique_ptr<PlatformJoystick>>& PlatformJoystickList();
PlatformJoystick* PlatformFindJoystick(uint32_t id);
// Destroys the record's effects and closes its haptic device (PlatformHaptics.cpp).
void PlatformReleaseHaptic(PlatformJoystick& record);
