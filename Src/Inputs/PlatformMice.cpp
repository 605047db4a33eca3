// The pointer state and the per-device mice of the main thread; packets of the mouse
// thread are applied here once per update.

#include "Inputs/PlatformMice.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
  // None of this state is guarded by a lock. The mouse thread's data reaches it only through the
  // packets taken in PlatformDrainRawMouse.
  PlatformMouseState s_state;
  // Device records in discovery order. DeviceNumber numbers them in this order, skipping the id-0
  // system-cursor record.
  std::vector<PlatformMouseDevice> s_devices;
  // Ids that came from the mouse thread, so that they leave the list with it.
  std::vector<uint32_t> s_rawIds;
  // These flags make each raw-mouse note appear at most once per run.
  bool s_rawStartReported = false;
  bool s_rawWanted = false;
  bool s_rawWarned = false;
  std::vector<RawMousePacket> s_packets;

  // Runs on every update and every count. A ThreadFailed result is logged each time it is
  // returned, while the Started notes appear only once.
  void EnsureRawMouseThread()
  {
    const RawMouseStart start = PlatformStartRawMouseThread();
    if (start == RawMouseStart::ThreadFailed)
      LogError("Input: the per-device raw mouse thread could not start; only the system cursor is available.");
    else if (start == RawMouseStart::Started)
    {
      const bool active = PlatformRawMouseActive();
      if (!s_rawStartReported)
      {
        s_rawStartReported = true;
        if (active)
          LogInfo("Input: per-device raw mouse input active (absolute light guns are seen separately).");
        else if (!s_rawWanted)
          // The usual case on a desktop (/dev/input is readable only by the input group),
          // and nothing bound needs more than the system cursor: a note in the log.
          LogInfo("Input: per-device raw mouse input could not register; only the system cursor is available "
                  "(no binding names a mouse by number).");
      }
      // The warning also depends on s_rawWanted, so it can still appear on a later update after
      // PlatformSetRawMiceWanted(true), even when the first report was the plain note.
      if (!active && s_rawWanted && !s_rawWarned)
      {
        s_rawWarned = true;
        LogWarning("Input: per-device raw mouse input could not register; only the system cursor is available. "
                   "To use several mice or light guns, add your user to the 'input' group and log in again.");
      }
    }
  }

  std::string SdlMouseName(uint32_t id)
  {
    const char* name = SDL_GetMouseNameForID(id);
    return name ? name : "";
  }

  PlatformMouseDevice* Find(uint32_t id)
  {
    for (PlatformMouseDevice& device : s_devices)
    {
      if (device.id == id)
        return &device;
    }
    return nullptr;
  }

  // A width or height of 0 or less leaves that coordinate unclamped. A window 640 wide clamps x to
  // 0..639.
  void ClampTo(PlatformMouseDevice& device, int width, int height)
  {
    if (width > 0)
      device.x = std::clamp(device.x, 0.0f, static_cast<float>(width - 1));
    if (height > 0)
      device.y = std::clamp(device.y, 0.0f, static_cast<float>(height - 1));
  }

  // Mouse focus first, then keyboard focus when the pointer is over no window.
  SDL_Window* FocusedWindow()
  {
    SDL_Window* window = SDL_GetMouseFocus();
    return window ? window : SDL_GetKeyboardFocus();
  }

  // Where a device without a position starts: at the pointer while the pointer is in the
  // window, else at the window's centre. Never at the corner, where a gun would shoot
  // before its player has moved it.
  void SeedPosition(PlatformMouseDevice& device, int width, int height)
  {
    // A size of 0 or less counts as inside, so the pointer position is used unchanged on that
    // axis.
    const bool insideX = width <= 0 || (s_state.x >= 0.0f && s_state.x < static_cast<float>(width));
    const bool insideY = height <= 0 || (s_state.y >= 0.0f && s_state.y < static_cast<float>(height));
    const bool inside = insideX && insideY;
    // Both coordinates go to the centre when either one is outside. In a 640x480 window with the
    // pointer at (700, 100), insideX is false, so the device starts at (320, 240).
    device.x = inside || width <= 0 ? s_state.x : static_cast<float>(width / 2);
    device.y = inside || height <= 0 ? s_state.y : static_cast<float>(height / 2);
    device.hasPosition = true;
    ClampTo(device, width, height);
  }

  void SeedDevicesWithoutPosition()
  {
    SDL_Window* window = FocusedWindow();
    if (!window)
      return;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    for (PlatformMouseDevice& device : s_devices)
    {
      if (!device.hasPosition)
        SeedPosition(device, width, height);
    }
  }

  // The n-th device with an id, else for n = 0 the system-cursor record.
  const PlatformMouseDevice* DeviceNumber(int n)
  {
    if (n < 0)
      return nullptr;
    int seen = 0;
    for (const PlatformMouseDevice& device : s_devices)
    {
      // seen++ counts only devices with an id, so n indexes those alone. With ids 5 and 9 listed,
      // n = 1 gives device 9.
      if (device.id != 0 && seen++ == n)
        return &device;
    }
    // n = 0 falls back to the id-0 record only when no device has an id. If that record is absent
    // too, the result is null.
    if (n == 0)
    {
      for (const PlatformMouseDevice& device : s_devices)
      {
        if (device.id == 0)
          return &device;
      }
    }
    return nullptr;
  }
}

PlatformMouseState& PlatformGetMouseState()
{
  return s_state;
}

void PlatformSetRawMiceWanted(bool wanted)
{
  s_rawWanted = wanted;
}

// Only leaf keys starting with "Input" are checked. A value counts when MOUSE starts a word and a
// digit follows: "MOUSE1_XAXIS" matches, but "JOYMOUSE1" and "MOUSE_XAXIS" do not.
bool BindingsNameAMouse(const Util::Config::Node& settings)
{
  for (const Util::Config::Node& node : settings)
  {
    if (!node.IsLeaf() || !node.HasValue() || node.Key().rfind("Input", 0) != 0)
      continue;
    const std::string mapping = node.ReadAs<std::string>();
    // The search resumes after each MOUSE, so later occurrences in the same value are tested too.
    for (size_t at = mapping.find("MOUSE"); at != std::string::npos; at = mapping.find("MOUSE", at + 5))
    {
      const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(mapping[at - 1]));
      if (wordStart && at + 5 < mapping.size() && std::isdigit(static_cast<unsigned char>(mapping[at + 5])))
        return true;
    }
  }
  return false;
}

void PlatformUpdateMice()
{
  EnsureRawMouseThread();
  // The quit flag, the deltas and the wheel are per-update values and start from zero each update.
  s_state.quitRequested = false;
  s_state.dx = s_state.dy = s_state.wheelX = s_state.wheelY = 0.0f;
  SDL_PumpEvents();
  s_state.keys = SDL_GetKeyboardState(nullptr);
  // Masked to the low five bits: left, middle, right and the two extra buttons. These are the same
  // bits that PlatformApplyRawMousePackets sets.
  s_state.buttons = SDL_GetMouseState(&s_state.x, &s_state.y) & 0x1Fu;
  SDL_Window* mouseFocus = SDL_GetMouseFocus();
  s_state.mouseFocus = PlatformWindow::FromSdlWindow(mouseFocus);
  s_state.keyboardFocus = PlatformWindow::FromSdlWindow(SDL_GetKeyboardFocus());
  s_state.relativeMode = mouseFocus && SDL_GetWindowRelativeMouseMode(mouseFocus);
  s_state.textInput = mouseFocus && SDL_TextInputActive(mouseFocus);
  // Device deltas are cleared after the refresh and before the drain, because the drain adds each
  // packet's movement to them.
  PlatformRefreshMouseList();
  for (PlatformMouseDevice& device : s_devices)
    device.dx = device.dy = 0.0f;
  PlatformDrainRawMouse();
  if (s_devices.empty())
  {
    // With no devices at all, an id-0 record is made to mirror the system cursor.
    PlatformMouseDevice& cursor = PlatformFindMouse(0);
    cursor.x = s_state.x;
    cursor.y = s_state.y;
    cursor.buttons = s_state.buttons;
    cursor.hasPosition = true;
  }
  else if (s_devices.size() == 1)
  {
    // One mouse is the pointer, on the raw path too: its own counts would drift from the
    // cursor by the system's acceleration and never reach the window's corners as the
    // cursor does. A device of the mouse thread keeps the buttons of its own packets.
    PlatformMouseDevice& only = s_devices.front();
    only.x = s_state.x;
    only.y = s_state.y;
    only.dx = s_state.dx;
    only.dy = s_state.dy;
    // While the raw thread is active, its packets set the buttons; otherwise the cursor's mask is
    // copied.
    if (!PlatformRawMouseActive())
      only.buttons = s_state.buttons;
    only.hasPosition = true;
  }
  else
    SeedDevicesWithoutPosition();
}

void PlatformRefreshMouseList()
{
  if (PlatformRawMouseActive())
  {
    // The mouse thread's devices stand for every mouse while it has any.
    const std::vector<uint32_t> ids = PlatformRawMouseIds();
    // The raw thread's ids replace the list: any record whose id is not among them is dropped.
    std::erase_if(s_devices, [&](const PlatformMouseDevice& device) {
      return std::find(ids.begin(), ids.end(), device.id) == ids.end();
    });
    for (uint32_t id : ids)
    {
      if (!Find(id))
      {
        // Remembered, so these records can be removed once the raw thread stops being active.
        s_rawIds.push_back(id);
        s_devices.push_back(PlatformMouseDevice{ id, PlatformRawMouseName(id) });
      }
    }
    return;
  }
  // After the raw thread goes inactive, its devices are dropped once before SDL's mice are listed
  // again.
  if (!s_rawIds.empty())
  {
    std::erase_if(s_devices, [](const PlatformMouseDevice& device) {
      return std::find(s_rawIds.begin(), s_rawIds.end(), device.id) != s_rawIds.end();
    });
    s_rawIds.clear();
  }
  int count = 0;
  SDL_MouseID* mice = SDL_GetMice(&count);
  for (int i = 0; mice && i < count; i++)
  {
    // SDL mice are only added here, never removed; PlatformRemoveMouse removes them.
    if (!Find(mice[i]))
      s_devices.push_back(PlatformMouseDevice{ mice[i], SdlMouseName(mice[i]) });
  }
  SDL_free(mice);
}

// Creates the record on first use, so callers always get a reference. The reference points into
// s_devices, and a later push_back may move it, so it must not be kept across another call that
// can add a device.
PlatformMouseDevice& PlatformFindMouse(uint32_t id)
{
  if (PlatformMouseDevice* device = Find(id))
    return *device;
  PlatformMouseDevice device;
  device.id = id;
  if (id != 0)
  {
    // The raw thread's name is preferred, and SDL's is the fallback.
    device.name = PlatformRawMouseName(id);
    if (device.name.empty())
      device.name = SdlMouseName(id);
  }
  s_devices.push_back(device);
  return s_devices.back();
}

// Counts only devices with an id. With none, the id-0 cursor record is created and counted as 1,
// matching DeviceNumber(0).
int PlatformMouseCount()
{
  EnsureRawMouseThread();
  PlatformRefreshMouseList();
  const int withId = static_cast<int>(
    std::count_if(s_devices.begin(), s_devices.end(), [](const PlatformMouseDevice& d) { return d.id != 0; }));
  if (withId > 0)
    return withId;
  PlatformFindMouse(0);
  return 1;
}

bool PlatformGetMouseInfo(int n, PlatformMouseInfo* out)
{
  if (!out)
    return false;
  const PlatformMouseDevice* device = DeviceNumber(n);
  if (!device)
    return false;
  *out = PlatformMouseInfo{};
  out->id = device->id;
  out->number = n;
  // Copies at most one byte less than the buffer, so the last byte keeps the value the reset gave
  // it.
  strncpy(out->name, device->name.c_str(), sizeof(out->name) - 1);
  return true;
}

bool PlatformGetMousePosition(int n, PlatformMousePosition* out)
{
  if (!out)
    return false;
  const PlatformMouseDevice* device = DeviceNumber(n);
  if (!device)
    return false;
  out->id = device->id;
  out->valid = 1;
  out->x = device->x;
  out->y = device->y;
  out->dx = device->dx;
  out->dy = device->dy;
  out->buttons = device->buttons;
  return true;
}

// The first motion places the device at the pointer, and later ones add the delta. The delta is
// added to dx and dy either way, so the first motion still shows there.
void PlatformAddMouseMotion(uint32_t id, float pointerX, float pointerY, float dx, float dy)
{
  PlatformMouseDevice& device = PlatformFindMouse(id);
  if (device.hasPosition)
  {
    device.x += dx;
    device.y += dy;
  }
  else
  {
    device.x = pointerX;
    device.y = pointerY;
    device.hasPosition = true;
  }
  device.dx += dx;
  device.dy += dy;
  PlatformClampMouseToWindow(device);
}

// mask may hold several bits; they are set or cleared together.
void PlatformSetMouseButtons(uint32_t id, uint32_t mask, bool down)
{
  PlatformMouseDevice& device = PlatformFindMouse(id);
  if (down)
    device.buttons |= mask;
  else
    device.buttons &= ~mask;
}

void PlatformClampMouseToWindow(PlatformMouseDevice& device)
{
  SDL_Window* window = FocusedWindow();
  if (!window)
    return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  ClampTo(device, width, height);
}

// 0 means the first device with an id, in list order. The result is 0 again if no device has one.
uint32_t PlatformMouseIdOrFirst(uint32_t id)
{
  if (id != 0)
    return id;
  for (const PlatformMouseDevice& device : s_devices)
  {
    if (device.id != 0)
      return device.id;
  }
  return 0;
}

void PlatformDrainRawMouse()
{
  PlatformTakeRawMousePackets(s_packets);
  // Drops are taken and logged even when no packets arrived.
  if (const uint64_t dropped = PlatformTakeRawMouseDrops())
    LogError("Input: the raw mouse queue was full; %llu packets were dropped.", static_cast<unsigned long long>(dropped));
  SDL_Window* window = FocusedWindow();
  // Without a focused window, this drain's packets are not applied.
  if (s_packets.empty() || !window)
    return;
  int left = 0, top = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window, &left, &top);
  SDL_GetWindowSize(window, &width, &height);
  // The virtual desktop: the bounding box of every display.
  int deskLeft = 0, deskTop = 0, deskRight = 0, deskBottom = 0;
  int count = 0;
  SDL_DisplayID* displays = SDL_GetDisplays(&count);
  for (int i = 0; displays && i < count; i++)
  {
    SDL_Rect bounds;
    if (!SDL_GetDisplayBounds(displays[i], &bounds))
      continue;
    // The first display seeds the box and the rest widen it. Displays at (0,0,1920,1080) and
    // (1920,0,1280,1024) give a desktop 3200 by 1080.
    if (i == 0)
    {
      deskLeft = bounds.x;
      deskTop = bounds.y;
      deskRight = bounds.x + bounds.w;
      deskBottom = bounds.y + bounds.h;
    }
    deskLeft = std::min(deskLeft, bounds.x);
    deskTop = std::min(deskTop, bounds.y);
    deskRight = std::max(deskRight, bounds.x + bounds.w);
    deskBottom = std::max(deskBottom, bounds.y + bounds.h);
  }
  SDL_free(displays);
  // With no displays the desktop size is 0, and absolute packets then skip scaling.
  PlatformApplyRawMousePackets(s_packets, left, top, deskLeft, deskTop, deskRight - deskLeft, deskBottom - deskTop,
                               width, height);
}

void PlatformApplyRawMousePackets(const std::vector<RawMousePacket>& packets, int windowLeft, int windowTop,
                                  int desktopLeft, int desktopTop, int desktopWidth, int desktopHeight,
                                  int windowWidth, int windowHeight)
{
  // Each down/up pair sets or clears one bit of the five-bit mask used for SDL's button state.
  struct ButtonFlag { uint16_t flag; uint32_t bit; bool down; };
  static const ButtonFlag kButtonFlags[] = {
    { RawButtonLeftDown, 1u << 0, true },    { RawButtonLeftUp, 1u << 0, false },
    { RawButtonMiddleDown, 1u << 1, true },  { RawButtonMiddleUp, 1u << 1, false },
    { RawButtonRightDown, 1u << 2, true },   { RawButtonRightUp, 1u << 2, false },
    { RawButton4Down, 1u << 3, true },       { RawButton4Up, 1u << 3, false },
    { RawButton5Down, 1u << 4, true },       { RawButton5Up, 1u << 4, false },
  };
  for (const RawMousePacket& packet : packets)
  {
    // The flags choose the path: absolute packets set the position and relative ones add to it.
    // Buttons are applied afterwards either way.
    if (packet.flags & RawMouseAbsolute)
    {
      // Without the virtual-desktop flag the primary screen is meant; here it is the first
      // display's box, which starts at the desktop's corner.
      const int left = (packet.flags & RawMouseVirtualDesktop) ? desktopLeft : 0;
      const int top = (packet.flags & RawMouseVirtualDesktop) ? desktopTop : 0;
      float screenX = static_cast<float>(packet.lastX);
      float screenY = static_cast<float>(packet.lastY);
      if (!(packet.flags & RawMouseScreenPixels) && desktopWidth > 0 && desktopHeight > 0)
      {
        // Normalised 0..65535 coordinates scale to the desktop. On a desktop 3200 wide, lastX
        // 32768 gives 3199 * 32768 / 65535 = 1599 after truncation, plus the left edge.
        screenX = static_cast<float>(left + static_cast<int>(static_cast<float>((desktopWidth - 1) * packet.lastX) / 65535.0f));
        screenY = static_cast<float>(top + static_cast<int>(static_cast<float>((desktopHeight - 1) * packet.lastY) / 65535.0f));
      }
      // Subtracting the window's top-left turns screen coordinates into window coordinates.
      const float x = screenX - static_cast<float>(windowLeft);
      const float y = screenY - static_cast<float>(windowTop);
      PlatformMouseDevice& device = PlatformFindMouse(packet.device);
      // The first absolute packet gives no delta, since there is no earlier position to measure
      // from.
      const float moveX = device.hasPosition ? x - device.x : 0.0f;
      const float moveY = device.hasPosition ? y - device.y : 0.0f;
      device.x = x;
      device.y = y;
      device.dx += moveX;
      device.dy += moveY;
      device.hasPosition = true;
      // The delta is taken before clamping, and the next delta is measured from the clamped
      // position.
      ClampTo(device, windowWidth, windowHeight);
    }
    else
    {
      PlatformMouseDevice& device = PlatformFindMouse(packet.device);
      if (device.hasPosition)
      {
        device.x += static_cast<float>(packet.lastX);
        device.y += static_cast<float>(packet.lastY);
      }
      else
        SeedPosition(device, windowWidth, windowHeight);
      device.dx += static_cast<float>(packet.lastX);
      device.dy += static_cast<float>(packet.lastY);
      ClampTo(device, windowWidth, windowHeight);
    }
    PlatformMouseDevice& device = PlatformFindMouse(packet.device);
    // Flags are applied in table order, so a packet that holds both down and up for one button
    // leaves it up.
    for (const ButtonFlag& button : kButtonFlags)
    {
      if (packet.buttonFlags & button.flag)
        device.buttons = button.down ? (device.buttons | button.bit) : (device.buttons & ~button.bit);
    }
  }
}

void PlatformRemoveMouse(uint32_t id)
{
  // Removes every record with this id; passing 0 removes the system-cursor record.
  std::erase_if(s_devices, [id](const PlatformMouseDevice& device) { return device.id == id; });
}

void PlatformResetMiceForTests()
{
  // Resets the state and both device lists, but not s_rawStartReported, s_rawWanted, s_rawWarned
  // or s_packets.
  s_state = PlatformMouseState{};
  s_devices.clear();
  s_rawIds.clear();
}
