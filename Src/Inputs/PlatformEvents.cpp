// SDL events translated into the program's event record; mouse events also feed the
// pointer state and the per-device mice.

#include "Inputs/PlatformInput.h"
#include "Inputs/PlatformMice.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

namespace
{
  PlatformWindow* WindowOf(SDL_WindowID id)
  {
    // ID 0 means no window and gives null without querying SDL.
    return id ? PlatformWindow::FromSdlWindow(SDL_GetWindowFromID(id)) : nullptr;
  }

  uint32_t ButtonBit(uint8_t button)
  {
    // SDL buttons 1-5 map to bits 0-4, the same bits as the 0x1F mask on motion state; other
    // buttons give 0 and leave the state unchanged.
    return button >= 1 && button <= 5 ? 1u << (button - 1) : 0u;
  }

  // Per-device data comes from the mouse thread while it has devices, unless the window
  // holds the mouse in relative mode.
  bool PerDeviceEvents()
  {
    return !PlatformRawMouseActive() || PlatformGetMouseState().relativeMode;
  }
}

uint32_t PlatformDecodeCodePoint(const char* text)
{
  // Decodes only the first UTF-8 code point. "é" (0xC3 0xA9) gives (0x03 << 6) | 0x29 = 0xE9. A
  // lead byte from 0x80-0xBF or 0xF8 up gives 0. A string ending early stops at its terminator,
  // keeping the bits already gathered.
  if (!text || !text[0])
    return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = bytes[0];
  int continuation = 0;
  uint32_t value = 0;
  if (lead < 0x80)
    return lead;
  if ((lead & 0xE0) == 0xC0)
  {
    continuation = 1;
    value = lead & 0x1F;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    continuation = 2;
    value = lead & 0x0F;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    continuation = 3;
    value = lead & 0x07;
  }
  else
    return 0;
  for (int i = 1; i <= continuation; i++)
  {
    if (!bytes[i])
      break;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  return value;
}

void PlatformSetTextInput(PlatformWindow* window, bool on)
{
  SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window);
  // Returns early when the window is null or its text input already has the requested state.
  if (!sdlWindow || SDL_TextInputActive(sdlWindow) == on)
    return;
  if (on)
    SDL_StartTextInput(sdlWindow);
  else
    SDL_StopTextInput(sdlWindow);
}

void PlatformPostQuit()
{
  SDL_Event event{};
  event.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&event);
}

bool PlatformPollEvent(PlatformEvent* out)
{
  if (!out)
    return false;
  SDL_Event event;
  if (!SDL_PollEvent(&event))
    return false;
  *out = PlatformEvent{};
  out->timestamp = event.common.timestamp;
  PlatformMouseState& state = PlatformGetMouseState();
  switch (event.type)
  {
  case SDL_EVENT_QUIT:
    out->kind = PlatformEventQuit;
    // The flag in the shared pointer state records the quit request alongside the returned event.
    state.quitRequested = true;
    break;
  case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
    out->kind = PlatformEventCloseRequested;
    out->window = WindowOf(event.window.windowID);
    break;
  case SDL_EVENT_WINDOW_FOCUS_GAINED:
    out->kind = PlatformEventFocusGained;
    out->window = WindowOf(event.window.windowID);
    // Focus is recorded on gain only; a focus-lost event leaves keyboardFocus unchanged.
    state.keyboardFocus = out->window;
    break;
  case SDL_EVENT_WINDOW_FOCUS_LOST:
    out->kind = PlatformEventFocusLost;
    out->window = WindowOf(event.window.windowID);
    break;
  case SDL_EVENT_WINDOW_RESIZED:
    out->kind = PlatformEventResized;
    out->window = WindowOf(event.window.windowID);
    out->width = event.window.data1;
    out->height = event.window.data2;
    break;
  case SDL_EVENT_WINDOW_SHOWN:
    out->kind = PlatformEventShown;
    out->window = WindowOf(event.window.windowID);
    break;
  case SDL_EVENT_WINDOW_HIDDEN:
    out->kind = PlatformEventHidden;
    out->window = WindowOf(event.window.windowID);
    break;
  case SDL_EVENT_MOUSE_MOTION:
    out->kind = PlatformEventMouseMotion;
    out->window = WindowOf(event.motion.windowID);
    out->x = event.motion.x;
    out->y = event.motion.y;
    out->relX = event.motion.xrel;
    out->relY = event.motion.yrel;
    out->buttons = event.motion.state & 0x1Fu;
    state.x = out->x;
    state.y = out->y;
    // Relative motion is added to the shared totals, not stored, so moves from several events in
    // one poll add up.
    state.dx += out->relX;
    state.dy += out->relY;
    state.buttons = out->buttons;
    state.mouseFocus = out->window;
    if (PerDeviceEvents())
      PlatformAddMouseMotion(PlatformMouseIdOrFirst(event.motion.which), out->x, out->y, out->relX, out->relY);
    break;
  case SDL_EVENT_MOUSE_BUTTON_DOWN:
  case SDL_EVENT_MOUSE_BUTTON_UP:
  {
    const bool down = event.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    out->kind = down ? PlatformEventMouseDown : PlatformEventMouseUp;
    out->window = WindowOf(event.button.windowID);
    out->x = event.button.x;
    out->y = event.button.y;
    out->button = event.button.button;
    out->clicks = event.button.clicks;
    out->down = down;
    const uint32_t bit = ButtonBit(event.button.button);
    state.x = out->x;
    state.y = out->y;
    // The shared mask is updated bit by bit, so other held buttons survive. out->buttons reports
    // the mask after this change.
    state.buttons = down ? (state.buttons | bit) : (state.buttons & ~bit);
    state.mouseFocus = out->window;
    out->buttons = state.buttons;
    if (PerDeviceEvents() && bit)
      PlatformSetMouseButtons(PlatformMouseIdOrFirst(event.button.which), bit, down);
    break;
  }
  case SDL_EVENT_MOUSE_WHEEL:
  {
    out->kind = PlatformEventMouseWheel;
    out->window = WindowOf(event.wheel.windowID);
    // Flipped wheels are negated so both directions report with one sign convention.
    const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    out->wheelX = event.wheel.x * flip;
    out->wheelY = event.wheel.y * flip;
    state.wheelX += out->wheelX;
    state.wheelY += out->wheelY;
    break;
  }
  case SDL_EVENT_KEY_DOWN:
  case SDL_EVENT_KEY_UP:
    out->kind = event.type == SDL_EVENT_KEY_DOWN ? PlatformEventKeyDown : PlatformEventKeyUp;
    out->window = WindowOf(event.key.windowID);
    out->scancode = static_cast<uint16_t>(event.key.scancode);
    out->keyCode = event.key.key;
    out->repeat = event.key.repeat;
    state.keyboardFocus = out->window;
    break;
  case SDL_EVENT_TEXT_INPUT:
    out->kind = PlatformEventText;
    out->window = WindowOf(event.text.windowID);
    if (event.text.text)
    {
      // At most size - 1 bytes are copied into the zeroed buffer, so the stored text always ends
      // in a terminator and longer input is cut. codePoint comes from SDL's full text.
      strncpy(out->text, event.text.text, sizeof(out->text) - 1);
      out->codePoint = PlatformDecodeCodePoint(event.text.text);
    }
    break;
  case SDL_EVENT_JOYSTICK_ADDED:
    out->kind = PlatformEventJoystickAdded;
    out->deviceId = event.jdevice.which;
    out->deviceIndex = PlatformJoystickIndex(event.jdevice.which);
    break;
  case SDL_EVENT_JOYSTICK_REMOVED:
    out->kind = PlatformEventJoystickRemoved;
    out->deviceId = event.jdevice.which;
    break;
  case SDL_EVENT_GAMEPAD_REMAPPED:
    out->kind = PlatformEventGamepadRemapped;
    out->deviceId = event.gdevice.which;
    break;
  case SDL_EVENT_MOUSE_REMOVED:
    // Removes the device from the per-device mice; the returned record keeps its zeroed kind.
    PlatformRemoveMouse(event.mdevice.which);
    break;
  default:
    break;
  }
  return true;
}
