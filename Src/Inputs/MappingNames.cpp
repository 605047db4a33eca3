/*
 * Provides the name tables of the mapping language and case-insensitive lookup in them. Key names
 * and mouse parts are fixed arrays. In the mouse table, several names share one part number. The
 * joystick table is generated on first use and kept as a function-local static; its strings own
 * the text its row pointers refer to. FindMappingPart scans a table linearly and returns the part
 * of the first row whose whole name matches.
 */
#include "Inputs/MappingNames.h"

#include <array>
#include <cctype>
#include <string>

namespace
{
  const char* const kKeyNames[] = {
    "BACKSPACE", "TAB", "CLEAR", "RETURN", "PAUSE", "ESCAPE", "SPACE", "EXCLAIM", "DBLQUOTE", "HASH", "DOLLAR",
    "AMPERSAND", "QUOTE", "LEFTPAREN", "RIGHTPAREN", "ASTERISK", "PLUS", "COMMA", "MINUS", "PERIOD", "SLASH",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "COLON", "SEMICOLON", "LESS", "EQUALS", "GREATER", "QUESTION", "AT", "LEFTBRACKET", "BACKSLASH", "RIGHTBRACKET",
    "CARET", "UNDERSCORE", "BACKQUOTE",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z",
    "DEL", "KEYPAD0", "KEYPAD1", "KEYPAD2", "KEYPAD3", "KEYPAD4", "KEYPAD5", "KEYPAD6", "KEYPAD7", "KEYPAD8",
    "KEYPAD9", "KEYPADPERIOD", "KEYPADDIVIDE", "KEYPADMULTIPLY", "KEYPADMINUS", "KEYPADPLUS", "KEYPADENTER",
    "KEYPADEQUALS", "UP", "DOWN", "RIGHT", "LEFT", "INSERT", "HOME", "END", "PGUP", "PGDN",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15",
    "NUMLOCK", "CAPSLOCK", "SCROLLLOCK", "SHIFT", "RIGHTSHIFT", "LEFTSHIFT", "CTRL", "RIGHTCTRL", "LEFTCTRL", "ALT",
    "RIGHTALT", "LEFTALT", "RIGHTMETA", "LEFTMETA", "RIGHTWINDOWS", "LEFTWINDOWS", "ALTGR", "COMPOSE", "HELP",
    "PRINT", "SYSREQ", "BREAK", "MENU", "POWER", "EURO", "UNDO"
  };
  static_assert(std::size(kKeyNames) == 138);

  // Part numbers run X 0-3, Y 4-7, Z 8-11, each as plain, inverted, positive and negative. Buttons
  // take 12-16. Direction names such as RIGHT and WHEEL_UP reuse an axis half's number.
  const MappingPartName kMouseParts[] = {
    { "XAXIS", 0 }, { "XAXIS_INV", 1 }, { "XAXIS_POS", 2 }, { "XAXIS_NEG", 3 }, { "RIGHT", 2 }, { "LEFT", 3 },
    { "AXIS1", 0 }, { "AXIS1_INV", 1 }, { "AXIS1_POS", 2 }, { "AXIS1_NEG", 3 },
    { "YAXIS", 4 }, { "YAXIS_INV", 5 }, { "YAXIS_POS", 6 }, { "YAXIS_NEG", 7 }, { "DOWN", 6 }, { "UP", 7 },
    { "AXIS2", 4 }, { "AXIS2_INV", 5 }, { "AXIS2_POS", 6 }, { "AXIS2_NEG", 7 },
    { "ZAXIS", 8 }, { "ZAXIS_INV", 9 }, { "ZAXIS_POS", 10 }, { "ZAXIS_NEG", 11 }, { "WHEEL_UP", 10 },
    { "WHEEL_DOWN", 11 },
    { "AXIS3", 8 }, { "AXIS3_INV", 9 }, { "AXIS3_POS", 10 }, { "AXIS3_NEG", 11 },
    { "LEFT_BUTTON", 12 }, { "BUTTON1", 12 }, { "MIDDLE_BUTTON", 13 }, { "BUTTON2", 13 }, { "RIGHT_BUTTON", 14 },
    { "BUTTON3", 14 }, { "BUTTONX1", 15 }, { "BUTTON4", 15 }, { "BUTTONX2", 16 }, { "BUTTON5", 16 },
  };
  static_assert(std::size(kMouseParts) == 40);

  struct JoyPartTable
  {
    // names owns the text; rows hold pointers into it, so the object must stay where it was built.
    std::array<std::string, 116> names;
    std::array<MappingPartName, 116> rows;

    JoyPartTable()
    {
      static const char* const axisNames[] = { "XAXIS", "YAXIS", "ZAXIS", "RXAXIS", "RYAXIS", "RZAXIS", "SLIDER1",
                                               "SLIDER2" };
      static const char* const endings[] = { "", "_INV", "_POS", "_NEG" };
      size_t row = 0;
      auto add = [&](std::string name, int part) {
        names[row] = std::move(name);
        // The name pointer is left null here and filled in after every string is stored.
        rows[row] = { nullptr, part };
        row++;
      };
      for (int axis = 0; axis < 8; axis++)
      {
        for (int dir = 0; dir < 4; dir++)
          add(std::string(axisNames[axis]) + endings[dir], 4 * axis + dir);
        if (axis == 0)
        {
          add("RIGHT", 2);
          add("LEFT", 3);
        }
        else if (axis == 1)
        {
          add("DOWN", 6);
          add("UP", 7);
        }
        for (int dir = 0; dir < 4; dir++)
          add("AXIS" + std::to_string(axis + 1) + endings[dir], 4 * axis + dir);
      }
      static const char* const povDirs[] = { "UP", "DOWN", "LEFT", "RIGHT" };
      for (int hat = 0; hat < 4; hat++)
      {
        for (int dir = 0; dir < 4; dir++)
          add("POV" + std::to_string(hat + 1) + "_" + povDirs[dir], 32 + 4 * hat + dir);
      }
      for (int button = 1; button <= 32; button++)
        add("BUTTON" + std::to_string(button), 47 + button);
      for (size_t i = 0; i < rows.size(); i++)
        rows[i].name = names[i].c_str();
    }
  };

  const JoyPartTable& JoyParts()
  {
    // Built once, on the first call; C++ makes that initialisation thread-safe, and the reference
    // stays valid for the program's life.
    static const JoyPartTable table;
    return table;
  }
}

std::span<const char* const> MappingKeyNames()
{
  return kKeyNames;
}

std::span<const MappingPartName> MappingMouseParts()
{
  return kMouseParts;
}

std::span<const MappingPartName> MappingJoyParts()
{
  return JoyParts().rows;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
  {
    // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int FindMappingPart(std::span<const MappingPartName> table, std::string_view name)
{
  for (const MappingPartName& row : table)
  {
    if (EqualsNoCase(row.name, name))
      return row.part;
  }
  // -1 when no row matches, which includes an empty name.
  return -1;
}
