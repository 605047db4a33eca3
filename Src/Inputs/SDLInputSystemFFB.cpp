// Force-feedback commands rendered on the devices: haptic effects where the device has
// them, rumble otherwise, within the strength settings.

#include "Inputs/SDLInputSystem.h"
#include "Core/Config.h"
#include "Core/Logger.h"

#include <algorithm>

namespace
{
  // A command id from 0 to 3 is counted at its own index, so these names must follow the order of
  // those ids; FFStop goes to the last slot.
  enum CommandCounter
  {
    CountConstant,
    CountSelfCenter,
    CountFriction,
    CountVibrate,
    CountStop
  };
}

unsigned CSDLInputSystem::ReadLimit(const char* key, unsigned fallback) const
{
  if (!m_config)
    return fallback;
  // A missing config or key gives the fallback; the limits are percentages.
  return m_config->At(key).ReadAsOr<unsigned>(fallback);
}

bool CSDLInputSystem::SendForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd)
{
  // The gate reads the joystick's details, which a hot-plug on the main thread may move.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The lock covers the base class gate as it reads the joystick details.
  return CInputSystem::SendForceFeedbackCmd(joystick, axis, cmd);
}

bool CSDLInputSystem::ProcessForceFeedbackCmd(int joystick, int, ForceFeedbackCmd cmd)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()))
    return false;
  // The axis argument is ignored. The limit is read again for every command, and a limit of 0
  // disables that effect and returns false.
  if (cmd.id >= 0 && cmd.id <= 3)
    m_commandCounts[cmd.id]++;
  else if (cmd.id == FFStop)
    m_commandCounts[CountStop]++;
  const uint32_t id = m_ids[static_cast<size_t>(joystick)];
  switch (cmd.id)
  {
  case FFStop:
    PlatformStopHaptic(id);
    ApplyVibration(0.0f, joystick);
    return true;
  case FFConstantForce:
  {
    const unsigned limit = ReadLimit("SDLConstForceMax", 100);
    m_ffLimits[0] = limit;
    if (limit == 0)
      return false;
    if (cmd.force == 0.0f)
    {
      PlatformStopHapticEffect(id, PlatformHapticConstant);
      // Rumble is stopped only when no vibration is running, so the end of a constant force does
      // not cut a vibration short.
      if (!(m_vibration[static_cast<size_t>(joystick)] > 0.0f))
        PlatformRumble(id, 0.0f, 0.0f, 0);
      return true;
    }
    // The force's sign becomes the direction and the strength stays positive. With a limit of 80
    // and a force of 0.5, the strength is 0.4 and the direction -1.
    const float scale = static_cast<float>(limit) / 100.0f;
    if (cmd.force > 0.0f)
      ApplyConstantForce(scale * cmd.force, -1, joystick);
    else
      ApplyConstantForce(scale * -cmd.force, +1, joystick);
    return true;
  }
  case FFSelfCenter:
  case FFFriction:
  {
    const bool spring = cmd.id == FFSelfCenter;
    const unsigned limit = ReadLimit(spring ? "SDLSelfCenterMax" : "SDLFrictionMax", 100);
    m_ffLimits[spring ? 1 : 2] = limit;
    if (limit == 0)
      return false;
    // Spring and friction play only on haptic devices; without haptic the command still returns
    // true and nothing plays.
    if (PlatformHasHaptic(id))
      PlatformHapticEffect(id, spring ? PlatformHapticSpring : PlatformHapticFriction,
                           static_cast<float>(limit) / 100.0f * cmd.force);
    return true;
  }
  case FFVibrate:
  {
    const unsigned limit = ReadLimit("SDLVibrateMax", 100);
    m_ffLimits[3] = limit;
    if (limit == 0)
      return false;
    ApplyVibration(static_cast<float>(limit) / 100.0f * cmd.force, joystick);
    return true;
  }
  default:
    return false;
  }
}

void CSDLInputSystem::ApplyConstantForce(float strength, int direction, int joystick)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()))
    return;
  const uint32_t id = m_ids[static_cast<size_t>(joystick)];
  // The haptic effect takes the signed strength. If there is no haptic device, or the effect
  // fails, rumble stands in for the force.
  if (PlatformHasHaptic(id) && PlatformHapticEffect(id, PlatformHapticConstant, static_cast<float>(direction) * strength))
    return;
  // Rumble starts only above the threshold, 30 percent by default: a strength of 0.4 rumbles for
  // 200 ms, while 0.2 stops the rumble unless a vibration is running.
  const float threshold = static_cast<float>(ReadLimit("SDLConstForceThreshold", 30)) / 100.0f;
  if (strength != 0.0f && strength > threshold)
    PlatformRumble(id, strength, strength, 200);
  else if (!(m_vibration[static_cast<size_t>(joystick)] > 0.0f))
    PlatformRumble(id, 0.0f, 0.0f, 0);
}

void CSDLInputSystem::ApplyVibration(float v, int joystick)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (joystick < 0 || joystick >= static_cast<int>(m_ids.size()))
    return;
  const size_t n = static_cast<size_t>(joystick);
  const uint32_t id = m_ids[n];
  v = std::clamp(v, 0.0f, 1.0f);
  bool accepted = false;
  bool viaSine = false;
  // The sine path sets m_vibration to 0 so that RefreshRumble does not rumble as well. The rumble
  // path records v so that RefreshRumble renews the 500 ms rumble on each update; a v of 0 stops
  // it.
  if (PlatformHasHaptic(id) && PlatformHapticEffect(id, PlatformHapticSine, v))
  {
    m_vibration[n] = 0.0f;
    accepted = true;
    viaSine = true;
  }
  else
  {
    m_vibration[n] = v;
    accepted = PlatformRumble(id, v, v, v == 0.0f ? 0 : 500);
  }
  // The exchange lets only the first caller across all threads log.
  if (!s_vibrationReported.exchange(true))
    LogInfo("FFB: vibration force %.2f %s (%s).", static_cast<double>(v), accepted ? "accepted" : "rejected",
            viaSine ? "SDL_Haptic sine" : "SDL rumble");
}

void CSDLInputSystem::RefreshRumble()
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (size_t i = 0; i < m_ids.size(); i++)
  {
    // Each update renews an active vibration before its 500 ms rumble runs out.
    if (m_vibration[i] > 0.0f)
      PlatformRumble(m_ids[i], m_vibration[i], m_vibration[i], 500);
  }
}

void CSDLInputSystem::ReportCommands()
{
  // The counts are logged only on every 300th update.
  if (++m_updateCount < 300)
    return;
  m_updateCount = 0;
  uint32_t counts[5];
  bool any = false;
  for (int i = 0; i < 5; i++)
  {
    // The exchange reads and resets each counter in one step, so counts added by the
    // force-feedback thread meanwhile are not lost.
    counts[i] = m_commandCounts[i].exchange(0);
    any = any || counts[i] != 0;
  }
  if (any)
    LogInfo("FFB: commands in the last ~5 s - constant %u, self-centering %u, friction %u, vibration %u, stop %u.",
            counts[0], counts[1], counts[2], counts[3], counts[4]);
}
