#pragma once
// The in-game panel's input. The session's own loop takes SDL's events off the queue for
// the game, so the panel copies each event as SDL queues it (an event watch) and hands the
// copies to its ImGui context in order on its next rebuilt frame: a press and a release
// that fall between two rebuilds both arrive, which a state read once a frame would miss.

#include "GUI/GuiSdlKeys.h"

#include <SDL3/SDL_events.h>
#include <imgui.h>

#include <atomic>
#include <mutex>
#include <vector>

class CPanelEventQueue
{
public:
  // Events kept between two rebuilds at most; older ones give way (a panel left closed
  // for long has nothing to catch up on).
  static constexpr size_t kCapacity = 512;

  CPanelEventQueue() = default;
  ~CPanelEventQueue() { Stop(); }
  CPanelEventQueue(const CPanelEventQueue&) = delete;
  CPanelEventQueue& operator=(const CPanelEventQueue&) = delete;

  // Starts or stops watching SDL's queue (SDL's event subsystem must be up to start).
  bool Start();
  void Stop();
  bool Watching() const { return m_watching; }
  // Keeps a copy of the event when the panel hears that kind. SDL may queue events from
  // another thread, hence the lock.
  void Push(const SDL_Event& event);
  void Clear();
  // The events kept since the last call, oldest first.
  std::vector<SDL_Event> Take();

private:
  static bool SDLCALL Watch(void* userdata, SDL_Event* event);

  std::mutex m_mutex;
  std::vector<SDL_Event> m_events;
  std::atomic<bool> m_watching{false};
};

// What the feed remembers between frames.
struct PanelInputState
{
  GuiModifierKeys modifiers;
};

// Whether the panel hears this kind of event at all.
bool PanelHearsEvent(const SDL_Event& event);
// Hands the events, in order, to the current ImGui context: pointer moves, buttons and
// (when wheel is set) wheel turns of the given window (0: any), the panel's keys and the
// modifiers, focus changes. No text is given.
void PanelFeedEvents(ImGuiIO& io, const std::vector<SDL_Event>& events, SDL_WindowID window, bool wheel,
                     PanelInputState& state);
