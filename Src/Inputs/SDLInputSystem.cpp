/*
 * Reads the keyboard, the pointer, per-device mice and joysticks through the platform layer and
 * answers the input-source queries from snapshots of them. Poll drains the platform events each
 * frame for quit, wheel and hot-plug. UpdateState then copies the keyboard array, the pointer and
 * every mouse position, and rereads each joystick, so the Get/Is readers see the state as of the
 * last poll. Joysticks live in parallel vectors indexed by joystick number: m_ids, m_isGamepad,
 * m_vibration and m_details change together under m_mutex, and m_states may lag behind them until
 * the next UpdateJoystickStates. RefreshPointer may follow Poll and replace the pointer with a
 * later cursor reading.
 */
#include "Inputs/SDLInputSystem.h"
#include "Inputs/SdlKeyTable.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"
#include "Core/Thread.h"
#include "OSD/PlatformWindow.h"
#include "OSD/TerminationSignals.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
  // Joystick parts in gamepad mode: the SDL gamepad button read for BUTTON1..BUTTON17.
  constexpr int kPadButtonOfButton[17] = { 0, 1, 2, 3, 9, 10, 4, 6, 7, 8, 16, 17, 5, 18, 19, 15, 20 };
  // The gamepad axis (JoystickState::padAxes) read for axes X, Y, Z, RX, RY, RZ.
  constexpr int kPadAxisOfAxis[6] = { 0, 1, 4, 2, 3, 5 };
  // The d-pad buttons for up, down, left, right.
  constexpr int kPadDpad[4] = { 11, 12, 13, 14 };

  // IsWheelName searches the lowercased device name for each of these fragments; any hit marks the
  // device as a wheel.
  const char* const kWheelFragments[] = {
    "wheel", "racing", "driving force", "simagic", "alpha", "moza", "fanatec", "csl", "clubsport",
    "podium", "simucube", "cammus", "asetek", "g25", "g27", "g29", "g920", "g923", "t150", "t248",
    "t300", "t500", "t818", "t-gt", "ts-pc", "ts-xw", "thrustmaster",
  };

  // Indexed by SDL gamepad button number and used only in the pad probe log; LogPadChanges reads
  // indexes 0 to 20.
  const char* const kPadButtonNames[21] = { "A/South", "B/East", "X/West", "Y/North", "Back", "Guide", "Start",
                                            "LStick", "RStick", "LB", "RB", "Up", "Down", "Left", "Right", "Misc1",
                                            "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad" };
  const char* const kPadAxisNames[6] = { "LX", "LY", "RX", "RY", "LT", "RT" };

  // Copies at most size-1 characters and always terminates the text, so size must be at least 1; a
  // null text gives an empty string.
  void CopyText(char* target, size_t size, const char* text)
  {
    strncpy(target, text ? text : "", size - 1);
    target[size - 1] = '\0';
  }
}

// Shared by every instance, so only the first vibration command of the process is logged, until
// ResetVibrationReportForTests clears it.
std::atomic<bool> CSDLInputSystem::s_vibrationReported{ false };

CSDLInputSystem::CSDLInputSystem(const Util::Config::Node* config, bool useGamepadApi)
  : CInputSystem("SDL"), m_config(config), m_useGamepadApi(useGamepadApi)
{
}

CSDLInputSystem::~CSDLInputSystem()
{
  // Closing from the last joystick to the first means each erase removes the tail, so the indexes
  // still to be closed stay valid.
  for (int joystick = static_cast<int>(m_ids.size()) - 1; joystick >= 0; joystick--)
    CloseJoystick(joystick);
}

bool CSDLInputSystem::InitializeSystem()
{
  // Without the gamepad subsystem no joystick can be read, so setup fails; a missing haptic
  // subsystem only loses effects, because rumble may still work.
  if (!PlatformInit(PlatformInitGamepad))
  {
    LogError("Unable to initialize the gamepad subsystem (%s).\n", ThreadErrorText());
    return false;
  }
  if (!PlatformInit(PlatformInitHaptic))
    LogInfo("Force feedback is unavailable (%s).\n", ThreadErrorText());
  const int joysticks = PlatformJoystickCount();
  LogInfo("Input: %d game controller(s) reported by SDL.", joysticks);
  for (int i = 0; i < joysticks; i++)
    AddJoystick(i);
  // Raw mice are wanted only when a config was given and one of its bindings names a mouse by
  // number; without a config the system pointer serves.
  PlatformSetRawMiceWanted(m_config && BindingsNameAMouse(*m_config));
  const int mice = PlatformMouseCount();
  LogInfo("Input: %d mouse device(s) reported by SDL.", mice);
  for (int i = 0; i < mice; i++)
  {
    PlatformMouseInfo info;
    if (!PlatformGetMouseInfo(i, &info))
      continue;
    // An id of 0 means the platform has no per-device source for this entry; i + 1 is the number
    // that MOUSEn_ bindings use.
    if (info.id == 0)
      LogInfo("Input: mouse %d - system cursor only, no per-device source; bindings use MOUSE_...", i + 1);
    else
      LogInfo("Input: mouse %d '%s' - id %u; bindings use MOUSE%d_...", i + 1, info.name[0] ? info.name : "(unnamed)",
              info.id, i + 1);
  }
  return true;
}

// A device that is not a gamepad and has at least one axis always counts as a wheel; otherwise the
// name decides. For example, a gamepad named "My Racing Pad" matches "racing".
bool CSDLInputSystem::IsWheelName(const char* name, bool isGamepad, int rawAxisCount)
{
  if (!isGamepad && rawAxisCount >= 1)
    return true;
  std::string lower = name ? name : "";
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* fragment : kWheelFragments)
  {
    if (strlen(fragment) <= lower.size() && lower.find(fragment) != std::string::npos)
      return true;
  }
  return false;
}

bool CSDLInputSystem::AddJoystick(int index)
{
  JoystickInfo info;
  // An id of 0 marks an empty slot. An id already in m_ids returns false, so repeated hot-plug
  // events and full rescans by RefreshJoysticks add nothing twice.
  if (!PlatformGetJoystickInfo(index, &info) || info.id == 0)
    return false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (std::find(m_ids.begin(), m_ids.end(), info.id) != m_ids.end())
    return false;
  if (!PlatformOpenJoystick(info.id))
  {
    LogError("Unable to open joystick device %d - skipping joystick.\n", index + 1);
    return false;
  }
  // Gamepad mode needs both the constructor flag and a device reported as a gamepad. It then
  // exposes six axes and the d-pad as four POVs, and at least 17 buttons, so that
  // BUTTON1..BUTTON17 can map through kPadButtonOfButton.
  const bool gamepadMode = m_useGamepadApi && info.isGamepad;
  JoyDetails details{};
  CopyText(details.name, sizeof(details.name), info.name);
  if (gamepadMode)
  {
    details.numAxes = 6;
    details.numPOVs = 4;
    details.numButtons = std::max<int>(info.numButtons, 17);
  }
  else
  {
    details.numAxes = info.numAxes;
    details.numPOVs = info.numHats;
    details.numButtons = info.numButtons;
  }
  details.isGamepad = info.isGamepad;
  details.isWheel = IsWheelName(info.name, info.isGamepad, info.numAxes);
  // Haptic counts when either the platform or the device info reports it; rumble alone still marks
  // the device as having force feedback.
  const bool haptic = PlatformHasHaptic(info.id) || info.isHaptic;
  details.hasFFeedback = haptic || info.hasRumble;
  for (int axis = 0; axis < kNumJoyAxes; axis++)
  {
    details.hasAxis[axis] = axis < details.numAxes;
    CopyText(details.axisName[axis], sizeof(details.axisName[axis]), GetAxisName(axis));
    // On X and Y, a rumble-only device gets force feedback even without the axis (for example, a
    // pad with no axes gets axisHasFF[0] true), while a haptic device gets it only on axes it has.
    // Other axes need haptic.
    if (axis < 2)
      details.axisHasFF[axis] = details.hasFFeedback && (!haptic || details.hasAxis[axis]);
    else
      details.axisHasFF[axis] = details.hasFFeedback && haptic && details.hasAxis[axis];
  }
  // All four lists are appended together so that one index names the same joystick in each.
  m_details.push_back(details);
  m_ids.push_back(info.id);
  m_isGamepad.push_back(info.isGamepad);
  m_vibration.push_back(0.0f);
  const int count = static_cast<int>(m_ids.size());
  LogInfo("Input: joystick %d '%s' - %u axes, %u buttons, %u hat(s), %s, haptic %s, rumble %s.", count, info.name,
          info.numAxes, info.numButtons, info.numHats, info.isGamepad ? "game controller" : "raw joystick",
          haptic ? "yes" : "no", info.hasRumble ? "yes" : "no");
  // A failed read starts the joystick at a zeroed state. The resize makes the new entry the last
  // one even when m_states had lagged behind m_ids.
  JoystickState state;
  if (!PlatformReadJoystick(info.id, &state))
    state = JoystickState{};
  m_states.resize(static_cast<size_t>(count));
  m_states.back() = state;
  // Diagnostic only: a short rumble confirms that force feedback reaches the new device.
  if (PadProbeEnabled && details.hasFFeedback)
  {
    PlatformRumble(info.id, 0.6f, 0.6f, 400);
    LogInfo("Input: pad %d rumble test fired (400 ms).", count);
  }
  return true;
}

bool CSDLInputSystem::RemoveJoystick(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Looks the joystick up by platform id rather than by number. It sets m_devicesChanged so that
  // DevicesChanged reports the loss; CloseJoystick does not.
  const auto found = std::find(m_ids.begin(), m_ids.end(), id);
  if (found == m_ids.end())
    return false;
  const size_t n = static_cast<size_t>(found - m_ids.begin());
  LogInfo("Joystick removed: %s.\n", m_details[n].name[0] ? m_details[n].name : "unknown device");
  PlatformCloseJoystick(id);
  m_ids.erase(m_ids.begin() + static_cast<long>(n));
  m_isGamepad.erase(m_isGamepad.begin() + static_cast<long>(n));
  m_vibration.erase(m_vibration.begin() + static_cast<long>(n));
  m_details.erase(m_details.begin() + static_cast<long>(n));
  // m_states is only filled by UpdateJoystickStates and AddJoystick, so it may be shorter than
  // m_ids.
  if (n < m_states.size())
    m_states.erase(m_states.begin() + static_cast<long>(n));
  m_devicesChanged = true;
  return true;
}

// Removes by joystick number without logging and without flagging a change; the destructor uses
// it.
void CSDLInputSystem::CloseJoystick(int joystick)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()))
    return;
  const size_t n = static_cast<size_t>(joystick);
  PlatformCloseJoystick(m_ids[n]);
  m_ids.erase(m_ids.begin() + joystick);
  m_isGamepad.erase(m_isGamepad.begin() + joystick);
  m_vibration.erase(m_vibration.begin() + joystick);
  m_details.erase(m_details.begin() + joystick);
  if (n < m_states.size())
    m_states.erase(m_states.begin() + joystick);
}

int CSDLInputSystem::GetKeyIndex(const char* keyName)
{
  return SdlKeyTableIndex(keyName ? keyName : "");
}

const char* CSDLInputSystem::GetKeyName(int keyIndex)
{
  const auto table = SdlKeyTable();
  return keyIndex >= 0 && keyIndex < static_cast<int>(table.size()) ? table[static_cast<size_t>(keyIndex)].name
                                                                     : nullptr;
}

bool CSDLInputSystem::IsKeyPressed(int, int keyIndex)
{
  const auto table = SdlKeyTable();
  if (!m_keys || keyIndex < 0 || keyIndex >= static_cast<int>(table.size()))
    return false;
  // m_keys is the scancode-indexed array taken by UpdateState; before the first update it is null
  // and every key reads up. The keyboard number is ignored.
  return m_keys[table[static_cast<size_t>(keyIndex)].scancode];
}

// A negative mouse number means the system pointer, with axis 2 for the wheel total. Per-device
// mice have only X and Y, converted toward zero, so 12.7 reads as 12.
int CSDLInputSystem::GetMouseAxisValue(int mouse, int axis)
{
  if (mouse < 0)
    return axis == 0 ? m_pointerX : axis == 1 ? m_pointerY : axis == 2 ? m_wheelTotal : 0;
  if (mouse >= static_cast<int>(m_mousePositions.size()) || axis < 0 || axis > 1)
    return 0;
  const PlatformMousePosition& position = m_mousePositions[static_cast<size_t>(mouse)];
  return static_cast<int>(axis == 0 ? position.x : position.y);
}

float CSDLInputSystem::GetMouseAxisFloat(int mouse, int axis)
{
  if (mouse < 0)
    return axis == 0 ? m_pointerXf : axis == 1 ? m_pointerYf : axis == 2 ? static_cast<float>(m_wheelTotal) : 0.0f;
  if (mouse >= static_cast<int>(m_mousePositions.size()) || axis < 0 || axis > 1)
    return 0.0f;
  const PlatformMousePosition& position = m_mousePositions[static_cast<size_t>(mouse)];
  return axis == 0 ? position.x : position.y;
}

int CSDLInputSystem::GetMouseWheelDir(int)
{
  return m_wheelDir;
}

// Only bits 0 to 4 of a button mask are read, matching the five bits UpdateState keeps for the
// pointer.
bool CSDLInputSystem::IsMouseButPressed(int mouse, int button)
{
  if (button < 0 || button > 4)
    return false;
  if (mouse < 0)
    return (m_pointerButtons >> button) & 1;
  if (mouse >= static_cast<int>(m_mousePositions.size()))
    return false;
  return (m_mousePositions[static_cast<size_t>(mouse)].buttons >> button) & 1;
}

CInputSource* CSDLInputSystem::CreateAnyMouseSource(int part)
{
  // The pointer follows every mouse with the system's acceleration and reaches the
  // window's edges; an OR of the devices would read the first device's own counts.
  if (part >= 0 && part < 12)
    return CreateMouseSource(-1, part);
  // Parts 12 and up, and negative parts, keep the base class behaviour.
  return CInputSystem::CreateAnyMouseSource(part);
}

bool CSDLInputSystem::GamepadMode(int joystick) const
{
  // Does no range check; every caller checks the joystick number first.
  return m_useGamepadApi && m_isGamepad[static_cast<size_t>(joystick)];
}

int CSDLInputSystem::GetJoyAxisValue(int joystick, int axis)
{
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()) || joystick >= static_cast<int>(m_states.size()))
    return 0;
  const JoystickState& state = m_states[static_cast<size_t>(joystick)];
  float v = 0.0f;
  if (GamepadMode(joystick))
  {
    if (axis < 0 || axis > 5)
      return 0;
    v = state.padAxes[kPadAxisOfAxis[axis]];
  }
  else
  {
    if (axis < 0 || axis >= kNumJoyAxes)
      return 0;
    v = state.axes[axis];
  }
  // Negative values scale by 32768 and positive ones by 32767, so -1.0 gives -32768, 1.0 gives
  // 32767, and 0.5 rounds 16383.5 to 16384; the clamp catches readings beyond ±1.
  const double scaled = v < 0.0f ? static_cast<double>(v) * 32768.0 : static_cast<double>(v) * 32767.0;
  return std::clamp(static_cast<int>(std::lround(scaled)), -32768, 32767);
}

bool CSDLInputSystem::IsJoyPOVInDir(int joystick, int hat, int direction)
{
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()) || joystick >= static_cast<int>(m_states.size()) ||
      direction < 0 || direction > 3)
    return false;
  const JoystickState& state = m_states[static_cast<size_t>(joystick)];
  // In gamepad mode the hat number is ignored and the four directions read the d-pad bits.
  if (GamepadMode(joystick))
    return (state.padButtons >> kPadDpad[direction]) & 1;
  if (hat < 0 || hat > 3)
    return false;
  // Hat angles run clockwise from 0 for up (90 right, 180 down, 270 left), and a diagonal counts
  // for both of its neighbours; for example, 45 is both up and right.
  const int angle = state.hats[hat];
  switch (direction)
  {
  case 0: return angle == 0 || angle == 45 || angle == 315;
  case 1: return angle == 135 || angle == 180 || angle == 225;
  case 2: return angle == 225 || angle == 270 || angle == 315;
  default: return angle == 45 || angle == 90 || angle == 135;
  }
}

bool CSDLInputSystem::IsJoyButPressed(int joystick, int button)
{
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()) || joystick >= static_cast<int>(m_states.size()) ||
      button < 0)
    return false;
  const JoystickState& state = m_states[static_cast<size_t>(joystick)];
  // Buttons from 17 up, and all buttons in raw mode, read the raw button bits, which reach only to
  // 127.
  if (GamepadMode(joystick) && button < 17)
    return (state.padButtons >> kPadButtonOfButton[button]) & 1;
  return button < 128 && state.Button(static_cast<unsigned>(button));
}

int CSDLInputSystem::GetNumMice()
{
  return PlatformMouseCount();
}

int CSDLInputSystem::GetNumJoysticks()
{
  return static_cast<int>(m_ids.size());
}

bool CSDLInputSystem::DevicesChanged()
{
  // Read-and-clear: each change is reported once.
  const bool changed = m_devicesChanged;
  m_devicesChanged = false;
  return changed;
}

const MouseDetails* CSDLInputSystem::GetMouseDetails(int mouse)
{
  PlatformMouseInfo info;
  if (mouse < 0 || !PlatformGetMouseInfo(mouse, &info))
    return nullptr;
  // Each call overwrites the one m_mouseDetails buffer, so a returned pointer shows only the
  // latest mouse asked for.
  CopyText(m_mouseDetails.name, sizeof(m_mouseDetails.name), info.name);
  m_mouseDetails.flag = 1;
  return &m_mouseDetails;
}

const JoyDetails* CSDLInputSystem::GetJoyDetails(int joystick)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (joystick < 0 || joystick >= static_cast<int>(m_details.size()))
    return nullptr;
  return &m_details[static_cast<size_t>(joystick)];
}

uint32_t CSDLInputSystem::JoystickId(int joystick) const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return joystick >= 0 && joystick < static_cast<int>(m_ids.size()) ? m_ids[static_cast<size_t>(joystick)] : 0;
}

float CSDLInputSystem::VibrationLevel(int joystick) const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return joystick >= 0 && joystick < static_cast<int>(m_vibration.size()) ? m_vibration[static_cast<size_t>(joystick)]
                                                                         : 0.0f;
}

void CSDLInputSystem::AddWheel(float amount)
{
  // High-resolution wheels report parts of a notch: they add up, each whole notch counts.
  m_wheelRemainder += amount;
  // Example: three events of 0.4 leave 0.8 and then reach 1.2; trunc gives 1, the total rises by
  // 5, and about 0.2 waits. An event of -1.5 adds -5 and keeps -0.5.
  const float notches = std::trunc(m_wheelRemainder);
  if (notches == 0.0f)
    return;
  m_wheelRemainder -= notches;
  m_wheelTotal += 5 * static_cast<int>(notches);
  m_wheelDir = notches > 0.0f ? 1 : -1;
}

bool CSDLInputSystem::Poll()
{
  // The wheel direction lasts a single poll.
  m_wheelDir = 0;
  // SIGTERM, SIGINT or SIGHUP ends whatever polls here as a quit event would.
  if (TerminationSignal() != 0)
    return false;
  PlatformUpdateMice();
  PlatformEvent event;
  // A quit or close returns at once: any remaining events stay queued, and UpdateState is skipped
  // for this poll.
  while (PlatformPollEvent(&event))
  {
    switch (event.kind)
    {
    case PlatformEventQuit:
    case PlatformEventCloseRequested:
      return false;
    case PlatformEventMouseWheel:
      AddWheel(event.wheelY);
      break;
    case PlatformEventJoystickAdded:
      if (AddJoystick(event.deviceIndex))
      {
        m_devicesChanged = true;
        JoystickInfo info;
        // The joystick info is fetched again only to name the device in the log.
        if (PlatformGetJoystickInfo(event.deviceIndex, &info))
          LogInfo("Joystick added: %s (%s).\n", info.name[0] ? info.name : "unknown device",
                  info.isGamepad ? "game controller API" : "raw joystick");
      }
      break;
    case PlatformEventJoystickRemoved:
      RemoveJoystick(event.deviceId);
      break;
    default:
      break;
    }
  }
  UpdateState();
  return true;
}

const char* CSDLInputSystem::FirstMouseText(char* buffer, size_t size) const
{
  if (m_mousePositions.empty())
    return "(none)";
  snprintf(buffer, size, "%.1f,%.1f", static_cast<double>(m_mousePositions[0].x),
           static_cast<double>(m_mousePositions[0].y));
  return buffer;
}

void CSDLInputSystem::UpdateState()
{
  const PlatformMouseState& mouse = PlatformGetMouseState();
  m_keys = mouse.keys;
  m_pointerXf = mouse.x;
  m_pointerYf = mouse.y;
  m_pointerX = static_cast<int>(mouse.x);
  m_pointerY = static_cast<int>(mouse.y);
  // Five bits, to match the 0 to 4 button range of IsMouseButPressed.
  m_pointerButtons = static_cast<uint8_t>(mouse.buttons & 0x1F);
  // Rebuilt on each update. A mouse whose position cannot be read is left out, and the mice after
  // it move down one index.
  m_mousePositions.clear();
  const int mice = PlatformMouseCount();
  for (int i = 0; i < mice; i++)
  {
    PlatformMousePosition position;
    if (PlatformGetMousePosition(i, &position))
      m_mousePositions.push_back(position);
  }
  // GunProbeDue limits this log to about once a second.
  if (GunProbeEnabled && GunProbeDue())
  {
    char text[64];
    LogInfo("GunProbe: snapshot pointer %.1f,%.1f; per-device %s.", static_cast<double>(m_pointerXf),
            static_cast<double>(m_pointerYf), FirstMouseText(text, sizeof(text)));
  }
  UpdateJoystickStates();
  RefreshRumble();
  ReportCommands();
}

void CSDLInputSystem::UpdateJoystickStates()
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The resize gives a newly added id a zeroed previous state for LogPadChanges to compare
  // against.
  m_states.resize(m_ids.size());
  for (size_t i = 0; i < m_ids.size(); i++)
  {
    JoystickState state;
    if (!PlatformReadJoystick(m_ids[i], &state))
      state = JoystickState{};
    LogPadChanges(static_cast<int>(i), GamepadMode(static_cast<int>(i)), m_states[i], state);
    m_states[i] = state;
  }
}

void CSDLInputSystem::RefreshPointer()
{
  // In relative mode the pointer keeps the values Poll took.
  if (PlatformGetMouseState().relativeMode)
    return;
  PlatformDrainRawMouse();
  float x = 0.0f, y = 0.0f;
  // Without a focused window to measure against, the polled values stay.
  if (!PlatformCursorPosInFocusedWindow(x, y))
    return;
  m_pointerXf = x;
  m_pointerYf = y;
  m_pointerX = static_cast<int>(x);
  m_pointerY = static_cast<int>(y);
  if (GunProbeEnabled && GunProbeDue())
  {
    char text[64];
    LogInfo("GunProbe: late pointer %.1f,%.1f; per-device %s (%d); display %ux%u at %u,%u.", static_cast<double>(x),
            static_cast<double>(y), FirstMouseText(text, sizeof(text)), static_cast<int>(m_mousePositions.size()),
            DisplayWidth(), DisplayHeight(), static_cast<unsigned>(DisplayLeft()), static_cast<unsigned>(DisplayTop()));
  }
  // With a single mouse, its entry takes the late pointer position so that both sources agree;
  // with several mice, each entry is reread from the platform.
  if (m_mousePositions.size() == 1)
  {
    m_mousePositions[0].x = x;
    m_mousePositions[0].y = y;
    return;
  }
  for (size_t i = 0; i < m_mousePositions.size(); i++)
    PlatformGetMousePosition(static_cast<int>(i), &m_mousePositions[i]);
}

void CSDLInputSystem::RefreshMice()
{
  PlatformUpdateMice();
  UpdateState();
}

void CSDLInputSystem::RefreshJoysticks()
{
  // Whoever reads the platform's events (the settings window) may have taken the hot-plug
  // events: the list is brought in line with the platform's own.
  std::vector<uint32_t> gone;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Gone ids are collected first and removed afterwards, because RemoveJoystick erases from
    // m_ids while this loop walks over it.
    for (uint32_t id : m_ids)
      if (PlatformJoystickIndex(id) < 0)
        gone.push_back(id);
  }
  for (uint32_t id : gone)
    RemoveJoystick(id);
  const int count = PlatformJoystickCount();
  // Every platform index is offered, since AddJoystick skips ids it already holds.
  for (int index = 0; index < count; index++)
    if (AddJoystick(index))
      m_devicesChanged = true;
  UpdateJoystickStates();
}

void CSDLInputSystem::SetMouseVisibility(bool visible)
{
  PlatformShowCursor(visible);
}

bool CSDLInputSystem::GunProbeDue()
{
  const uint64_t now = PlatformTicksNs();
  // The first call always returns true; after that, true only once 1e9 ns (one second) have
  // passed. The snapshot and late probe logs share this timer.
  if (m_probeLogged && now - m_probeTimeNs < 1000000000ull)
    return false;
  m_probeLogged = true;
  m_probeTimeNs = now;
  return true;
}

void CSDLInputSystem::LogPadChanges(int joystick, bool gamepadMode, const JoystickState& previous,
                                    const JoystickState& current)
{
  if (!PadProbeEnabled)
    return;
  const int pad = joystick + 1;
  // All 128 raw button bits are compared. Axes are logged only on a change of at least 0.25, which
  // keeps small jitter out of the log.
  for (unsigned bit = 0; bit < 128; bit++)
  {
    if (previous.Button(bit) != current.Button(bit))
      LogInfo("Input: pad %d raw button %u %s.", pad, bit, current.Button(bit) ? "down" : "up");
  }
  if (gamepadMode)
  {
    for (unsigned bit = 0; bit <= 20; bit++)
    {
      const bool was = (previous.padButtons >> bit) & 1, is = (current.padButtons >> bit) & 1;
      if (was != is)
        LogInfo("Input: pad %d %s %s.", pad, kPadButtonNames[bit], is ? "down" : "up");
    }
    for (int axis = 0; axis < 6; axis++)
    {
      if (std::fabs(current.padAxes[axis] - previous.padAxes[axis]) >= 0.25f)
        LogInfo("Input: pad %d %s = %.2f.", pad, kPadAxisNames[axis], static_cast<double>(current.padAxes[axis]));
    }
  }
  else
  {
    for (unsigned axis = 0; axis < 8; axis++)
    {
      if (std::fabs(current.axes[axis] - previous.axes[axis]) >= 0.25f)
        LogInfo("Input: pad %d axis %u = %.2f.", pad, axis, static_cast<double>(current.axes[axis]));
    }
  }
  for (unsigned hat = 0; hat < 4; hat++)
  {
    if (current.hats[hat] != previous.hats[hat])
      LogInfo("Input: pad %d hat %u = %d.", pad, hat, current.hats[hat]);
  }
}
