// The open joysticks: SDL handles, descriptions, state snapshots and the family probe.
// The list is shared with the force-feedback calls of the drive board's thread
// (PlatformHaptics.cpp), so every access holds the joystick lock.

#include "Inputs/PlatformJoystickList.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>

// Function-local static, so the mutex exists before its first use from either thread. Being
// recursive, a thread that holds it can take it again in a nested call.
std::recursive_mutex& PlatformJoystickMutex()
{
  static std::recursive_mutex mutex;
  return mutex;
}

// Records are held by unique_ptr, so a PlatformJoystick* stays valid while the vector grows, until
// its own record is erased.
std::vector<std::unique_ptr<PlatformJoystick>>& PlatformJoystickList()
{
  static std::vector<std::unique_ptr<PlatformJoystick>> list;
  return list;
}

// Linear search by id. Callers must hold the joystick lock, since a close on the other thread
// erases records.
PlatformJoystick* PlatformFindJoystick(uint32_t id)
{
  for (const auto& record : PlatformJoystickList())
  {
    if (record->id == id)
      return record.get();
  }
  return nullptr;
}

namespace
{
  // Gives an empty string on null. Longer names are cut to 63 characters and always end
  // terminated.
  void CopyName(char (&target)[64], const char* name)
  {
    target[0] = '\0';
    if (name)
    {
      strncpy(target, name, sizeof(target) - 1);
      target[sizeof(target) - 1] = '\0';
    }
  }

  // Divides by 32768 below zero and by 32767 above, so both ends map exactly: -32768 gives -1.0
  // and 32767 gives 1.0.
  float AxisValue(Sint16 v)
  {
    return v < 0 ? static_cast<float>(v) / 32768.0f : static_cast<float>(v) / 32767.0f;
  }

  bool Contains(const std::string& text, const char* fragment)
  {
    return text.find(fragment) != std::string::npos;
  }
}

// Counts SDL's connected devices, not this file's open list, so unopened joysticks count too. A
// negative count becomes 0.
int PlatformJoystickCount()
{
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  SDL_free(ids);
  return std::max(count, 0);
}

// Copies SDL's id array and frees it. Positions in this list are the indices used by
// PlatformJoystickIndex and PlatformGetJoystickInfo.
std::vector<uint32_t> PlatformListJoystickIds()
{
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  std::vector<uint32_t> list;
  if (ids)
    list.assign(ids, ids + std::max(count, 0));
  SDL_free(ids);
  return list;
}

// The index is the id's position in SDL's current list, or -1 when the device is gone. It can
// shift as devices come and go.
int PlatformJoystickIndex(uint32_t id)
{
  const std::vector<uint32_t> ids = PlatformListJoystickIds();
  const auto found = std::find(ids.begin(), ids.end(), id);
  return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

// The index is checked against a fresh list, so an index taken from an older list may now name a
// different device.
bool PlatformGetJoystickInfo(int index, JoystickInfo* out)
{
  if (!out)
    return false;
  const std::vector<uint32_t> ids = PlatformListJoystickIds();
  if (index < 0 || index >= static_cast<int>(ids.size()))
    return false;
  PlatformFillJoystickInfo(ids[static_cast<size_t>(index)], index, out);
  return true;
}

// Opens a temporary handle to read counts and capabilities, then closes it. If that open fails,
// only id, index, gamepad flag, name, vendor and product are filled; the rest keep their zero
// defaults.
void PlatformFillJoystickInfo(uint32_t id, int index, JoystickInfo* out)
{
  *out = JoystickInfo{};
  out->id = id;
  out->index = index;
  out->isGamepad = SDL_IsGamepad(id);
  CopyName(out->name, out->isGamepad ? SDL_GetGamepadNameForID(id) : SDL_GetJoystickNameForID(id));
  out->vendor = SDL_GetJoystickVendorForID(id);
  out->product = SDL_GetJoystickProductForID(id);
  SDL_Joystick* joystick = SDL_OpenJoystick(id);
  if (!joystick)
    return;
  // A negative count, SDL's error result, becomes 0 before narrowing.
  out->numAxes = static_cast<uint8_t>(std::max(SDL_GetNumJoystickAxes(joystick), 0));
  out->numButtons = static_cast<uint8_t>(std::max(SDL_GetNumJoystickButtons(joystick), 0));
  out->numHats = static_cast<uint8_t>(std::max(SDL_GetNumJoystickHats(joystick), 0));
  const SDL_PropertiesID properties = SDL_GetJoystickProperties(joystick);
  out->hasRumble = SDL_GetBooleanProperty(properties, SDL_PROP_JOYSTICK_CAP_RUMBLE_BOOLEAN, false);
  out->hasTriggerRumble = SDL_GetBooleanProperty(properties, SDL_PROP_JOYSTICK_CAP_TRIGGER_RUMBLE_BOOLEAN, false);
  out->isHaptic = SDL_IsJoystickHaptic(joystick);
  SDL_CloseJoystick(joystick);
}

bool PlatformOpenJoystick(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  // Id 0 is rejected, and an id already in the list is not opened a second time.
  if (id == 0 || PlatformFindJoystick(id))
    return false;
  const int index = PlatformJoystickIndex(id);
  if (index < 0)
    return false;
  auto record = std::make_unique<PlatformJoystick>();
  record->id = id;
  PlatformFillJoystickInfo(id, index, &record->info);
  // Gamepads open through the gamepad API. Their joystick handle is the gamepad's own, not opened
  // separately, which is why close releases only the gamepad.
  if (record->info.isGamepad)
  {
    record->gamepad = SDL_OpenGamepad(id);
    // On failure the record is dropped without being listed, and nothing stays open.
    if (!record->gamepad)
      return false;
    record->joystick = SDL_GetGamepadJoystick(record->gamepad);
  }
  else
  {
    record->joystick = SDL_OpenJoystick(id);
    if (!record->joystick)
      return false;
  }
  // A record is listed only once it holds a handle, so every listed record has a gamepad or a
  // joystick.
  PlatformJoystickList().push_back(std::move(record));
  return true;
}

void PlatformCloseJoystick(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  auto& list = PlatformJoystickList();
  auto found = std::find_if(list.begin(), list.end(), [id](const auto& record) { return record->id == id; });
  if (found == list.end())
    return;
  PlatformJoystick& record = **found;
  // The haptic effects and device are released before the joystick they came from is closed.
  PlatformReleaseHaptic(record);
  if (record.gamepad)
    SDL_CloseGamepad(record.gamepad);
  else if (record.joystick)
    SDL_CloseJoystick(record.joystick);
  // Erasing destroys the record, so any PlatformJoystick* taken before now dangles.
  list.erase(found);
}

// Only the four single and four diagonal directions map to angles. Centred and contradictory sets
// such as up plus down give -1.
int PlatformHatAngle(uint8_t bits)
{
  switch (bits)
  {
  case SDL_HAT_UP: return 0;
  case SDL_HAT_RIGHTUP: return 45;
  case SDL_HAT_RIGHT: return 90;
  case SDL_HAT_RIGHTDOWN: return 135;
  case SDL_HAT_DOWN: return 180;
  case SDL_HAT_LEFTDOWN: return 225;
  case SDL_HAT_LEFT: return 270;
  case SDL_HAT_LEFTUP: return 315;
  default: return -1;
  }
}

bool PlatformReadJoystick(uint32_t id, JoystickState* out)
{
  if (!out)
    return false;
  std::lock_guard<std::recursive_mutex> lock(PlatformJoystickMutex());
  const PlatformJoystick* record = PlatformFindJoystick(id);
  if (!record || !record->joystick)
    return false;
  *out = JoystickState{};
  out->id = id;
  out->valid = true;
  SDL_Joystick* joystick = record->joystick;
  // At most 8 axes and 128 buttons fit the snapshot; further ones are dropped.
  const int axes = std::min(SDL_GetNumJoystickAxes(joystick), 8);
  for (int i = 0; i < axes; i++)
    out->axes[i] = AxisValue(SDL_GetJoystickAxis(joystick, i));
  const int buttons = std::min(SDL_GetNumJoystickButtons(joystick), 128);
  for (int i = 0; i < buttons; i++)
  {
    if (SDL_GetJoystickButton(joystick, i))
      out->buttons[i >> 6] |= 1ull << (i & 63);
  }
  const int hats = SDL_GetNumJoystickHats(joystick);
  // Hats beyond the fourth are ignored, and missing ones stay -1 (centred).
  for (int j = 0; j < 4; j++)
    out->hats[j] = static_cast<int16_t>(j < hats ? PlatformHatAngle(SDL_GetJoystickHat(joystick, j)) : -1);
  if (record->gamepad)
  {
    // Read by SDL's mapped names, so padAxes has the same order on every pad: left X, left Y,
    // right X, right Y, then the two triggers.
    static const SDL_GamepadAxis kSticks[] = { SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY, SDL_GAMEPAD_AXIS_RIGHTX,
                                               SDL_GAMEPAD_AXIS_RIGHTY };
    for (int i = 0; i < 4; i++)
      out->padAxes[i] = AxisValue(SDL_GetGamepadAxis(record->gamepad, kSticks[i]));
    // Triggers are divided by 32767 only, because SDL reports them from 0 to 32767.
    out->padAxes[4] = static_cast<float>(SDL_GetGamepadAxis(record->gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) / 32767.0f;
    out->padAxes[5] = static_cast<float>(SDL_GetGamepadAxis(record->gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) / 32767.0f;
    // Each gamepad button value b from 0 to 20 sets bit b of padButtons.
    for (int b = 0; b <= 20; b++)
    {
      if (SDL_GetGamepadButton(record->gamepad, static_cast<SDL_GamepadButton>(b)))
        out->padButtons |= 1u << b;
    }
  }
  return true;
}

std::string GamepadFamilyOfName(const std::string& name)
{
  // Matching runs over a lowercase copy, and the first rule that matches wins. So "xbox" is tested
  // before "xinput controller", and within Xbox "series" before "one". An empty name gives
  // "generic".
  std::string lower = name;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (Contains(lower, "xbox"))
    return Contains(lower, "series") ? "xboxseries" : Contains(lower, "one") ? "xboxone" : "xbox360";
  if (Contains(lower, "xinput controller"))
    return "xbox360";
  if (Contains(lower, "dualsense") || Contains(lower, "ps5") || Contains(lower, "playstation 5"))
    return "ps5";
  if (Contains(lower, "dualshock 4") || Contains(lower, "ps4") || Contains(lower, "playstation 4") ||
      Contains(lower, "wireless controller"))
    return "ps4";
  if (Contains(lower, "dualshock 3") || Contains(lower, "ps3") || Contains(lower, "playstation 3"))
    return "ps3";
  if (Contains(lower, "8bitdo") || (Contains(lower, "nintendo") && Contains(lower, "pro controller")))
    return "8bitdo";
  return "generic";
}

GamepadFamilyProbe ProbeGamepadFamily()
{
  GamepadFamilyProbe probe;
  // With no gamepad init or no device, the probe is returned empty: name, family and input system
  // are all empty strings.
  if (!PlatformInit(PlatformInitGamepad) || PlatformJoystickCount() == 0)
    return probe;
  const std::vector<uint32_t> ids = PlatformListJoystickIds();
  // The first device SDL reports as a gamepad is chosen. With none, index 0, the first joystick,
  // is used.
  int chosen = 0;
  for (size_t i = 0; i < ids.size(); i++)
  {
    if (SDL_IsGamepad(ids[i]))
    {
      chosen = static_cast<int>(i);
      break;
    }
  }
  JoystickInfo info;
  if (PlatformGetJoystickInfo(chosen, &info))
  {
    probe.isGamepad = info.isGamepad;
    // An empty name leaves deviceName empty, so the family becomes "generic".
    if (info.name[0])
      probe.deviceName = info.name;
  }
  probe.family = GamepadFamilyOfName(probe.deviceName);
  probe.inputSystem = probe.isGamepad ? "sdlgamepad" : "sdl";
  return probe;
}
