/*
 * Translates SDL key events into Dear ImGui key codes and modifier state. GuiImGuiKeyOf takes
 * letters and digits from the layout-dependent key code and falls back to a scancode table for
 * every other key. GuiFeedModifier keeps one held flag per physical modifier in a caller-owned
 * GuiModifierKeys and, after each change, re-sends the four combined modifier states to ImGuiIO.
 * The caller has to pass the same GuiModifierKeys for every event, or left and right presses stop
 * combining.
 */
#include "GUI/GuiSdlKeys.h"

namespace
{
  // Gives each of the eight modifier scancodes its index in GuiModifierKeys::held: pairs in Ctrl,
  // Shift, Alt, Super order, left at the even index and right at the odd one. Any other key gets
  // -1, which makes GuiFeedModifier ignore it. The pairing has to match the OR pairs in
  // GuiFeedModifier.
  int ModifierSlot(SDL_Scancode code)
  {
    switch (code)
    {
    case SDL_SCANCODE_LCTRL: return 0;
    case SDL_SCANCODE_RCTRL: return 1;
    case SDL_SCANCODE_LSHIFT: return 2;
    case SDL_SCANCODE_RSHIFT: return 3;
    case SDL_SCANCODE_LALT: return 4;
    case SDL_SCANCODE_RALT: return 5;
    case SDL_SCANCODE_LGUI: return 6;
    case SDL_SCANCODE_RGUI: return 7;
    default: return -1;
    }
  }

  // Maps by physical position. Each range check relies on SDL's scancodes and ImGui's keys running
  // in the same order inside the block. For example, SDL_SCANCODE_C is SDL_SCANCODE_A + 2, so it
  // yields ImGuiKey_A + 2, which is ImGuiKey_C.
  ImGuiKey KeyOfScancode(SDL_Scancode code)
  {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
      return static_cast<ImGuiKey>(ImGuiKey_A + (code - SDL_SCANCODE_A));
    // SDL numbers the digit row 1 to 9 and then 0, while ImGui's digits start at 0. Only 1 to 9
    // shift as one block, and 0 is mapped in the switch below.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
      return static_cast<ImGuiKey>(ImGuiKey_1 + (code - SDL_SCANCODE_1));
    // SDL's F13 does not follow F12 directly, so the function keys take two separate ranges.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
      return static_cast<ImGuiKey>(ImGuiKey_F1 + (code - SDL_SCANCODE_F1));
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24)
      return static_cast<ImGuiKey>(ImGuiKey_F13 + (code - SDL_SCANCODE_F13));
    // Keypad 0 comes after keypad 9 in SDL but before keypad 1 in ImGui, so only 1 to 9 map as a
    // range and keypad 0 is in the switch.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
      return static_cast<ImGuiKey>(ImGuiKey_Keypad1 + (code - SDL_SCANCODE_KP_1));
    switch (code)
    {
    case SDL_SCANCODE_0: return ImGuiKey_0;
    case SDL_SCANCODE_RETURN: return ImGuiKey_Enter;
    case SDL_SCANCODE_ESCAPE: return ImGuiKey_Escape;
    case SDL_SCANCODE_BACKSPACE: return ImGuiKey_Backspace;
    case SDL_SCANCODE_TAB: return ImGuiKey_Tab;
    case SDL_SCANCODE_SPACE: return ImGuiKey_Space;
    case SDL_SCANCODE_MINUS: return ImGuiKey_Minus;
    case SDL_SCANCODE_EQUALS: return ImGuiKey_Equal;
    case SDL_SCANCODE_LEFTBRACKET: return ImGuiKey_LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return ImGuiKey_RightBracket;
    case SDL_SCANCODE_BACKSLASH: return ImGuiKey_Backslash;
    // Both non-US keys land on the one ImGui key, so ImGui cannot tell them apart.
    case SDL_SCANCODE_NONUSHASH: return ImGuiKey_Oem102;
    case SDL_SCANCODE_NONUSBACKSLASH: return ImGuiKey_Oem102;
    case SDL_SCANCODE_SEMICOLON: return ImGuiKey_Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return ImGuiKey_Apostrophe;
    case SDL_SCANCODE_GRAVE: return ImGuiKey_GraveAccent;
    case SDL_SCANCODE_COMMA: return ImGuiKey_Comma;
    case SDL_SCANCODE_PERIOD: return ImGuiKey_Period;
    case SDL_SCANCODE_SLASH: return ImGuiKey_Slash;
    case SDL_SCANCODE_CAPSLOCK: return ImGuiKey_CapsLock;
    case SDL_SCANCODE_PRINTSCREEN: return ImGuiKey_PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return ImGuiKey_ScrollLock;
    case SDL_SCANCODE_PAUSE: return ImGuiKey_Pause;
    case SDL_SCANCODE_INSERT: return ImGuiKey_Insert;
    case SDL_SCANCODE_HOME: return ImGuiKey_Home;
    case SDL_SCANCODE_PAGEUP: return ImGuiKey_PageUp;
    case SDL_SCANCODE_DELETE: return ImGuiKey_Delete;
    case SDL_SCANCODE_END: return ImGuiKey_End;
    case SDL_SCANCODE_PAGEDOWN: return ImGuiKey_PageDown;
    case SDL_SCANCODE_RIGHT: return ImGuiKey_RightArrow;
    case SDL_SCANCODE_LEFT: return ImGuiKey_LeftArrow;
    case SDL_SCANCODE_DOWN: return ImGuiKey_DownArrow;
    case SDL_SCANCODE_UP: return ImGuiKey_UpArrow;
    case SDL_SCANCODE_NUMLOCKCLEAR: return ImGuiKey_NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return ImGuiKey_KeypadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return ImGuiKey_KeypadMultiply;
    case SDL_SCANCODE_KP_MINUS: return ImGuiKey_KeypadSubtract;
    case SDL_SCANCODE_KP_PLUS: return ImGuiKey_KeypadAdd;
    case SDL_SCANCODE_KP_ENTER: return ImGuiKey_KeypadEnter;
    case SDL_SCANCODE_KP_0: return ImGuiKey_Keypad0;
    case SDL_SCANCODE_KP_PERIOD: return ImGuiKey_KeypadDecimal;
    case SDL_SCANCODE_KP_EQUALS: return ImGuiKey_KeypadEqual;
    case SDL_SCANCODE_APPLICATION: return ImGuiKey_Menu;
    // Modifiers are also reported as plain keys here; the ImGuiMod_ flags come only from
    // GuiFeedModifier.
    case SDL_SCANCODE_LCTRL: return ImGuiKey_LeftCtrl;
    case SDL_SCANCODE_RCTRL: return ImGuiKey_RightCtrl;
    case SDL_SCANCODE_LSHIFT: return ImGuiKey_LeftShift;
    case SDL_SCANCODE_RSHIFT: return ImGuiKey_RightShift;
    case SDL_SCANCODE_LALT: return ImGuiKey_LeftAlt;
    case SDL_SCANCODE_RALT: return ImGuiKey_RightAlt;
    case SDL_SCANCODE_LGUI: return ImGuiKey_LeftSuper;
    case SDL_SCANCODE_RGUI: return ImGuiKey_RightSuper;
    default: return ImGuiKey_None;
    }
  }
}

// Upper- and lower-case key codes give the same ImGuiKey. For example, key '7' gives ImGuiKey_0 +
// 7, which is ImGuiKey_7. A key code outside these ranges, such as an accented letter, falls back
// to the scancode.
ImGuiKey GuiImGuiKeyOf(SDL_Keycode key, SDL_Scancode scancode)
{
  if (key >= 'a' && key <= 'z')
    return static_cast<ImGuiKey>(ImGuiKey_A + (key - 'a'));
  if (key >= 'A' && key <= 'Z')
    return static_cast<ImGuiKey>(ImGuiKey_A + (key - 'A'));
  if (key >= '0' && key <= '9')
    return static_cast<ImGuiKey>(ImGuiKey_0 + (key - '0'));
  return KeyOfScancode(scancode);
}

void GuiFeedModifier(ImGuiIO& io, GuiModifierKeys& keys, SDL_Scancode scancode, bool down)
{
  const int slot = ModifierSlot(scancode);
  if (slot < 0)
    return;
  // Each side is tracked on its own. If left Ctrl is released while right Ctrl is held, held[0] is
  // false and held[1] is true, so Ctrl is still reported down.
  keys.held[slot] = down;
  // All four modifiers are re-sent on every change, not only the one whose key moved.
  io.AddKeyEvent(ImGuiMod_Ctrl, keys.held[0] || keys.held[1]);
  io.AddKeyEvent(ImGuiMod_Shift, keys.held[2] || keys.held[3]);
  io.AddKeyEvent(ImGuiMod_Alt, keys.held[4] || keys.held[5]);
  io.AddKeyEvent(ImGuiMod_Super, keys.held[6] || keys.held[7]);
}
