#include "GUI/GuiBindingRules.h"
#include "Inputs/MappingNames.h"

#include <optional>
#include <string_view>
#include <strings.h>
#include <vector>

namespace
{
  std::string Trim(const std::string& text)
  {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
      return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
  }

  std::vector<std::string> SplitAny(const std::string& text, const char* separators)
  {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
      size_t at = text.find_first_of(separators, start);
      pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos)
        return pieces;
      start = at + 1;
    }
  }

  bool StartsWithNoCase(const std::string& text, const char* prefix)
  {
    size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
  }

  std::optional<std::string> TextValue(const Util::Config::Node& config, const char* key)
  {
    const Util::Config::Node* node = config.Find(key);
    if (!node || !node->HasValue())
      return std::nullopt;
    return node->ReadAs<std::string>();
  }
}

std::string GuiGearShiftBindings(const Util::Config::Node& config)
{
  std::vector<std::string> joystick;
  for (const char* key : {"InputGearShift1", "InputGearShift2", "InputGearShift3", "InputGearShift4"})
  {
    std::optional<std::string> text = TextValue(config, key);
    if (!text)
      continue;
    for (std::string piece : SplitAny(*text, ",+"))
    {
      piece = Trim(piece);
      if (!piece.empty() && piece[0] == '!')
        piece = Trim(piece.substr(1));
      if (piece.size() <= 3 || !StartsWithNoCase(piece, "JOY"))
        continue;
      bool seen = false;
      for (const std::string& kept : joystick)
        seen = seen || strcasecmp(kept.c_str(), piece.c_str()) == 0;
      if (!seen)
        joystick.push_back(piece);
    }
  }
  if (joystick.empty())
    return {};

  std::vector<std::string> keys;
  if (std::optional<std::string> neutral = TextValue(config, "InputGearShiftN"))
    for (std::string piece : SplitAny(*neutral, ","))
    {
      piece = Trim(piece);
      if (piece.size() > 4 && StartsWithNoCase(piece, "KEY_"))
        keys.push_back(piece);
    }
  if (keys.empty())
    keys.push_back("KEY_T");

  std::string result;
  for (size_t i = 0; i < keys.size(); ++i)
    result += (i ? "," : "") + keys[i];
  result += ",";
  for (size_t i = 0; i < joystick.size(); ++i)
    result += (i ? "+!" : "!") + joystick[i];
  return result;
}

namespace
{
  // Whether a gamepad input system reads this joystick token. It reads six axes of a
  // recognised pad: the sticks as X, Y, RX and RY and the triggers as Z (left) and RZ
  // (right), each trigger from 0 to full and never below, so that a trigger's negative
  // half and the axes past the sixth never move. Anything else is read as bound.
  bool GamepadReadsToken(const std::string& token)
  {
    if (token.size() < 4 || strncasecmp(token.c_str(), "JOY", 3) != 0)
      return true;
    const size_t underscore = token.find('_');
    if (underscore == std::string::npos)
      return true;
    const int part = FindMappingPart(MappingJoyParts(), std::string_view(token).substr(underscore + 1));
    if (part < 0 || part >= 32)
      return true;
    const int axis = part / 4;
    const bool negativeHalf = part % 4 == 3;
    const bool trigger = axis == 2 || axis == 5;
    return axis < 6 && !(trigger && negativeHalf);
  }
}

BrakeBindingCheck CheckBrakeBinding(const Util::Config::Node& config)
{
  BrakeBindingCheck check;
  std::string system = config["InputSystem"].ReadAsOr<std::string>("sdlgamepad");
  check.separateTriggers = system == "xinput" || system == "sdlgamepad";
  check.expected = check.separateTriggers ? "JOY1_RZAXIS" : "JOY1_ZAXIS_POS";
  check.repair = check.separateTriggers ? "KEY_DOWN,JOY1_RZAXIS" : "KEY_DOWN,JOY1_ZAXIS_POS";
  // The plain joystick path reads every axis a device has, so only a gamepad system can
  // leave a brake binding unread. A shared-axis binding ("ZAXIS_POS") is read there too,
  // as the left trigger: the brake responds, if not on the trigger the preset would use.
  if (!check.separateTriggers)
    return check;
  for (const std::string& piece : SplitAny(config["InputBrake"].ReadAsOr<std::string>(""), ",+"))
  {
    std::string token = Trim(piece);
    if (!token.empty() && token.front() == '!')
      token.erase(0, 1);
    if (!GamepadReadsToken(token))
      check.mismatch = true;
  }
  return check;
}
