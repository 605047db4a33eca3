/*
 * Holds the fixed table of key names with the scancode read for each, and finds a row by name.
 * SdlKeyTable returns the whole table as a span over static storage, so callers may keep it.
 * SdlKeyTableIndex returns a row position that indexes that same span.
 */
#include "Inputs/SdlKeyTable.h"
#include "Inputs/MappingNames.h"

#include <array>

namespace
{
  // SDL3's scancodes are the USB keyboard usage codes; 257 is the mode-switch key.
  constexpr SdlKeyRow kKeys[] = {
    { "BACKSPACE", 42 }, { "TAB", 43 }, { "CLEAR", 156 }, { "RETURN", 40 }, { "PAUSE", 72 }, { "ESCAPE", 41 },
    { "SPACE", 44 }, { "QUOTE", 52 }, { "LEFTPAREN", 182 }, { "RIGHTPAREN", 183 }, { "COMMA", 54 }, { "MINUS", 45 },
    { "PERIOD", 55 }, { "SLASH", 56 }, { "0", 39 }, { "1", 30 }, { "2", 31 }, { "3", 32 }, { "4", 33 }, { "5", 34 },
    { "6", 35 }, { "7", 36 }, { "8", 37 }, { "9", 38 }, { "SEMICOLON", 51 }, { "EQUALS", 46 }, { "LEFTBRACKET", 47 },
    { "BACKSLASH", 49 }, { "RIGHTBRACKET", 48 }, { "BACKQUOTE", 53 },
    { "A", 4 }, { "B", 5 }, { "C", 6 }, { "D", 7 }, { "E", 8 }, { "F", 9 }, { "G", 10 }, { "H", 11 }, { "I", 12 },
    { "J", 13 }, { "K", 14 }, { "L", 15 }, { "M", 16 }, { "N", 17 }, { "O", 18 }, { "P", 19 }, { "Q", 20 }, { "R", 21 },
    { "S", 22 }, { "T", 23 }, { "U", 24 }, { "V", 25 }, { "W", 26 }, { "X", 27 }, { "Y", 28 }, { "Z", 29 },
    { "DEL", 76 }, { "KEYPAD0", 98 }, { "KEYPAD1", 89 }, { "KEYPAD2", 90 }, { "KEYPAD3", 91 }, { "KEYPAD4", 92 },
    { "KEYPAD5", 93 }, { "KEYPAD6", 94 }, { "KEYPAD7", 95 }, { "KEYPAD8", 96 }, { "KEYPAD9", 97 },
    { "KEYPADPERIOD", 99 }, { "KEYPADDIVIDE", 84 }, { "KEYPADMULTIPLY", 85 }, { "KEYPADMINUS", 86 },
    { "KEYPADPLUS", 87 }, { "KEYPADENTER", 88 }, { "KEYPADEQUALS", 103 }, { "UP", 82 }, { "DOWN", 81 },
    { "RIGHT", 79 }, { "LEFT", 80 }, { "INSERT", 73 }, { "HOME", 74 }, { "END", 77 }, { "PGUP", 75 }, { "PGDN", 78 },
    { "F1", 58 }, { "F2", 59 }, { "F3", 60 }, { "F4", 61 }, { "F5", 62 }, { "F6", 63 }, { "F7", 64 }, { "F8", 65 },
    { "F9", 66 }, { "F10", 67 }, { "F11", 68 }, { "F12", 69 }, { "F13", 104 }, { "F14", 105 }, { "F15", 106 },
    { "RIGHTSHIFT", 229 }, { "LEFTSHIFT", 225 }, { "RIGHTCTRL", 228 }, { "LEFTCTRL", 224 }, { "RIGHTALT", 230 },
    { "LEFTALT", 226 }, { "RIGHTMETA", 231 }, { "LEFTMETA", 227 }, { "ALTGR", 257 }, { "HELP", 117 },
    { "SYSREQ", 154 }, { "MENU", 118 }, { "POWER", 102 }, { "UNDO", 122 },
  };
  // Ties the row count to the 112 keys the header promises, so adding or removing a row fails the
  // build until this count is changed too.
  static_assert(std::size(kKeys) == 112);
}

std::span<const SdlKeyRow> SdlKeyTable()
{
  return kKeys;
}

int SdlKeyTableIndex(std::string_view name)
{
  // Scans linearly in table order, so a search costs at most 112 case-blind compares and the first
  // matching row wins.
  for (size_t i = 0; i < std::size(kKeys); i++)
  {
    if (EqualsNoCase(kKeys[i].name, name))
      return static_cast<int>(i);
  }
  // An unknown name ends here, so callers must check for -1 before they index the table.
  return -1;
}
