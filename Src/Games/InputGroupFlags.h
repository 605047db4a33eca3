#pragma once
// The groups of game inputs a game uses. A Game's `inputs` field holds these bits;
// the input system matches each input's group against them and the board's I/O
// ports test them.

#include <array>
#include <cstdint>
#include <string_view>

enum InputGroupFlags : uint32_t
{
  GAME_INPUT_COMMON = 0x000001,
  GAME_INPUT_VEHICLE = 0x000002,
  GAME_INPUT_JOYSTICK1 = 0x000004,
  GAME_INPUT_JOYSTICK2 = 0x000008,
  GAME_INPUT_FIGHTING = 0x000010,
  GAME_INPUT_VR4 = 0x000020,
  GAME_INPUT_VIEWCHANGE = 0x000040,
  GAME_INPUT_SHIFT4 = 0x000080,
  GAME_INPUT_SHIFTUPDOWN = 0x000100,
  GAME_INPUT_HANDBRAKE = 0x000200,
  GAME_INPUT_HARLEY = 0x000400,
  GAME_INPUT_GUN1 = 0x000800,
  GAME_INPUT_GUN2 = 0x001000,
  GAME_INPUT_ANALOG_JOYSTICK = 0x002000,
  GAME_INPUT_TWIN_JOYSTICKS = 0x004000,
  GAME_INPUT_SOCCER = 0x008000,
  GAME_INPUT_SPIKEOUT = 0x010000,
  GAME_INPUT_ANALOG_GUN1 = 0x020000,
  GAME_INPUT_ANALOG_GUN2 = 0x040000,
  GAME_INPUT_SKI = 0x080000,
  GAME_INPUT_MAGTRUCK = 0x100000,
  GAME_INPUT_FISHING = 0x200000,
  GAME_INPUT_ALL = 0x3FFFFF
};

struct InputGroupName
{
  std::string_view name;
  uint32_t bit;
};

// The names Games.xml uses for the groups, bit 0 first.
inline constexpr std::array<InputGroupName, 22> kInputGroupNames = { {
  { "common", GAME_INPUT_COMMON },
  { "vehicle", GAME_INPUT_VEHICLE },
  { "joystick1", GAME_INPUT_JOYSTICK1 },
  { "joystick2", GAME_INPUT_JOYSTICK2 },
  { "fighting", GAME_INPUT_FIGHTING },
  { "vr4", GAME_INPUT_VR4 },
  { "viewchange", GAME_INPUT_VIEWCHANGE },
  { "shift4", GAME_INPUT_SHIFT4 },
  { "shiftupdown", GAME_INPUT_SHIFTUPDOWN },
  { "handbrake", GAME_INPUT_HANDBRAKE },
  { "harley", GAME_INPUT_HARLEY },
  { "gun1", GAME_INPUT_GUN1 },
  { "gun2", GAME_INPUT_GUN2 },
  { "analog_joystick", GAME_INPUT_ANALOG_JOYSTICK },
  { "twin_joysticks", GAME_INPUT_TWIN_JOYSTICKS },
  { "soccer", GAME_INPUT_SOCCER },
  { "spikeout", GAME_INPUT_SPIKEOUT },
  { "analog_gun1", GAME_INPUT_ANALOG_GUN1 },
  { "analog_gun2", GAME_INPUT_ANALOG_GUN2 },
  { "ski", GAME_INPUT_SKI },
  { "magtruck", GAME_INPUT_MAGTRUCK },
  { "fishing", GAME_INPUT_FISHING },
} };

// The bit of a group name (exact match), 0 for a name that is not a group.
constexpr uint32_t InputGroupBit(std::string_view name)
{
  for (const auto& group : kInputGroupNames)
  {
    if (group.name == name)
      return group.bit;
  }
  return 0;
}
