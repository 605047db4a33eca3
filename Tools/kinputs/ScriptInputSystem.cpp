/*
 * Keeps every device's state in memory and changes it only through closures queued by the Queue
 * methods, so script input reaches the game the way platform events do. Poll first asks the
 * optional hook, then runs the queued closures in order and stops at the first one that returns
 * false, which is the quit. The query overrides read the key rows, the mice, the combined pointer
 * and the joysticks. Joystick count and details are read under m_joystickMutex, and removed
 * joysticks are parked in m_removed. Force-feedback commands are recorded under their own mutex
 * and printed while echo is on.
 */
#include "ScriptInputSystem.h"
#include "Inputs/SdlKeyTable.h"

#include <cstdio>
#include <cstring>
#include <utility>

CScriptInputSystem::CScriptInputSystem(int keyboards, int mice)
  : CInputSystem("Script"), m_numKeyboards(keyboards), m_numMice(mice)
{
  // A negative or zero keyboard count still gets one key row. With a negative count, IsKeyPressed
  // and QueueKey use that row for every keyboard.
  m_keys.assign(static_cast<size_t>(keyboards > 0 ? keyboards : 1), {});
  // A negative mouse count gives no per-mouse states; mouse -1 still has the combined pointer
  // m_pointer.
  m_mice.assign(static_cast<size_t>(mice > 0 ? mice : 0), Mouse{});
}

int CScriptInputSystem::KeyTableIndex(const std::string& name)
{
  return SdlKeyTableIndex(name);
}

int CScriptInputSystem::GetKeyIndex(const char* keyName)
{
  // A null name is looked up as the empty string, so the table lookup always gets a valid string.
  return SdlKeyTableIndex(keyName ? keyName : "");
}

const char* CScriptInputSystem::GetKeyName(int keyIndex)
{
  const auto table = SdlKeyTable();
  // Out-of-range indices give nullptr instead of reading past the table.
  return keyIndex >= 0 && static_cast<size_t>(keyIndex) < table.size() ? table[static_cast<size_t>(keyIndex)].name
                                                                        : nullptr;
}

bool CScriptInputSystem::IsKeyPressed(int keyboard, int keyIndex)
{
  // 112 is the length of each key row, so this guard keeps every index below inside the array.
  if (keyIndex < 0 || keyIndex >= 112)
    return false;
  // With a negative keyboard count the keyboard argument is ignored and row 0 answers for all of
  // them.
  if (m_numKeyboards < 0)
    return m_keys[0][static_cast<size_t>(keyIndex)];
  // Keyboard -1 asks whether any keyboard holds the key.
  if (keyboard < 0)
  {
    for (const auto& keys : m_keys)
    {
      if (keys[static_cast<size_t>(keyIndex)])
        return true;
    }
    return false;
  }
  return static_cast<size_t>(keyboard) < m_keys.size() && m_keys[static_cast<size_t>(keyboard)][static_cast<size_t>(keyIndex)];
}

CScriptInputSystem::Mouse* CScriptInputSystem::MouseState(int mouse)
{
  // A negative mouse means the combined pointer, which is a separate state: moves and buttons
  // queued for mouse -1 never touch m_mice.
  if (mouse < 0)
    return &m_pointer;
  return static_cast<size_t>(mouse) < m_mice.size() ? &m_mice[static_cast<size_t>(mouse)] : nullptr;
}

int CScriptInputSystem::GetMouseAxisValue(int mouse, int axis)
{
  // Only the combined pointer has a wheel axis. It returns the running total, which moves 5 per
  // notch: three notches up and one down give 15 and then 10.
  if (mouse < 0 && axis == 2)
    return m_wheelTotal;
  // The float position is truncated toward zero, so 12.7 reads as 12.
  return static_cast<int>(GetMouseAxisFloat(mouse, axis));
}

float CScriptInputSystem::GetMouseAxisFloat(int mouse, int axis)
{
  if (mouse < 0 && axis == 2)
    return static_cast<float>(m_wheelTotal);
  const Mouse* state = MouseState(mouse);
  if (!state || axis < 0 || axis > 1)
    return 0.0f;
  return axis == 0 ? state->x : state->y;
}

// One direction is shared by every mouse. Poll clears it, so it is nonzero only after a poll that
// applied a wheel event.
int CScriptInputSystem::GetMouseWheelDir(int)
{
  return m_wheelDir;
}

bool CScriptInputSystem::IsMouseButPressed(int mouse, int button)
{
  const Mouse* state = MouseState(mouse);
  // Buttons 0 to 4 are bits of the mask, so button 2 tests bit value 4.
  return state && button >= 0 && button < 5 && (state->buttons & (1u << button)) != 0;
}

CScriptInputSystem::Joystick* CScriptInputSystem::JoystickState(int joystick)
{
  // Takes no lock itself; GetNumJoysticks and GetJoyDetails hold m_joystickMutex around their
  // reads.
  return joystick >= 0 && static_cast<size_t>(joystick) < m_joysticks.size()
           ? m_joysticks[static_cast<size_t>(joystick)].get()
           : nullptr;
}

int CScriptInputSystem::GetJoyAxisValue(int joystick, int axis)
{
  const Joystick* state = JoystickState(joystick);
  return state && axis >= 0 && axis < kNumJoyAxes ? state->axes[static_cast<size_t>(axis)] : 0;
}

bool CScriptInputSystem::IsJoyPOVInDir(int joystick, int hat, int direction)
{
  const Joystick* state = JoystickState(joystick);
  if (!state || hat < 0 || hat > 3)
    return false;
  // Angles are in degrees and -1 means centred. A diagonal counts for both neighbouring
  // directions: 45 matches direction 0 and direction 3. A centred hat matches none.
  const int angle = state->hats[static_cast<size_t>(hat)];
  switch (direction)
  {
  case 0: return angle == 0 || angle == 45 || angle == 315;
  case 1: return angle == 135 || angle == 180 || angle == 225;
  case 2: return angle == 225 || angle == 270 || angle == 315;
  case 3: return angle == 45 || angle == 90 || angle == 135;
  default: return false;
  }
}

bool CScriptInputSystem::IsJoyButPressed(int joystick, int button)
{
  const Joystick* state = JoystickState(joystick);
  return state && button >= 0 && button < 128 && state->buttons[static_cast<size_t>(button)];
}

bool CScriptInputSystem::ProcessForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd)
{
  // The joystick is printed one-based, matching the script's numbering.
  if (m_ffbEcho)
    printf("device-ffb %d %d %d %.3f\n", joystick + 1, axis, cmd.id, static_cast<double>(cmd.force));
  // Guarded because commands may come from another thread than the one taking them.
  std::lock_guard<std::mutex> lock(m_deliveredMutex);
  m_delivered.push_back(DeliveredCommand{ joystick, axis, cmd });
  return true;
}

std::vector<CScriptInputSystem::DeliveredCommand> CScriptInputSystem::TakeDeliveredCommands()
{
  std::lock_guard<std::mutex> lock(m_deliveredMutex);
  // Hands out the collected list and leaves an empty one under the same lock, so each command is
  // returned exactly once.
  return std::exchange(m_delivered, {});
}

int CScriptInputSystem::GetNumJoysticks()
{
  std::lock_guard<std::mutex> lock(m_joystickMutex);
  return static_cast<int>(m_joysticks.size());
}

bool CScriptInputSystem::DevicesChanged()
{
  // Read and clear. Several adds or removals before one call give a single true, and the next call
  // gives false.
  const bool changed = m_devicesChanged;
  m_devicesChanged = false;
  return changed;
}

const KeyDetails* CScriptInputSystem::GetKeyDetails(int keyboard)
{
  // With a negative keyboard count no keyboard has details.
  if (keyboard < 0 || keyboard >= m_numKeyboards)
    return nullptr;
  // The name is rewritten into one member buffer on each call. A pointer from an earlier call then
  // shows the newest keyboard's name.
  snprintf(m_keyDetails.name, sizeof(m_keyDetails.name), "Keyboard %d", keyboard + 1);
  return &m_keyDetails;
}

const MouseDetails* CScriptInputSystem::GetMouseDetails(int mouse)
{
  if (mouse < 0 || mouse >= m_numMice)
    return nullptr;
  snprintf(m_mouseDetails.name, sizeof(m_mouseDetails.name), "Mouse %d", mouse + 1);
  m_mouseDetails.flag = 1;
  return &m_mouseDetails;
}

const JoyDetails* CScriptInputSystem::GetJoyDetails(int joystick)
{
  std::lock_guard<std::mutex> lock(m_joystickMutex);
  const Joystick* state = JoystickState(joystick);
  // The pointer stays valid after the joystick is removed, because removal moves the unique_ptr
  // into m_removed instead of freeing it.
  return state ? &state->details : nullptr;
}

bool CScriptInputSystem::Poll()
{
  // Cleared before the events run, so the wheel direction reflects only this poll.
  m_wheelDir = 0;
  // When the hook refuses, Poll ends as a quit before any queued event is applied; those events
  // stay for a later Poll.
  if (m_pollHook && !m_pollHook())
    return false;
  while (!m_pending.empty())
  {
    // The closure leaves the queue before it runs. A quit that returns false is therefore
    // consumed, and events queued after it wait for the next Poll.
    auto event = std::move(m_pending.front());
    m_pending.pop_front();
    if (!event())
      return false;
  }
  return true;
}

void CScriptInputSystem::QueueKey(int keyboard, int keyIndex, bool down)
{
  m_pending.push_back([this, keyboard, keyIndex, down] {
    // keyIndex is used without a check, so callers must pass 0 to 111. A keyboard beyond the rows
    // is ignored.
    const size_t board = m_numKeyboards < 0 ? 0 : static_cast<size_t>(keyboard);
    if (board < m_keys.size())
      m_keys[board][static_cast<size_t>(keyIndex)] = down;
    return true;
  });
}

void CScriptInputSystem::QueueMouseMove(int mouse, float x, float y)
{
  m_pending.push_back([this, mouse, x, y] {
    // Moves for a mouse that does not exist are dropped.
    if (Mouse* state = MouseState(mouse))
    {
      state->x = x;
      state->y = y;
    }
    return true;
  });
}

void CScriptInputSystem::QueueMouseButton(int mouse, int button, bool down)
{
  m_pending.push_back([this, mouse, button, down] {
    if (Mouse* state = MouseState(mouse))
      state->buttons = down ? state->buttons | (1u << button) : state->buttons & ~(1u << button);
    return true;
  });
}

void CScriptInputSystem::QueueWheel(int notches)
{
  m_pending.push_back([this, notches] {
    // Each notch adds 5, so QueueWheel(-2) subtracts 10. Zero notches leave the direction already
    // set during this poll.
    m_wheelTotal += 5 * notches;
    m_wheelDir = notches > 0 ? 1 : (notches < 0 ? -1 : m_wheelDir);
    return true;
  });
}

void CScriptInputSystem::QueueJoystickAdd(const std::string& name, int axes, int buttons, int hats, bool wheel,
                                          bool feedback)
{
  // Captured by value, including a copy of name, so the caller's string need not outlive the
  // queue.
  m_pending.push_back([=, this] {
    auto joystick = std::make_unique<Joystick>();
    JoyDetails& details = joystick->details;
    snprintf(details.name, sizeof(details.name), "%s", name.c_str());
    details.numAxes = axes;
    details.numButtons = buttons;
    details.numPOVs = hats;
    details.hasFFeedback = feedback;
    for (int axis = 0; axis < kNumJoyAxes; axis++)
    {
      // The first `axes` axes are marked present; force feedback is offered only on axes 0 and 1.
      details.hasAxis[axis] = axis < axes;
      snprintf(details.axisName[axis], sizeof(details.axisName[axis]), "%s", GetAxisName(axis));
      details.axisHasFF[axis] = feedback && axis < 2;
    }
    details.isWheel = wheel;
    // Only the push needs the lock, since the details were built on an object no one else can see
    // yet.
    std::lock_guard<std::mutex> lock(m_joystickMutex);
    m_joysticks.push_back(std::move(joystick));
    m_devicesChanged = true;
    return true;
  });
}

void CScriptInputSystem::QueueJoystickAxis(int joystick, int axis, int value)
{
  m_pending.push_back([this, joystick, axis, value] {
    if (Joystick* state = JoystickState(joystick))
      state->axes[static_cast<size_t>(axis)] = value;
    return true;
  });
}

void CScriptInputSystem::QueueJoystickButton(int joystick, int button, bool down)
{
  m_pending.push_back([this, joystick, button, down] {
    if (Joystick* state = JoystickState(joystick))
      state->buttons[static_cast<size_t>(button)] = down;
    return true;
  });
}

void CScriptInputSystem::QueueJoystickHat(int joystick, int hat, int angle)
{
  m_pending.push_back([this, joystick, hat, angle] {
    if (Joystick* state = JoystickState(joystick))
      state->hats[static_cast<size_t>(hat)] = angle;
    return true;
  });
}

void CScriptInputSystem::QueueJoystickRemove(int joystick)
{
  m_pending.push_back([this, joystick] {
    std::lock_guard<std::mutex> lock(m_joystickMutex);
    if (joystick >= 0 && static_cast<size_t>(joystick) < m_joysticks.size())
    {
      // Parked rather than destroyed, so details pointers stay valid. Later joysticks shift down
      // by one: removing 0 of three makes the old 1 into 0.
      m_removed.push_back(std::move(m_joysticks[static_cast<size_t>(joystick)]));
      m_joysticks.erase(m_joysticks.begin() + joystick);
      m_devicesChanged = true;
    }
    return true;
  });
}

void CScriptInputSystem::QueueQuit()
{
  // Poll returns false at this event, and anything queued after it waits for the next Poll.
  m_pending.push_back([] { return false; });
}
