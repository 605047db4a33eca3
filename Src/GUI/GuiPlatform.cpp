/*
 * Connects Dear ImGui's IO to the program's window layer. Init installs the clipboard callbacks
 * and Shutdown removes them. NewFrame sets the display size, framebuffer scale, text input, frame
 * time and cursor before each frame. ProcessEvent turns each PlatformEvent into ImGui input. The
 * last frame's time, the modifier set and the clipboard text are file-level state shared across
 * these calls.
 */
#include "GUI/GuiPlatform.h"

#include "GUI/GuiSdlKeys.h"

#include "Inputs/PlatformInput.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace
{
  // Zero means no frame yet; Init and Shutdown reset it, so the first frame after either uses a
  // fixed 1/60 step.
  uint64_t g_lastFrameNs = 0;
  GuiModifierKeys g_modifiers;
  // Holds the last clipboard text so the pointer GuiClipboardGet returns stays valid after it
  // returns.
  std::string g_clipboard;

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
  // Returns early when no ImGui context is current, as GetIO needs one.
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
  // For a 1280x720 window of 2560x1440 pixels the scale is 2.0 on each axis; a zero-sized window
  // keeps 1.0 instead of dividing by zero.
  if (width >= 1 && height >= 1)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixelWidth) / width, static_cast<float>(pixelHeight) / height);
  else
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  // Text input follows WantTextInput as ImGui last set it.
  PlatformSetTextInput(window, io.WantTextInput);

  const uint64_t now = PlatformTicksNs();
  // Later steps are kept between 1e-6 and 0.1 seconds: ImGui needs a positive delta, and a
  // 2-second stall counts as only 0.1.
  if (g_lastFrameNs == 0)
    io.DeltaTime = 1.0f / 60.0f;
  else
    io.DeltaTime = std::clamp(static_cast<float>(static_cast<double>(now - g_lastFrameNs) / 1e9), 1e-6f, 0.1f);
  g_lastFrameNs = now;

  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)
    return;
  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  // When ImGui draws its own cursor, or asks for none, the system cursor is hidden.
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
    // Losing focus also moves the pointer off the window, so nothing stays hovered.
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    return true;
  case PlatformEventMouseMotion:
    io.AddMousePosEvent(event.x, event.y);
    return true;
  case PlatformEventMouseDown:
  case PlatformEventMouseUp:
  {
    static const int kButtons[] = {-1, 0, 2, 1, 3, 4};
    // Buttons outside 1 to 5 are refused; the table sends button 3, for example, to ImGui button
    // 1.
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
    // The modifier set is fed before the key lookup, so a key with no ImGui key still updates it.
    GuiFeedModifier(io, g_modifiers, code, down);
    const ImGuiKey imguiKey = GuiImGuiKeyOf(static_cast<SDL_Keycode>(event.keyCode), code);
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
  // A failed read gives an empty string rather than stale text.
  if (!PlatformGetClipboardText(g_clipboard))
    g_clipboard.clear();
  return g_clipboard.c_str();
}

void GuiClipboardSet(ImGuiContext*, const char* text)
{
  SDL_SetClipboardText(text ? text : "");
}
