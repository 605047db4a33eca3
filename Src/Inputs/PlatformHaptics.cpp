// Haptic effects and rumble on the open joysticks. Reached from the main thread and from
// the drive board's thread, always under the joystick lock.

#include "Inputs/PlatformHapticApi.h"
#include "Inputs/PlatformJoystickList.h"
#include "Core/Logger.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{
  // SDL's haptic entry points, in the order of PlatformHapticApi's members. Every haptic call in
  // this file goes through Api(), so a table passed to PlatformSetHapticApi replaces all of them.
  const PlatformHapticApi kSdlApi = {
    SDL_OpenHapticFromJoystick, SDL_CloseHaptic,  SDL_HapticEffectSupported, SDL_CreateHapticEffect,
    SDL_UpdateHapticEffect,     SDL_RunHapticEffect, SDL_StopHapticEffect,   SDL_StopHapticEffects,
    SDL_DestroyHapticEffect,    SDL_SetHapticGain, SDL_SetHapticAutocenter,
  };

  // Atomic, so a swap made on one thread is seen whole by a haptic call on the other. It is never
  // null, since PlatformSetHapticApi turns null into kSdlApi.
  std::atomic<const PlatformHapticApi*> s_api{ &kSdlApi };
  // One flag for all devices. exchange(true) returns the old value, so only the first
  // constant-force failure of the run is logged and later ones stay silent.
  std::atomic<bool> s_constantFailureReported{ false };

  const PlatformHapticApi& Api() { return *s_api.load(); }

  // The record's haptic device, or null; called with the lock held.
  PlatformJoystick* HapticRecord(uint32_t id)
  {
    PlatformJoystick* record = PlatformFindJoystick(id);
    return record && record->haptic ? record : nullptr;
  }

  // Stops a created effect but keeps its id, so the next CreateOrUpdate updates it instead of
  // creating another. A kind never created (id -1) is left alone.
  void StopKind(PlatformJoystick& record, int kind)
  {
    if (record.effects[kind] >= 0)
      Api().stopEffect(record.haptic, record.effects[kind]);
  }

  // Creates the effect or updates the existing one; false marks the kind unsupported.
  bool CreateOrUpdate(PlatformJoystick& record, int kind, const SDL_HapticEffect& effect, bool& updated)
  {
    updated = true;
    // A negative id means no effect of this kind exists yet. The support check runs only then, so
    // an existing effect goes straight to the update.
    if (record.effects[kind] < 0)
    {
      if (!Api().effectSupported(record.haptic, &effect))
      {
        record.supported[kind] = false;
        return false;
      }
      // A failed create leaves the id negative, and the check below then marks the kind
      // unsupported.
      record.effects[kind] = Api().createEffect(record.haptic, &effect);
      updated = record.effects[kind] >= 0;
    }
    else
      updated = Api().updateEffect(record.haptic, record.effects[kind], &effect);
    // After an update the id is still valid, so only a failed create marks the kind unsupported. A
    // failed update shows only through updated.
    if (record.effects[kind] < 0)
    {
      record.supported[kind] = false;
      return false;
    }
    return true;
  }

  // Maps -1..1 onto Sint16 with truncation toward zero: 0.5 gives 16383 and -1 gives -32767.
  Sint16 Scaled(float x) { return static_cast<Sint16>(x * 32767.0f); }
}

const PlatformHapticApi& PlatformSdlHapticApi()
{
  return kSdlApi;
}

void PlatformSetHapticApi(const PlatformHapticApi* api)
{
  s_api = api ? api : &kSdlApi;
}

void PlatformReleaseHaptic(PlatformJoystick& record)
{
  if (!record.haptic)
    return;
  // Effects are destroyed before the device is closed. The record then returns to its unopened
  // state, with every supported flag true again, so a later open retries each kind.
  for (int& effect : record.effects)
  {
    if (effect >= 0)
      Api().destroyEffect(record.haptic, effect);
    effect = -1;
  }
  Api().close(record.haptic);
  record.haptic = nullptr;
  std::fill(std::begin(record.supported), std::end(record.supported), true);
  record.lastLevel = 0;
}

bool PlatformHasHaptic(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  PlatformJoystick* record = PlatformFindJoystick(id);
  if (!record)
    return false;
  if (record->haptic)
    return true;
  if (!record->joystick)
    return false;
  // The haptic device is opened on the first query and kept in the record, so later calls return
  // true without reopening it.
  record->haptic = Api().openFromJoystick(record->joystick);
  if (!record->haptic)
    return false;
  // Autocenter off and gain 100 are set once, at open, so the effects carry the whole force.
  Api().setAutocenter(record->haptic, 0);
  Api().setGain(record->haptic, 100);
  return true;
}

bool PlatformHapticEffect(uint32_t id, int kind, float x)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  PlatformJoystick* record = HapticRecord(id);
  // Kinds outside 0..3 would index past the four-entry effects and supported arrays.
  if (!record || kind < 0 || kind > 3)
    return false;
  SDL_HapticEffect effect{};
  bool updated = true;
  if (kind == PlatformHapticConstant)
  {
    x = std::clamp(x, -1.0f, 1.0f);
    // Zero stops the effect without destroying it. It also resets lastLevel, so the next nonzero
    // force ramps up from 0.
    if (x == 0.0f)
    {
      StopKind(*record, kind);
      record->lastLevel = 0;
      return true;
    }
    // A kind once marked unsupported stays so until PlatformReleaseHaptic, and no further create
    // is tried for it.
    if (!record->supported[kind])
      return false;
    const Sint16 level = Scaled(x);
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    effect.constant.length = SDL_HAPTIC_INFINITY;
    effect.constant.level = level;
    // Over the first 20 ms the envelope runs from the previous level's magnitude to the new one.
    // An update from 8000 to 16383 therefore starts at 8000 rather than at 0.
    effect.constant.attack_length = 20;
    effect.constant.attack_level = static_cast<Uint16>(std::abs(record->lastLevel));
    effect.constant.fade_length = 0;
    effect.constant.fade_level = static_cast<Uint16>(std::abs(level));
    if (!CreateOrUpdate(*record, kind, effect, updated))
      return false;
    // One iteration of an effect of infinite length, so the force holds until it is stopped or
    // updated.
    const bool ran = Api().runEffect(record->haptic, record->effects[kind], 1);
    // lastLevel advances only when both the run and the create or update succeeded. After a
    // failure, the next attack still starts from the last accepted level.
    if (ran && updated)
    {
      record->lastLevel = level;
      return true;
    }
    if (!s_constantFailureReported.exchange(true))
      LogError("FFB: the device rejected a constant-force update (%s); further failures are not logged.", SDL_GetError());
    return false;
  }
  if (kind == PlatformHapticSpring || kind == PlatformHapticFriction)
  {
    // Spring and friction take 0..1. Negative values clamp to 0 and so stop the effect.
    x = std::clamp(x, 0.0f, 1.0f);
    if (x == 0.0f)
    {
      StopKind(*record, kind);
      return true;
    }
    if (!record->supported[kind])
      return false;
    const Uint16 type = kind == PlatformHapticSpring ? SDL_HAPTIC_SPRING : SDL_HAPTIC_FRICTION;
    effect.type = type;
    effect.condition.type = type;
    effect.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    effect.condition.length = SDL_HAPTIC_INFINITY;
    // Saturation is at maximum on both sides of the first axis, so only the coefficient, x scaled
    // to 0..32767, sets the strength.
    effect.condition.right_sat[0] = effect.condition.left_sat[0] = 65535;
    effect.condition.right_coeff[0] = effect.condition.left_coeff[0] = Scaled(x);
    if (!CreateOrUpdate(*record, kind, effect, updated))
      return false;
    // A failed run is not checked for these kinds; the call still returns true.
    Api().runEffect(record->haptic, record->effects[kind], 1);
    return true;
  }
  // Only sine (3) reaches here, since kind was checked to be 0..3.
  x = std::clamp(x, 0.0f, 1.0f);
  if (x == 0.0f)
  {
    StopKind(*record, kind);
    return true;
  }
  if (!record->supported[kind])
    return false;
  effect.type = SDL_HAPTIC_SINE;
  effect.periodic.type = SDL_HAPTIC_SINE;
  effect.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
  effect.periodic.length = SDL_HAPTIC_INFINITY;
  // A 50 ms period, which is a 20 Hz vibration whose magnitude is x.
  effect.periodic.period = 50;
  effect.periodic.magnitude = Scaled(x);
  if (!CreateOrUpdate(*record, kind, effect, updated))
    return false;
  Api().runEffect(record->haptic, record->effects[kind], 1);
  return true;
}

void PlatformStopHaptic(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  if (PlatformJoystick* record = HapticRecord(id))
  {
    // Stops every effect on the device but destroys none, so their ids stay for later updates.
    // lastLevel resets so the next constant force ramps from 0.
    Api().stopEffects(record->haptic);
    record->lastLevel = 0;
  }
}

void PlatformStopHapticEffect(uint32_t id, int kind)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  PlatformJoystick* record = HapticRecord(id);
  if (!record || kind < 0 || kind > 3)
    return;
  StopKind(*record, kind);
  // Only the constant kind uses lastLevel.
  if (kind == PlatformHapticConstant)
    record->lastLevel = 0;
}

bool PlatformRumble(uint32_t id, float low, float high, unsigned durationMs)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  PlatformJoystick* record = PlatformFindJoystick(id);
  // Rumble drives the joystick's own motors and needs no open haptic device. The capability comes
  // from the info filled at open.
  if (!record || !record->info.hasRumble)
    return false;
  auto motor = [](float strength) {
    // Rounds 0..1 to the nearest of 0..65535: 0.5 gives 32767.5 + 0.5 = 32768.
    return static_cast<Uint16>(std::clamp(strength, 0.0f, 1.0f) * 65535.0f + 0.5f);
  };
  // A record opened as a gamepad rumbles through the gamepad handle. Others use the joystick
  // handle, and return false when there is none.
  if (record->gamepad)
    return SDL_RumbleGamepad(record->gamepad, motor(low), motor(high), durationMs);
  return record->joystick && SDL_RumbleJoystick(record->joystick, motor(low), motor(high), durationMs);
}
