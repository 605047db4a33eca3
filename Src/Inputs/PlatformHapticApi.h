#pragma once
// The SDL haptic calls the joystick layer makes, behind a table so that tests can put a
// fake device behind them (virtual joysticks have no haptics).

#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_joystick.h>

struct PlatformHapticApi
{
  SDL_Haptic* (*openFromJoystick)(SDL_Joystick*);
  void (*close)(SDL_Haptic*);
  bool (*effectSupported)(SDL_Haptic*, const SDL_HapticEffect*);
  int (*createEffect)(SDL_Haptic*, const SDL_HapticEffect*);
  bool (*updateEffect)(SDL_Haptic*, int, const SDL_HapticEffect*);
  bool (*runEffect)(SDL_Haptic*, int, Uint32);
  bool (*stopEffect)(SDL_Haptic*, int);
  bool (*stopEffects)(SDL_Haptic*);
  void (*destroyEffect)(SDL_Haptic*, int);
  bool (*setGain)(SDL_Haptic*, int);
  bool (*setAutocenter)(SDL_Haptic*, int);
};

// SDL's own calls.
const PlatformHapticApi& PlatformSdlHapticApi();
// Null restores SDL's calls. The table must outlive its use.
void PlatformSetHapticApi(const PlatformHapticApi* api);
