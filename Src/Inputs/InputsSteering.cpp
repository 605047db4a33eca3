// The gamepad steering filter: a curved, rate-limited and smoothed steering position when
// the wheel is driven by a stick, stepping aside for real wheels.
#include "Inputs/Inputs.h"
#include "Core/Logger.h"
#include "Inputs/InputSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
  // Each row configures one smoothing preset. filterSeconds is the time constant of the per-frame
  // low-pass step. largestChange caps one frame's move, as a fraction of full lock. gamma is the
  // exponent of the response curve. Row 0 is never read while filtering, since
  // ApplyGamepadSteering returns early for preset 0.
  struct SteeringPreset
  {
    double filterSeconds;
    double largestChange;
    double gamma;
  };

  constexpr SteeringPreset kPresets[4] = {
    { 0.0, 1.0, 1.0 },
    { 0.055, 0.09, 1.45 },
    { 0.095, 0.055, 1.95 },
    { 0.155, 0.032, 2.5 },
  };

  // The emulated logic step; the filter runs once per emulated frame.
  constexpr double kFrameSeconds = 0.017384;

  // Shared by every CInputs; exchange lets only the first caller that finds a wheel log the bypass
  // message.
  std::atomic<bool> s_wheelBypassLogged{ false };
}

void CInputs::SetSteeringSmoothing(int preset)
{
  preset = std::clamp(preset, 0, 3);
  if (preset == steeringPreset)
    return;
  steeringPreset = preset;
  // Unpriming makes the next frame start at the new curve's value instead of easing from a value
  // shaped by the old preset.
  steeringPrimed = false;
  steeringFiltered = 0.0;
  if (preset == 0)
    LogInfo("Input: gamepad steering smoothing off.");
  else
  {
    const SteeringPreset& row = kPresets[preset];
    LogInfo("Input: gamepad steering smoothing preset %d (%.0f ms filter, %.1f%% full lock per frame, gamma %.2f).",
            preset, row.filterSeconds * 1000.0, row.largestChange * 100.0, row.gamma);
  }
}

void CInputs::SetSteeringSensitivity(int percent)
{
  percent = std::clamp(percent, 25, 100);
  if (percent == steeringSensitivity)
    return;
  steeringSensitivity = percent;
  LogInfo("Input: gamepad steering sensitivity %d%%.", percent);
}

bool CInputs::SteeringOnWheel() const
{
  if (!inputSystem || Steering->mapping[0] == '\0')
    return false;
  const int joysticks = inputSystem->GetNumJoysticks();
  bool referenced = false;
  // Every "JOY" occurrence is checked. One existing joystick that is not a wheel returns false, so
  // a mapping mixing wheel and gamepad keeps the filter. at[3] is always readable because "JOY"
  // was found there.
  for (const char* at = std::strstr(Steering->mapping, "JOY"); at; at = std::strstr(at + 3, "JOY"))
  {
    if (at[3] < '1' || at[3] > '9')
      continue;
    // atoi reads every digit: "JOY12_XAXIS" gives index 11, which is skipped if fewer joysticks
    // are attached.
    const int index = std::atoi(at + 3) - 1;
    if (index >= joysticks)
      continue;
    const JoyDetails* details = inputSystem->GetJoyDetails(index);
    if (!details)
      continue;
    if (!details->isWheel)
      return false;
    referenced = true;
  }
  // False when no attached joystick is referenced, as with a keyboard-only mapping.
  return referenced;
}

void CInputs::ApplyGamepadSteering()
{
  if (steeringPreset <= 0 || !Steering)
    return;
  if (SteeringOnWheel())
  {
    if (!s_wheelBypassLogged.exchange(true))
      LogInfo("Input: steering is bound to a wheel peripheral; bypassing gamepad steering smoothing and sensitivity "
              "(1:1 direct response).");
    return;
  }
  const double raw = Steering->GetSignedPosition();
  double b = raw;
  // A non-empty TSLR_STEER_FORCE replaces the stick position with a fixed value clamped to [-1,
  // 1]; raw still reports the real stick in the probe log.
  const char* forced = std::getenv("TSLR_STEER_FORCE");
  if (forced && *forced)
    b = std::clamp(std::strtod(forced, nullptr), -1.0, 1.0);

  const SteeringPreset& row = kPresets[std::clamp(steeringPreset, 0, 3)];
  const double sign = b < 0.0 ? -1.0 : (b > 0.0 ? 1.0 : 0.0);
  // Sign is kept and magnitude curved. Preset 2 with b = 0.5 and sensitivity 80 gives 0.5^1.95 ≈
  // 0.259, times 0.8 ≈ 0.207.
  const double curved = sign * std::pow(std::fabs(b), row.gamma) * (steeringSensitivity / 100.0);
  double filtered;
  if (!steeringPrimed)
  {
    steeringPrimed = true;
    filtered = curved;
  }
  else
  {
    const double previous = steeringFiltered;
    const double diff = curved - previous;
    // Exponential smoothing takes dt / (tau + dt) of the gap. For preset 1 that is 0.017384 /
    // 0.072384 ≈ 0.24, so a jump from 0 to 1 wants 0.24 and is then capped at 0.09.
    double step = diff * kFrameSeconds / (row.filterSeconds + kFrameSeconds);
    step = std::clamp(step, -row.largestChange, row.largestChange);
    // Keeps the step from carrying the output past the curved target.
    if (std::fabs(step) > std::fabs(diff))
      step = diff;
    filtered = previous + step;
  }
  steeringFiltered = filtered;
  Steering->SetFromSigned(filtered);

  steerProbeCount++;
  // Logs every 30th frame, and on any frame where the filtered output still lags the curve by more
  // than 0.01.
  if (steerProbe && (steerProbeCount % 30 == 0 || std::fabs(filtered - curved) > 0.01))
    LogInfo("SteerProbe: raw=%.3f curved=%.3f filtered=%.3f value=%u preset=%d.", raw, curved, filtered,
            static_cast<unsigned>(Steering->value), steeringPreset);
}
