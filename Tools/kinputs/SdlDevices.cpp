/*
 * Drives real input paths for the SDL systems of kinputs. It opens a focused window, fakes
 * keyboard and pointer events through XTest, attaches SDL virtual joysticks, and feeds pipes that
 * pose as evdev mice to the raw mouse thread. CSdlDevices owns a State with the X display, the
 * window, the joysticks and the pipes, and State's destructor releases them. Command runs one
 * script line split into words; the X commands use the display and window that OpenWindow set up.
 * Each device command then waits, for at most five seconds, until SDL or the mouse thread shows
 * its effect, so the script's next step can rely on it.
 */
#include "SdlDevices.h"
#include "ScriptCommands.h"
#include "Inputs/PlatformInput.h"
#include "Inputs/PlatformMice.h"
#include "OSD/PlatformWindow.h"
#include "OSD/RawMouseThread.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <linux/input.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace
{
  // Five seconds in nanoseconds, the limit of every wait here.
  constexpr uint64_t kWaitNs = 5000000000ull;

  // The whole text must be a decimal number: "", "12x" and " 12 " are all rejected.
  bool ParseInt(const std::string& text, int& value)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    const long number = strtol(text.c_str(), &end, 10);
    if (*end != '\0')
      return false;
    value = static_cast<int>(number);
    return true;
  }

  // Pumps SDL until the condition holds; false after the wait limit.
  template <typename Condition>
  bool WaitFor(Condition condition)
  {
    // Elapsed time is taken as a difference of unsigned tick counts.
    const uint64_t start = SDL_GetTicksNS();
    while (SDL_GetTicksNS() - start < kWaitNs)
    {
      // SDL updates the keyboard, mouse and joystick state the conditions read only while it pumps
      // events.
      SDL_PumpEvents();
      if (condition())
        return true;
      SDL_Delay(1);
    }
    return false;
  }

  // Events of a type (and joystick id) waiting in SDL's queue, left where they are.
  int PeekCount(SDL_EventType type, uint32_t joystick = 0)
  {
    // Looks at no more than 256 events. SDL_PEEKEVENT leaves them queued, so the game still
    // receives them.
    SDL_Event events[256];
    const int count = SDL_PeepEvents(events, 256, SDL_PEEKEVENT, type, type);
    int matching = 0;
    for (int i = 0; i < count; i++)
    {
      // Joystick id 0 counts every event of the type; other ids count only that device's events.
      if (joystick == 0 || events[i].jdevice.which == joystick)
        matching++;
    }
    return matching;
  }

  uint8_t HatBits(int angle)
  {
    // Angles are degrees clockwise from up, as the script system reads them. Any other value, -1
    // included, is centred.
    switch (angle)
    {
    case 0: return SDL_HAT_UP;
    case 45: return SDL_HAT_RIGHTUP;
    case 90: return SDL_HAT_RIGHT;
    case 135: return SDL_HAT_RIGHTDOWN;
    case 180: return SDL_HAT_DOWN;
    case 225: return SDL_HAT_LEFTDOWN;
    case 270: return SDL_HAT_LEFT;
    case 315: return SDL_HAT_LEFTUP;
    default: return SDL_HAT_CENTERED;
    }
  }

  // userdata holds the one-based joystick number set in joy add. The output is flushed so the line
  // shows at once, and returning true tells SDL the rumble was taken.
  bool RumbleCallback(void* userdata, Uint16 low, Uint16 high)
  {
    printf("rumble %d %u %u\n", static_cast<int>(reinterpret_cast<intptr_t>(userdata)), low, high);
    fflush(stdout);
    return true;
  }
}

struct CSdlDevices::State
{
  struct Joystick
  {
    SDL_JoystickID id = 0;
    SDL_Joystick* handle = nullptr;
  };
  // What the kernel would answer about the device: every report written changes it,
  // also one that the reader never sees.
  struct DeviceTruth
  {
    // Pairs WriteEvents with the readState closure made in AddEvdevDevices, which copies this
    // state.
    std::mutex mutex;
    RawMouseDeviceState state;
  };
  struct Pipe
  {
    // The write end of the pipe; its read end was handed to the raw mouse device as desc.fd.
    int writeFd = -1;
    uint32_t id = 0;
    std::shared_ptr<DeviceTruth> truth;
  };

  Display* display = nullptr;
  PlatformWindow* window = nullptr;
  std::vector<Joystick> joysticks;
  std::vector<Pipe> pipes;

  ~State()
  {
    // Joysticks, then pipes, are released before the window and the X display. Closing a write end
    // makes the reader of that pipe see end of file.
    for (Joystick& joystick : joysticks)
    {
      if (joystick.handle)
        SDL_CloseJoystick(joystick.handle);
    }
    for (Pipe& pipe : pipes)
      close(pipe.writeFd);
    if (window)
      PlatformWindow::Destroy(window);
    if (display)
      XCloseDisplay(display);
  }

  // Writes one report (the events and SYN_REPORT), or with lost set the trace a queue
  // overflow leaves of it: a motion the reader had already taken, the drop, the newest
  // event the kernel kept, which is more motion, and the report. Either way the device's
  // state changes, and the call waits until the mouse thread has queued a packet.
  bool WriteEvents(Pipe& pipe, std::vector<input_event> events, bool lost)
  {
    {
      // The truth changes before anything is written and also when the report is lost, so
      // readState always reports where the device really is.
      std::lock_guard<std::mutex> lock(pipe.truth->mutex);
      RawMouseDeviceState& state = pipe.truth->state;
      for (const input_event& event : events)
      {
        if (event.type == EV_ABS)
          (event.code == ABS_X ? state.absX : state.absY) = event.value;
        if (event.type == EV_KEY)
        {
          // Left, middle, right and side take bits 1, 2, 4 and 8; any other code, BTN_EXTRA
          // included, takes 16.
          const uint32_t bit = event.code == BTN_LEFT     ? 1u
                               : event.code == BTN_MIDDLE ? 2u
                               : event.code == BTN_RIGHT  ? 4u
                               : event.code == BTN_SIDE   ? 8u
                                                          : 16u;
          state.buttons = event.value ? (state.buttons | bit) : (state.buttons & ~bit);
        }
      }
    }
    auto record = [](uint16_t type, uint16_t code, int32_t value) {
      input_event event{};
      event.type = type;
      event.code = code;
      event.value = value;
      return event;
    };
    // A lost report throws away the real events and writes only the overflow trace. The reader
    // must resynchronise from readState, whose truth already holds them.
    if (lost)
      events = { record(EV_REL, REL_X, 7), record(EV_SYN, SYN_DROPPED, 0), record(EV_REL, REL_Y, 3) };
    events.push_back(record(EV_SYN, SYN_REPORT, 0));
    // Sampled before the write, so any later rise in the counter is the packet for this report.
    const uint64_t before = PlatformRawMousePacketsQueued();
    const size_t size = events.size() * sizeof(input_event);
    // A short write counts as failure.
    if (write(pipe.writeFd, events.data(), size) != static_cast<ssize_t>(size))
      return false;
    const uint64_t start = SDL_GetTicksNS();
    while (PlatformRawMousePacketsQueued() == before)
    {
      if (SDL_GetTicksNS() - start > kWaitNs)
        return false;
      SDL_Delay(1);
    }
    return true;
  }
};

CSdlDevices::CSdlDevices() : m_state(std::make_unique<State>()) {}
CSdlDevices::~CSdlDevices() = default;

// The raw mouse scan is turned off before the pipe devices are added. Each spec has the form NAME
// or NAME@XMIN:XMAX:YMIN:YMAX[=X,Y]. "Pen_Tablet@0:1000:0:800=500,400" gives the name "Pen
// Tablet", those ranges, and a starting position of 500,400.
bool CSdlDevices::AddEvdevDevices(const std::vector<std::string>& specs, std::string& error)
{
  PlatformSetRawMouseScan(false);
  for (const std::string& spec : specs)
  {
    RawMouseDeviceDesc desc;
    auto truth = std::make_shared<State::DeviceTruth>();
    const size_t at = spec.find('@');
    desc.name = spec.substr(0, at);
    std::replace(desc.name.begin(), desc.name.end(), '_', ' ');
    if (at != std::string::npos)
    {
      RawMouseDeviceState& state = truth->state;
      const char* text = spec.c_str() + at + 1;
      int used = 0, valuesUsed = 0;
      // %n records how far the ranges reached. What follows them must be either the end of the
      // text, or '=' with exactly two values running to the end: "0:10:0:10x" is rejected.
      bool valid = sscanf(text, "%d:%d:%d:%d%n", &desc.minX, &desc.maxX, &desc.minY, &desc.maxY, &used) == 4;
      if (valid && text[used] == '=')
        valid = sscanf(text + used + 1, "%d,%d%n", &state.absX, &state.absY, &valuesUsed) == 2 &&
                text[used + 1 + valuesUsed] == '\0';
      else
        valid = valid && text[used] == '\0';
      if (!valid)
      {
        error = "--evdev needs NAME[@XMIN:XMAX:YMIN:YMAX[=X,Y]]";
        return false;
      }
      // A device is absolute only when ranges are given; a bare name is a relative mouse.
      desc.absolute = true;
    }
    int fds[2];
    // O_CLOEXEC keeps the pipe's ends out of any program this process executes.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
      error = "cannot make a pipe";
      return false;
    }
    desc.fd = fds[0];
    // The first pipe gets id 0x1001, the next 0x1002. The script's evdev N addresses the pipes in
    // the same order.
    desc.id = 0x1000u + static_cast<uint32_t>(m_state->pipes.size()) + 1;
    // The closure shares ownership of the truth with the pipe, so either can outlive the other.
    desc.readState = [truth](RawMouseDeviceState& out) {
      std::lock_guard<std::mutex> lock(truth->mutex);
      out = truth->state;
      return true;
    };
    m_state->pipes.push_back(State::Pipe{ fds[1], desc.id, truth });
    PlatformAddRawMouseDevice(desc);
  }
  return true;
}

bool CSdlDevices::OpenWindow(const KinputsOptions& options, std::string& error)
{
  // SDL drops a click it takes for the one that gave the window its focus: one it handles
  // right after the focus event. On a busy machine a click sent well after the focus can be
  // handled in the same batch of events and be lost. The script's clicks are all meant for
  // the game, so every one goes through (here only; Kestrel keeps SDL's default).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (!PlatformInit(PlatformInitVideo | PlatformInitEvents | PlatformInitGamepad))
  {
    error = std::string("SDL did not start: ") + PlatformLastError();
    return false;
  }
  // A separate X connection, used for XTest events and focus requests.
  m_state->display = XOpenDisplay(nullptr);
  if (!m_state->display)
  {
    error = "no X display";
    return false;
  }
  PlatformWindowDesc desc;
  desc.title = "kinputs";
  desc.width = static_cast<int>(options.windowW);
  desc.height = static_cast<int>(options.windowH);
  m_state->window = PlatformWindow::Create(desc);
  if (!m_state->window)
  {
    error = std::string("no window: ") + PlatformLastError();
    return false;
  }
  SDL_Window* window = PlatformWindow::SdlWindow(m_state->window);
  PlatformWindow::SetPosition(m_state->window, options.windowX, options.windowY);
  PlatformWindow::Show(m_state->window);
  // SDL_SyncWindow blocks until the position and show requests have taken effect, before the raise
  // and the focus loop.
  SDL_SyncWindow(window);
  PlatformWindow::Raise(m_state->window);
  const auto x11 = reinterpret_cast<uintptr_t>(PlatformWindow::NativeHandle(m_state->window));
  // Focus is requested again on every pump until SDL reports keyboard focus on this window.
  if (!WaitFor([&] {
        XSetInputFocus(m_state->display, static_cast<::Window>(x11), RevertToParent, CurrentTime);
        XSync(m_state->display, False);
        return SDL_GetKeyboardFocus() == window;
      }))
  {
    error = "the window did not get the input focus";
    return false;
  }
  return true;
}

bool CSdlDevices::Command(const std::vector<std::string>& w, bool& handled, std::string& error)
{
  // Unknown commands clear this before returning, so the caller can try its own commands. w must
  // hold at least the command word.
  handled = true;
  State& s = *m_state;
  Display* display = s.display;
  SDL_Window* window = PlatformWindow::SdlWindow(s.window);
  auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };
  const std::string& cmd = w[0];
  if (cmd == "xkey")
  {
    if (w.size() != 3 || (w[2] != "down" && w[2] != "up"))
      return fail("usage: xkey KEYSYM down|up");
    const KeySym keysym = XStringToKeysym(w[1].c_str());
    // A keysym X does not know, or one with no keycode on this keyboard, is reported as
    // unavailable and is not an error.
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!code)
    {
      printf("xkey %s unavailable\n", w[1].c_str());
      return true;
    }
    const bool down = w[2] == "down";
    // X and SDL name keys differently: wait for any key to change the asked way.
    int count = 0;
    // SDL owns this array and updates it while pumping, so a copy is taken before the fake event.
    const bool* keys = SDL_GetKeyboardState(&count);
    std::vector<bool> before(keys, keys + count);
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    const bool seen = WaitFor([&] {
      for (int i = 0; i < count; i++)
      {
        if (keys[i] != before[static_cast<size_t>(i)] && keys[i] == down)
          return true;
      }
      return false;
    });
    return seen || fail("SDL did not see xkey " + w[1]);
  }
  if (cmd == "xmove")
  {
    int x = 0, y = 0, left = 0, top = 0;
    if (w.size() != 3 || !ParseInt(w[1], x) || !ParseInt(w[2], y))
      return fail("usage: xmove X Y");
    SDL_GetWindowPosition(window, &left, &top);
    // Script coordinates are relative to the window. xmove 10 20 with the window at 100,50 moves
    // to screen 110,70 and waits for SDL to report 10,20.
    XTestFakeMotionEvent(display, DefaultScreen(display), left + x, top + y, CurrentTime);
    XSync(display, False);
    float mx = 0.0f, my = 0.0f;
    const bool seen = WaitFor([&] {
      SDL_GetMouseState(&mx, &my);
      return static_cast<int>(mx) == x && static_cast<int>(my) == y;
    });
    return seen || fail("SDL did not see xmove: the pointer is at " + std::to_string(static_cast<int>(mx)) + "," +
                        std::to_string(static_cast<int>(my)) + " in the window at " + std::to_string(left) + "," +
                        std::to_string(top));
  }
  if (cmd == "xbutton")
  {
    int button = 0;
    if (w.size() != 3 || !ParseInt(w[1], button) || button < 1 || button > 3 || (w[2] != "down" && w[2] != "up"))
      return fail("usage: xbutton 1-3 down|up");
    const bool down = w[2] == "down";
    // X buttons 1 to 3 are left, middle and right, the same numbering SDL_BUTTON_MASK uses.
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XSync(display, False);
    const bool seen =
      WaitFor([&] { return ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MASK(button)) != 0) == down; });
    return seen || fail("SDL did not see xbutton");
  }
  if (cmd == "xfocus" && w.size() == 1)
  {
    // Takes the focus away and gives it back without waiting for SDL: a loaded machine
    // handles the focus change only with the events that follow it.
    const auto x11 = reinterpret_cast<uintptr_t>(PlatformWindow::NativeHandle(s.window));
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSetInputFocus(display, static_cast<::Window>(x11), RevertToParent, CurrentTime);
    XSync(display, False);
    return true;
  }
  if (cmd == "xwheel")
  {
    int notches = 0;
    if (w.size() != 2 || !ParseInt(w[1], notches) || notches == 0)
      return fail("usage: xwheel N");
    // Pumping first brings already waiting X wheel input into the queue, so it is in the baseline
    // count.
    SDL_PumpEvents();
    const int before = PeekCount(SDL_EVENT_MOUSE_WHEEL);
    // X reports wheel notches as presses of button 4 (up) and 5 (down), one press and release per
    // notch.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); i++)
    {
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
    // Counts the queued wheel events, which PeekCount leaves in place for the game.
    const bool seen = WaitFor([&] { return PeekCount(SDL_EVENT_MOUSE_WHEEL) >= before + std::abs(notches); });
    return seen || fail("SDL did not see xwheel");
  }
  if (cmd == "family" && w.size() == 1)
  {
    const GamepadFamilyProbe probe = ProbeGamepadFamily();
    // Prints the probe's fields separated by '|', with 1 or 0 for whether it is a gamepad.
    printf("family %s|%s|%s|%d\n", probe.deviceName.c_str(), probe.family.c_str(), probe.inputSystem.c_str(),
           probe.isGamepad ? 1 : 0);
    return true;
  }
  if (cmd == "mice" && w.size() == 1)
  {
    const int count = PlatformMouseCount();
    for (int i = 0; i < count; i++)
    {
      PlatformMouseInfo info;
      PlatformMousePosition position;
      if (PlatformGetMouseInfo(i, &info) && PlatformGetMousePosition(i, &position))
        printf("mouse %d %s %.0f %.0f %u\n", i + 1, info.name, static_cast<double>(position.x),
               static_cast<double>(position.y), position.buttons);
    }
    return true;
  }
  if (cmd == "evdev")
  {
    int n = 0;
    // N is one-based into the pipes, in the order AddEvdevDevices created them.
    if (w.size() < 3 || !ParseInt(w[1], n) || n < 1 || n > static_cast<int>(s.pipes.size()))
      return fail("bad evdev device");
    State::Pipe& pipe = s.pipes[static_cast<size_t>(n - 1)];
    auto event = [](uint16_t type, uint16_t code, int32_t value) {
      input_event record{};
      record.type = type;
      record.code = code;
      record.value = value;
      return record;
    };
    size_t at = 2;
    // "lost" is skipped only when more words follow, so "evdev 1 lost" on its own falls through to
    // the usage error.
    const bool lost = w[at] == "lost";
    if (lost && w.size() > 3)
      at++;
    int a = 0, b = 0;
    bool written = false;
    // rel and abs take exactly two numbers: "evdev 2 rel 5 -3" moves by 5 and -3.
    if ((w[at] == "rel" || w[at] == "abs") && w.size() == at + 3 && ParseInt(w[at + 1], a) && ParseInt(w[at + 2], b))
    {
      if (w[at] == "rel")
        written = s.WriteEvents(pipe, { event(EV_REL, REL_X, a), event(EV_REL, REL_Y, b) }, lost);
      else
        written = s.WriteEvents(pipe, { event(EV_ABS, ABS_X, a), event(EV_ABS, ABS_Y, b) }, lost);
    }
    else if (w[at] == "button" && w.size() == at + 3 && (w[at + 2] == "down" || w[at + 2] == "up"))
    {
      static const std::pair<const char*, uint16_t> kButtons[] = {
        { "left", BTN_LEFT }, { "middle", BTN_MIDDLE }, { "right", BTN_RIGHT }, { "side", BTN_SIDE }, { "extra", BTN_EXTRA },
      };
      const auto* found = std::find_if(std::begin(kButtons), std::end(kButtons),
                                       [&](const auto& button) { return w[at + 1] == button.first; });
      if (found == std::end(kButtons))
        return fail("unknown evdev button " + w[at + 1]);
      written = s.WriteEvents(pipe, { event(EV_KEY, found->second, w[at + 2] == "down" ? 1 : 0) }, lost);
    }
    else
      return fail("usage: evdev N [lost] rel DX DY | abs X Y | button NAME down|up");
    return written || fail("the mouse thread did not queue the report");
  }
  if (cmd != "joy")
  {
    handled = false;
    return true;
  }
  if (w.size() >= 7 && w[1] == "add")
  {
    int axes = 0, buttons = 0, hats = 0;
    // joy add needs NAME, a type, then AXES (0 to 16), BUTTONS (0 to 128) and HATS (0 to 4), with
    // an optional "rumble" as the eighth word. An example is "joy add Pad_One gamepad 6 15 1
    // rumble".
    if ((w[3] != "gamepad" && w[3] != "joystick") || !ParseInt(w[4], axes) || !ParseInt(w[5], buttons) ||
        !ParseInt(w[6], hats) || axes < 0 || axes > 16 || buttons < 0 || buttons > 128 || hats < 0 || hats > 4 ||
        (w.size() == 8 && w[7] != "rumble") || w.size() > 8)
      return fail("usage: joy add NAME gamepad|joystick AXES BUTTONS HATS [rumble]");
    std::string name = w[2];
    std::replace(name.begin(), name.end(), '_', ' ');
    const bool gamepad = w[3] == "gamepad";
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name.c_str();
    // The one-based number this joystick will have. Removed joysticks stay in the list, so the
    // numbers never shift.
    const int number = static_cast<int>(s.joysticks.size()) + 1;
    if (w.size() == 8)
    {
      desc.Rumble = RumbleCallback;
      desc.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(number));
    }
    State::Joystick joystick;
    joystick.id = SDL_AttachVirtualJoystick(&desc);
    if (!joystick.id)
      return fail(std::string("SDL_AttachVirtualJoystick: ") + SDL_GetError());
    joystick.handle = SDL_OpenJoystick(joystick.id);
    if (gamepad)
    {
      // On a gamepad, axes 4 and 5 start at the minimum rather than at 0, when the device has
      // them.
      for (int axis = 4; axis < std::min(axes, 6); axis++)
        SDL_SetJoystickVirtualAxis(joystick.handle, axis, -32768);
    }
    s.joysticks.push_back(joystick);
    // Waits for this device's added event, which stays queued for the game.
    const bool seen = WaitFor([&] { return PeekCount(SDL_EVENT_JOYSTICK_ADDED, joystick.id) > 0; });
    return seen || fail("SDL did not report the joystick");
  }
  int number = 0;
  if (w.size() < 3 || !ParseInt(w[1], number) || number < 1 || number > static_cast<int>(s.joysticks.size()) ||
      !s.joysticks[static_cast<size_t>(number - 1)].handle)
    return fail("bad joystick command");
  State::Joystick& joystick = s.joysticks[static_cast<size_t>(number - 1)];
  int part = 0, value = 0;
  if (w[2] == "remove" && w.size() == 3)
  {
    SDL_CloseJoystick(joystick.handle);
    // The entry is kept with a null handle. Later joysticks keep their numbers, and any further
    // command on this one fails as a bad joystick command.
    joystick.handle = nullptr;
    SDL_DetachVirtualJoystick(joystick.id);
    const bool seen = WaitFor([&] { return PeekCount(SDL_EVENT_JOYSTICK_REMOVED, joystick.id) > 0; });
    return seen || fail("SDL did not report the removal");
  }
  if (w[2] == "axis" && w.size() == 5 && ParseInt(w[3], part) && ParseInt(w[4], value))
  {
    // Values are clamped to the 16-bit range, so 40000 is sent as 32767.
    const Sint16 v = static_cast<Sint16>(std::clamp(value, -32768, 32767));
    SDL_SetJoystickVirtualAxis(joystick.handle, part, v);
    return WaitFor([&] { return SDL_GetJoystickAxis(joystick.handle, part) == v; }) || fail("axis not seen");
  }
  if (w[2] == "button" && w.size() == 5 && ParseInt(w[3], part) && part >= 1 && (w[4] == "down" || w[4] == "up"))
  {
    const bool down = w[4] == "down";
    // Script buttons are one-based; SDL's are zero-based.
    SDL_SetJoystickVirtualButton(joystick.handle, part - 1, down);
    return WaitFor([&] { return SDL_GetJoystickButton(joystick.handle, part - 1) == down; }) ||
           fail("button not seen");
  }
  if (w[2] == "hat" && w.size() == 5 && ParseInt(w[3], part) && ParseInt(w[4], value))
  {
    // An angle HatBits does not know centres the hat. The wait then expects exactly the bits that
    // were set.
    const uint8_t bits = HatBits(value);
    SDL_SetJoystickVirtualHat(joystick.handle, part, bits);
    return WaitFor([&] { return SDL_GetJoystickHat(joystick.handle, part) == bits; }) || fail("hat not seen");
  }
  return fail("bad joystick command");
}
