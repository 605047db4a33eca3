// The leaf sources: keys, mouse and joystick buttons and POV directions with their digital
// ramps, and the mouse and joystick axes with dead zones and calibration.
#include "Inputs/InputSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
  // The top of a digital ramp. ReadRamp keeps every ramp between 0 and this value.
  constexpr int kRampFull = 10000;

  // Moves a digital ramp one step and scales it; false at rest.
  bool ReadRamp(bool pressed, int increment, int decrement, int& ramp, int& val, int minVal, int offVal, int maxVal)
  {
    // The ramp is state the caller keeps, so each call moves it one step. With increment 2500, a
    // held input reaches 10000 on the fourth call; with decrement 5000, a released one falls back
    // to 0 after two calls.
    ramp = pressed ? std::min(ramp + increment, kRampFull) : std::max(ramp - decrement, 0);
    // Only a ramp that has fully decayed counts as at rest, and val is then left untouched.
    if (ramp == 0)
      return false;
    // ScaleAnalog gets the ramp with 0 as both its low and rest points and kRampFull as its high
    // point.
    val = ScaleAnalog(ramp, 0, 0, kRampFull, minVal, offVal, maxVal);
    return true;
  }

  // std::trunc rounds toward zero, so 7.9 gives 7 and -7.9 gives -7.
  int Truncated(double value)
  {
    return static_cast<int>(std::trunc(value));
  }

  // The raw range of a joystick axis.
  constexpr int kAxisLowest = -32768;
  constexpr int kAxisHighest = 32767;

  // Calibration values from settings are clamped into the raw range, so 40000 becomes 32767.
  int AxisValue(int value)
  {
    return std::clamp(value, kAxisLowest, kAxisHighest);
  }

  // rest + travel x percent / 100, the product truncated toward zero (exact in 64 bits).
  int AxisBound(int rest, int64_t travel, int64_t percent)
  {
    // With rest 0, travel 32767 and percent 10, the product 327670 divides to 3276. Travel -32768
    // gives -3276, because integer division also truncates toward zero.
    return static_cast<int>(rest + travel * percent / 100);
  }
}

// The source is typed as a switch. Increment and decrement set how fast its ramp moves when it is
// read as an analog value.
CInputSystem::CKeyInputSource::CKeyInputSource(CInputSystem* system, int keyboard, int keyIndex, int increment,
                                               int decrement)
  : CInputSource(SourceTypeSwitch), m_system(system), m_kbdNum(keyboard), m_keyIndex(keyIndex), m_incr(increment),
    m_decr(decrement)
{
}

// val is written only while the key is down; a false return leaves it as the caller set it.
bool CInputSystem::CKeyInputSource::GetValueAsSwitch(bool& val)
{
  if (!m_system->IsKeyPressed(m_kbdNum, m_keyIndex))
    return false;
  val = true;
  return true;
}

bool CInputSystem::CKeyInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  // m_val carries the ramp from one call to the next, so each read advances it one step.
  return ReadRamp(m_system->IsKeyPressed(m_kbdNum, m_keyIndex), m_incr, m_decr, m_val, val, minVal, offVal, maxVal);
}

CInputSystem::CMseButInputSource::CMseButInputSource(CInputSystem* system, int mouse, int button, int increment,
                                                     int decrement)
  : CInputSource(SourceTypeSwitch), m_system(system), m_mseNum(mouse), m_butNum(button), m_incr(increment),
    m_decr(decrement)
{
}

bool CInputSystem::CMseButInputSource::GetValueAsSwitch(bool& val)
{
  if (!m_system->IsMouseButPressed(m_mseNum, m_butNum))
    return false;
  val = true;
  return true;
}

bool CInputSystem::CMseButInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  return ReadRamp(m_system->IsMouseButPressed(m_mseNum, m_butNum), m_incr, m_decr, m_val, val, minVal, offVal,
                  maxVal);
}

CInputSystem::CJoyButInputSource::CJoyButInputSource(CInputSystem* system, int joystick, int button, int increment,
                                                     int decrement)
  : CInputSource(SourceTypeSwitch), m_system(system), m_joyNum(joystick), m_butNum(button), m_incr(increment),
    m_decr(decrement)
{
}

bool CInputSystem::CJoyButInputSource::GetValueAsSwitch(bool& val)
{
  if (!m_system->IsJoyButPressed(m_joyNum, m_butNum))
    return false;
  val = true;
  return true;
}

bool CInputSystem::CJoyButInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  return ReadRamp(m_system->IsJoyButPressed(m_joyNum, m_butNum), m_incr, m_decr, m_val, val, minVal, offVal, maxVal);
}

// Each source stands for one direction of one hat and is on only while the hat points in m_povDir.
CInputSystem::CJoyPOVInputSource::CJoyPOVInputSource(CInputSystem* system, int joystick, int hat, int direction,
                                                     int increment, int decrement)
  : CInputSource(SourceTypeSwitch), m_system(system), m_joyNum(joystick), m_povNum(hat), m_povDir(direction),
    m_incr(increment), m_decr(decrement)
{
}

bool CInputSystem::CJoyPOVInputSource::GetValueAsSwitch(bool& val)
{
  if (!m_system->IsJoyPOVInDir(m_joyNum, m_povNum, m_povDir))
    return false;
  val = true;
  return true;
}

bool CInputSystem::CJoyPOVInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  return ReadRamp(m_system->IsJoyPOVInDir(m_joyNum, m_povNum, m_povDir), m_incr, m_decr, m_val, val, minVal, offVal,
                  maxVal);
}

// Directions 0 and 1 make a full axis, and 2 and 3 a half axis. ScaleAxis reads 1 as the inverted
// full axis, 2 as the positive half and 3 as the negative half.
CInputSystem::CMseAxisInputSource::CMseAxisInputSource(CInputSystem* system, int mouse, int axis, int direction,
                                                       int deadZone)
  : CInputSource(direction < 2 ? SourceTypeFullAxis : SourceTypeHalfAxis), m_system(system), m_mseNum(mouse),
    m_axisNum(axis), m_axisDir(direction), m_deadZone(deadZone)
{
}

// Axes 0 and 1 are measured from the display centre in display units times 256. Any other axis
// reads the wheel value times 256 against fixed bounds of plus and minus 25600.
int CInputSystem::CMseAxisInputSource::ScaleAxis(int minVal, int offVal, int maxVal)
{
  int pos, negBound, posBound, deadZone;
  if (m_axisNum < 2)
  {
    const int size = static_cast<int>(m_axisNum == 0 ? m_system->DisplayWidth() : m_system->DisplayHeight());
    const int origin = m_axisNum == 0 ? m_system->DisplayLeft() : m_system->DisplayTop();
    // Without display geometry there is nothing to measure against, so the axis reports its rest
    // value.
    if (size <= 0)
      return offVal;
    const float scaled = m_system->GetMouseAxisFloat(m_mseNum, m_axisNum) * 256.0f;
    // With left 0 and width 800 the centre is 400, so a pointer at 600 gives 600 x 256 - 400 x 256
    // = 51200.
    pos = static_cast<int>(std::lround(scaled)) - (origin + size / 2) * 256;
    negBound = -(size / 2) * 256;
    // For width 800, negBound is -102400 and posBound is 102144, one display unit short of the
    // half-width on the positive side.
    posBound = (size - size / 2) * 256 - 256;
    // Here m_deadZone is a percentage of the display size, so 10 on a width of 800 gives 80.
    deadZone = Truncated(static_cast<double>(m_deadZone) / 100.0 * size);
  }
  else
  {
    pos = m_system->GetMouseAxisValue(m_mseNum, 2) * 256;
    negBound = -25600;
    posBound = 25600;
    deadZone = m_deadZone;
  }
  if (pos == 0)
    return offVal;
  int dz = 0;
  // Pointer mode maps the position with no dead zone. Otherwise an odd zone is split with the
  // larger half below centre (81 gives 41 below and 40 above), then scaled by 256.
  if (!m_pointerMode)
    dz = (pos <= 0 ? deadZone - deadZone / 2 : deadZone / 2) * 256;
  switch (m_axisDir)
  {
  case 2: return ScaleAnalog(pos, dz, dz, posBound, minVal, offVal, maxVal);
  case 3: return ScaleAnalog(pos, -dz, -dz, negBound, minVal, offVal, maxVal);
  // Swapping the output ends makes direction 1 read as the inverted full axis.
  case 1: std::swap(minVal, maxVal); [[fallthrough]];
  default:
    if (pos > 0)
      return ScaleAnalog(pos, dz, dz, posBound, minVal, offVal, maxVal);
    return ScaleAnalog(pos, negBound, -dz, -dz, minVal, offVal, maxVal);
  }
}

bool CInputSystem::CMseAxisInputSource::GetValueAsSwitch(bool& val)
{
  bool on;
  if (m_axisNum == 2)
  {
    const int wheel = m_system->GetMouseWheelDir(m_mseNum);
    on = (m_axisDir == 0 || m_axisDir == 2) ? wheel > 0 : wheel < 0;
  }
  else
    on = ScaleAxis(0, 0, 3) >= 2;
  if (on)
    val = true;
  return on;
}

bool CInputSystem::CMseAxisInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  const int position = ScaleAxis(minVal, offVal, maxVal);
  // In pointer mode the rest position is still reported, so a centred pointer yields a value.
  if (position == offVal && !m_pointerMode)
    return false;
  val = position;
  return true;
}

// The inversion flag comes from the clamped calibration: a max below the min flips which side of
// rest counts as positive.
CInputSystem::CJoyAxisInputSource::CJoyAxisInputSource(CInputSystem* system, int joystick, int axis, int direction,
                                                       int minVal, int offVal, int maxVal, unsigned deadZone,
                                                       unsigned saturation)
  : CInputSource(direction < 2 ? SourceTypeFullAxis : SourceTypeHalfAxis), m_system(system), m_joyNum(joystick),
    m_axisNum(axis), m_axisDir(direction), m_axisMinVal(AxisValue(minVal)), m_axisOffVal(AxisValue(offVal)),
    m_axisMaxVal(AxisValue(maxVal)), m_axisInverted(m_axisMaxVal < m_axisMinVal)
{
  // The calibration comes from the settings file as written there; held to the range a
  // device can report, the bounds (at most twice the travel beyond rest) fit an int.
  const int64_t dz = std::min(deadZone, 99u);
  // Saturation always lies at least one percent past the dead zone, so a dead zone of 150 with
  // saturation 50 becomes 99 and 100.
  const int64_t sat = std::clamp<int64_t>(saturation, dz + 1, 200);
  const int64_t toMax = int64_t(m_axisMaxVal) - m_axisOffVal;
  const int64_t toMin = int64_t(m_axisMinVal) - m_axisOffVal;
  // With rest 0, max 32767, min -32768, dead zone 10 and saturation 100, the four bounds come to
  // 3276, -3276, 32767 and -32768.
  m_posDZone = AxisBound(m_axisOffVal, toMax, dz);
  m_negDZone = AxisBound(m_axisOffVal, toMin, dz);
  m_posSat = AxisBound(m_axisOffVal, toMax, sat);
  m_negSat = AxisBound(m_axisOffVal, toMin, sat);
}

int CInputSystem::CJoyAxisInputSource::ScaleAxis(int minVal, int offVal, int maxVal)
{
  const int raw = m_system->GetJoyAxisValue(m_joyNum, m_axisNum);
  // A reading exactly at rest returns offVal without any scaling.
  if (raw == m_axisOffVal)
    return offVal;
  switch (m_axisDir)
  {
  case 2: return ScaleAnalog(raw, m_posDZone, m_posDZone, m_posSat, minVal, offVal, maxVal);
  case 3: return ScaleAnalog(raw, m_negDZone, m_negDZone, m_negSat, minVal, offVal, maxVal);
  case 1: std::swap(minVal, maxVal); [[fallthrough]];
  default:
  {
    // For an inverted calibration, readings below rest are on the positive side.
    const bool positive = m_axisInverted ? raw < m_axisOffVal : raw > m_axisOffVal;
    if (positive)
      return ScaleAnalog(raw, m_posDZone, m_posDZone, m_posSat, minVal, offVal, maxVal);
    // The negative side maps from the saturation bound up to the dead-zone edge.
    return ScaleAnalog(raw, m_negSat, m_negDZone, m_negDZone, minVal, offVal, maxVal);
  }
  }
}

bool CInputSystem::CJoyAxisInputSource::GetValueAsSwitch(bool& val)
{
  // This uses the same threshold as the mouse axis: 2 or more on a 0-to-3 output is on.
  if (ScaleAxis(0, 0, 3) < 2)
    return false;
  val = true;
  return true;
}

bool CInputSystem::CJoyAxisInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  const int position = ScaleAxis(minVal, offVal, maxVal);
  if (position == offVal)
    return false;
  val = position;
  return true;
}

// The command goes to this source's joystick and axis.
bool CInputSystem::CJoyAxisInputSource::SendForceFeedbackCmd(ForceFeedbackCmd cmd)
{
  return m_system->SendForceFeedbackCmd(m_joyNum, m_axisNum, cmd);
}
