/*
 * Copies the panel's kinds of SDL event into a locked, bounded queue from an SDL event watch, then
 * replays a taken batch into an ImGui IO in order. Start registers Watch with this queue as its
 * user data, so Watch reaches Push from whichever thread SDL queues on; Stop unregisters it and
 * empties the queue. Take swaps the whole batch out under the lock, and PanelFeedEvents filters it
 * by window while keeping the modifier set in the caller's PanelInputState between batches.
 */
#include "GUI/GuiPanelInput.h"

#include <SDL3/SDL_init.h>

#include <cfloat>
#include <cmath>

namespace
{
  // Only the three main buttons have an ImGui counterpart here; any other button gives -1 and the
  // feed drops it.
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

  // A window id of 0 accepts the events of every window.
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
  // A second Start keeps the single registration; a failed one leaves the queue not watching.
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
  // At capacity the oldest event goes first, so after a 513th push the newest 512 remain.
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
  // The swap leaves the member empty, and the lock is held only for the swap.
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
        // A flipped wheel reports reversed y, so it is negated back; a turn that comes to zero is
        // not handed on.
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
      // Key events are not filtered by window. The modifier set lives in state so it carries from
      // one batch to the next, and it is fed even for keys with no ImGui key.
      GuiFeedModifier(io, state.modifiers, event.key.scancode, down);
      const ImGuiKey key = GuiImGuiKeyOf(event.key.key, event.key.scancode);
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
        state.modifiers = GuiModifierKeys();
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
