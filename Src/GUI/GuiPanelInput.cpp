#include "GUI/GuiPanelInput.h"

#include <SDL3/SDL_init.h>

#include <cfloat>
#include <cmath>

namespace
{
  // The keys the panel hears, by the scancode SDL reports them under.
  struct PanelKey
  {
    SDL_Scancode scancode;
    ImGuiKey key;
  };
  const PanelKey kPanelKeys[] = {
    {SDL_SCANCODE_TAB, ImGuiKey_Tab},
    {SDL_SCANCODE_LEFT, ImGuiKey_LeftArrow},
    {SDL_SCANCODE_RIGHT, ImGuiKey_RightArrow},
    {SDL_SCANCODE_UP, ImGuiKey_UpArrow},
    {SDL_SCANCODE_DOWN, ImGuiKey_DownArrow},
    {SDL_SCANCODE_PAGEUP, ImGuiKey_PageUp},
    {SDL_SCANCODE_PAGEDOWN, ImGuiKey_PageDown},
    {SDL_SCANCODE_HOME, ImGuiKey_Home},
    {SDL_SCANCODE_END, ImGuiKey_End},
    {SDL_SCANCODE_INSERT, ImGuiKey_Insert},
    {SDL_SCANCODE_DELETE, ImGuiKey_Delete},
    {SDL_SCANCODE_BACKSPACE, ImGuiKey_Backspace},
    {SDL_SCANCODE_SPACE, ImGuiKey_Space},
    {SDL_SCANCODE_RETURN, ImGuiKey_Enter},
    {SDL_SCANCODE_ESCAPE, ImGuiKey_Escape},
    {SDL_SCANCODE_A, ImGuiKey_A},
    {SDL_SCANCODE_C, ImGuiKey_C},
    {SDL_SCANCODE_V, ImGuiKey_V},
    {SDL_SCANCODE_X, ImGuiKey_X},
    {SDL_SCANCODE_Z, ImGuiKey_Z},
    {SDL_SCANCODE_0, ImGuiKey_0},
    {SDL_SCANCODE_1, ImGuiKey_1},
    {SDL_SCANCODE_2, ImGuiKey_2},
    {SDL_SCANCODE_3, ImGuiKey_3},
    {SDL_SCANCODE_4, ImGuiKey_4},
    {SDL_SCANCODE_5, ImGuiKey_5},
    {SDL_SCANCODE_6, ImGuiKey_6},
    {SDL_SCANCODE_7, ImGuiKey_7},
    {SDL_SCANCODE_8, ImGuiKey_8},
    {SDL_SCANCODE_9, ImGuiKey_9},
    {SDL_SCANCODE_KP_0, ImGuiKey_Keypad0},
    {SDL_SCANCODE_KP_1, ImGuiKey_Keypad1},
    {SDL_SCANCODE_KP_2, ImGuiKey_Keypad2},
    {SDL_SCANCODE_KP_3, ImGuiKey_Keypad3},
    {SDL_SCANCODE_KP_4, ImGuiKey_Keypad4},
    {SDL_SCANCODE_KP_5, ImGuiKey_Keypad5},
    {SDL_SCANCODE_KP_6, ImGuiKey_Keypad6},
    {SDL_SCANCODE_KP_7, ImGuiKey_Keypad7},
    {SDL_SCANCODE_KP_8, ImGuiKey_Keypad8},
    {SDL_SCANCODE_KP_9, ImGuiKey_Keypad9},
    {SDL_SCANCODE_KP_PERIOD, ImGuiKey_KeypadDecimal},
    {SDL_SCANCODE_KP_MINUS, ImGuiKey_KeypadSubtract},
    {SDL_SCANCODE_MINUS, ImGuiKey_Minus},
    {SDL_SCANCODE_PERIOD, ImGuiKey_Period},
    {SDL_SCANCODE_COMMA, ImGuiKey_Comma},
  };
  static_assert(sizeof(kPanelKeys) / sizeof(kPanelKeys[0]) == 45);

  ImGuiKey PanelKeyOf(SDL_Scancode code)
  {
    for (const PanelKey& key : kPanelKeys)
      if (key.scancode == code)
        return key.key;
    return ImGuiKey_None;
  }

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
    default: return -1;
    }
  }

  int ImGuiButtonOf(uint8_t button)
  {
    switch (button)
    {
    case SDL_BUTTON_LEFT: return ImGuiMouseButton_Left;
    case SDL_BUTTON_RIGHT: return ImGuiMouseButton_Right;
    case SDL_BUTTON_MIDDLE: return ImGuiMouseButton_Middle;
    default: return -1;
    }
  }

  bool OfWindow(SDL_WindowID id, SDL_WindowID window)
  {
    return window == 0 || id == window;
  }
}

bool PanelHearsEvent(const SDL_Event& event)
{
  switch (event.type)
  {
  case SDL_EVENT_MOUSE_MOTION:
  case SDL_EVENT_MOUSE_BUTTON_DOWN:
  case SDL_EVENT_MOUSE_BUTTON_UP:
  case SDL_EVENT_MOUSE_WHEEL:
  case SDL_EVENT_KEY_DOWN:
  case SDL_EVENT_KEY_UP:
  case SDL_EVENT_WINDOW_FOCUS_GAINED:
  case SDL_EVENT_WINDOW_FOCUS_LOST:
  case SDL_EVENT_WINDOW_MOUSE_LEAVE:
    return true;
  default:
    return false;
  }
}

bool CPanelEventQueue::Start()
{
  if (m_watching)
    return true;
  if (!SDL_AddEventWatch(Watch, this))
    return false;
  m_watching = true;
  return true;
}

void CPanelEventQueue::Stop()
{
  if (m_watching)
    SDL_RemoveEventWatch(Watch, this);
  m_watching = false;
  Clear();
}

void CPanelEventQueue::Push(const SDL_Event& event)
{
  if (!PanelHearsEvent(event))
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_events.size() >= kCapacity)
    m_events.erase(m_events.begin());
  m_events.push_back(event);
}

void CPanelEventQueue::Clear()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.clear();
}

std::vector<SDL_Event> CPanelEventQueue::Take()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<SDL_Event> events;
  events.swap(m_events);
  return events;
}

bool SDLCALL CPanelEventQueue::Watch(void* userdata, SDL_Event* event)
{
  if (event)
    static_cast<CPanelEventQueue*>(userdata)->Push(*event);
  return true;
}

void PanelFeedEvents(ImGuiIO& io, const std::vector<SDL_Event>& events, SDL_WindowID window, bool wheel,
                     PanelInputState& state)
{
  for (const SDL_Event& event : events)
  {
    switch (event.type)
    {
    case SDL_EVENT_MOUSE_MOTION:
      if (OfWindow(event.motion.windowID, window))
        io.AddMousePosEvent(event.motion.x, event.motion.y);
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    {
      const int button = ImGuiButtonOf(event.button.button);
      if (button < 0 || !OfWindow(event.button.windowID, window))
        break;
      // The press's own position first, in case no motion preceded it.
      io.AddMousePosEvent(event.button.x, event.button.y);
      io.AddMouseButtonEvent(button, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
      break;
    }
    case SDL_EVENT_MOUSE_WHEEL:
      if (wheel && OfWindow(event.wheel.windowID, window))
      {
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        const float amount = event.wheel.y * flip;
        if (amount != 0.0f || std::isnan(amount))
          io.AddMouseWheelEvent(0.0f, amount);
      }
      break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    {
      const bool down = event.type == SDL_EVENT_KEY_DOWN;
      const int slot = ModifierSlot(event.key.scancode);
      if (slot >= 0)
      {
        state.modifiers[slot] = down;
        io.AddKeyEvent(ImGuiMod_Ctrl, state.modifiers[0] || state.modifiers[1]);
        io.AddKeyEvent(ImGuiMod_Shift, state.modifiers[2] || state.modifiers[3]);
        io.AddKeyEvent(ImGuiMod_Alt, state.modifiers[4] || state.modifiers[5]);
        break;
      }
      const ImGuiKey key = PanelKeyOf(event.key.scancode);
      if (key != ImGuiKey_None)
        io.AddKeyEvent(key, down);
      break;
    }
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      if (OfWindow(event.window.windowID, window))
        io.AddFocusEvent(true);
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      if (OfWindow(event.window.windowID, window))
      {
        // Keys and buttons released elsewhere would otherwise stay down.
        io.AddFocusEvent(false);
        for (bool& held : state.modifiers)
          held = false;
      }
      break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
      if (OfWindow(event.window.windowID, window))
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
      break;
    default:
      break;
    }
  }
}
