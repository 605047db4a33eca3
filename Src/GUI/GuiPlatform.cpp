#include "GUI/GuiPlatform.h"

#include "Inputs/PlatformInput.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace
{
  uint64_t g_lastFrameNs = 0;
  bool g_modifiers[8] = {};  // left/right Ctrl, Shift, Alt, Super
  std::string g_clipboard;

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

  ImGuiKey KeyOfScancode(SDL_Scancode code)
  {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
      return static_cast<ImGuiKey>(ImGuiKey_A + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
      return static_cast<ImGuiKey>(ImGuiKey_1 + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
      return static_cast<ImGuiKey>(ImGuiKey_F1 + (code - SDL_SCANCODE_F1));
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24)
      return static_cast<ImGuiKey>(ImGuiKey_F13 + (code - SDL_SCANCODE_F13));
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

  int PlatformCursorOf(ImGuiMouseCursor cursor)
  {
    switch (cursor)
    {
    case ImGuiMouseCursor_TextInput: return 1;
    case ImGuiMouseCursor_ResizeAll: return 2;
    case ImGuiMouseCursor_ResizeNS: return 3;
    case ImGuiMouseCursor_ResizeEW: return 4;
    case ImGuiMouseCursor_ResizeNESW: return 5;
    case ImGuiMouseCursor_ResizeNWSE: return 6;
    case ImGuiMouseCursor_Hand: return 7;
    case ImGuiMouseCursor_NotAllowed: return 8;
    default: return 0;
    }
  }
}

bool GuiPlatformInit(PlatformWindow*)
{
  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = "Kestrel Platform";
  ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
  platform.Platform_GetClipboardTextFn = GuiClipboardGet;
  platform.Platform_SetClipboardTextFn = GuiClipboardSet;
  g_lastFrameNs = 0;
  return true;
}

void GuiPlatformShutdown()
{
  if (!ImGui::GetCurrentContext())
    return;
  ImGui::GetIO().BackendPlatformName = nullptr;
  ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
  platform.Platform_GetClipboardTextFn = nullptr;
  platform.Platform_SetClipboardTextFn = nullptr;
  g_lastFrameNs = 0;
}

void GuiPlatformNewFrame(PlatformWindow* window)
{
  ImGuiIO& io = ImGui::GetIO();
  int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
  PlatformWindow::GetSize(window, width, height);
  PlatformWindow::GetSizeInPixels(window, pixelWidth, pixelHeight);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  if (width >= 1 && height >= 1)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixelWidth) / width, static_cast<float>(pixelHeight) / height);
  else
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  PlatformSetTextInput(window, io.WantTextInput);

  const uint64_t now = PlatformTicksNs();
  if (g_lastFrameNs == 0)
    io.DeltaTime = 1.0f / 60.0f;
  else
    io.DeltaTime = std::clamp(static_cast<float>(static_cast<double>(now - g_lastFrameNs) / 1e9), 1e-6f, 0.1f);
  g_lastFrameNs = now;

  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)
    return;
  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  if (io.MouseDrawCursor || cursor == ImGuiMouseCursor_None)
    PlatformShowCursor(false);
  else
  {
    PlatformShowCursor(true);
    PlatformSetSystemCursor(window, PlatformCursorOf(cursor));
  }
}

bool GuiPlatformProcessEvent(const PlatformEvent& event)
{
  ImGuiIO& io = ImGui::GetIO();
  switch (event.kind)
  {
  case PlatformEventFocusGained:
    io.AddFocusEvent(true);
    return true;
  case PlatformEventFocusLost:
    io.AddFocusEvent(false);
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    return true;
  case PlatformEventMouseMotion:
    io.AddMousePosEvent(event.x, event.y);
    return true;
  case PlatformEventMouseDown:
  case PlatformEventMouseUp:
  {
    static const int kButtons[] = {-1, 0, 2, 1, 3, 4};
    if (event.button < 1 || event.button > 5)
      return false;
    io.AddMouseButtonEvent(kButtons[event.button], event.kind == PlatformEventMouseDown);
    return true;
  }
  case PlatformEventMouseWheel:
    io.AddMouseWheelEvent(-event.wheelX, event.wheelY);
    return true;
  case PlatformEventKeyDown:
  case PlatformEventKeyUp:
  {
    const bool down = event.kind == PlatformEventKeyDown;
    const SDL_Scancode code = static_cast<SDL_Scancode>(event.scancode);
    const int slot = ModifierSlot(code);
    if (slot >= 0)
    {
      g_modifiers[slot] = down;
      io.AddKeyEvent(ImGuiMod_Ctrl, g_modifiers[0] || g_modifiers[1]);
      io.AddKeyEvent(ImGuiMod_Shift, g_modifiers[2] || g_modifiers[3]);
      io.AddKeyEvent(ImGuiMod_Alt, g_modifiers[4] || g_modifiers[5]);
      io.AddKeyEvent(ImGuiMod_Super, g_modifiers[6] || g_modifiers[7]);
    }
    // The key code follows the keyboard layout, so letters and digits come from it.
    const uint32_t key = event.keyCode;
    ImGuiKey imguiKey = ImGuiKey_None;
    if (key >= 'a' && key <= 'z')
      imguiKey = static_cast<ImGuiKey>(ImGuiKey_A + (key - 'a'));
    else if (key >= 'A' && key <= 'Z')
      imguiKey = static_cast<ImGuiKey>(ImGuiKey_A + (key - 'A'));
    else if (key >= '0' && key <= '9')
      imguiKey = static_cast<ImGuiKey>(ImGuiKey_0 + (key - '0'));
    else
      imguiKey = KeyOfScancode(code);
    if (imguiKey == ImGuiKey_None)
      return false;
    io.AddKeyEvent(imguiKey, down);
    return true;
  }
  case PlatformEventText:
    if (event.text[0])
      io.AddInputCharactersUTF8(event.text);
    return true;
  default:
    return false;
  }
}

const char* GuiClipboardGet(ImGuiContext*)
{
  if (!PlatformGetClipboardText(g_clipboard))
    g_clipboard.clear();
  return g_clipboard.c_str();
}

void GuiClipboardSet(ImGuiContext*, const char* text)
{
  SDL_SetClipboardText(text ? text : "");
}
