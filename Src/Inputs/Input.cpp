/*
 * Implements the game inputs. Each input keeps its mapping text in a fixed buffer, asks the shared
 * input system to parse it into a source tree, and on each Poll turns that tree's state into
 * value, keeping the previous value in prevValue for edge tests. Binding always ends in
 * ReplaceSource, which swaps the tree under m_sourceMutex, so a force-feedback command from
 * another thread sees either the old tree or the new one. Virtual inputs (gear lever, light-gun
 * trigger) have no mapping of their own and read other inputs' results, so those inputs need to be
 * polled before them. Settings keep one key per input, named from its id.
 */
#include "Inputs/Input.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Inputs/InputSystem.h"
#include "Inputs/MappingNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
  // An empty mapping, or NONE in any letter case, leaves the input without a source.
  bool IsUnbound(const char* mapping)
  {
    return mapping[0] == '\0' || EqualsNoCase(mapping, "NONE");
  }

  // The config key of an input is its id with "Input" in front, so an id X is stored under
  // "InputX".
  std::string SettingsKey(const char* id)
  {
    return std::string("Input") + id;
  }
}

// Some flags share one title: 0x4 with 0x8, 0x800 with 0x1000, and 0x20000 with 0x40000. Flag 0 is
// the user-interface group.
const char* InputGroupTitle(uint32_t gameFlags)
{
  switch (gameFlags)
  {
  case 0: return "User Interface Controls";
  case 0x1: return "Common Controls";
  case 0x2: return "Racing Game Steering Controls";
  case 0x4:
  case 0x8: return "4-Way Joysticks";
  case 0x10: return "Fighting Game Buttons";
  case 0x20: return "Racing Game 4 VR View Buttons";
  case 0x40: return "Racing Game View Change";
  case 0x80: return "Racing Game Gear 4-Way Shift";
  case 0x100: return "Racing Game Gear Up/Down Shift";
  case 0x200: return "Racing Game Handbrake";
  case 0x400: return "Harley Davidson Controls";
  case 0x800:
  case 0x1000: return "Light Guns";
  case 0x2000: return "Analog Joystick";
  case 0x4000: return "Virtual On Controls";
  case 0x8000: return "Virtua Striker Buttons";
  case 0x10000: return "Spikeout Buttons";
  case 0x20000:
  case 0x40000: return "Analog Guns";
  case 0x80000: return "Ski Controls";
  case 0x100000: return "Magical Truck Controls";
  case 0x200000: return "Fishing Controls";
  default: return "Misc";
  }
}

// defaultMapping keeps the caller's pointer, so that text must outlive the input. A null default
// becomes empty, which counts as unbound. Until SetInputSystem supplies a system, CreateSource
// leaves the input with no source.
CInput::CInput(const char* inputId, const char* inputLabel, uint32_t inputType, uint32_t flags, const char* defaultMap,
               uint16_t initialValue)
  : defaultMapping(defaultMap ? defaultMap : ""), id(inputId), label(inputLabel), type(inputType), gameFlags(flags),
    value(initialValue), prevValue(initialValue)
{
  StoreMapping(defaultMapping);
  CreateSource();
}

// Releasing through ReplaceSource drops the tree under the mutex, so a force-feedback command
// still running on it finishes first.
CInput::~CInput()
{
  ReplaceSource(nullptr);
}

bool CInput::StoreMapping(const char* text)
{
  const char* source = text ? text : "";
  size_t length = strlen(source);
  const bool fits = length <= kMappingLimit;
  if (!fits)
  {
    // Whole items only: a cut inside a name would leave a piece the parser drops unseen, or
    // one that names another part.
    length = 0;
    // The text is cut at the last comma among its first kMappingLimit+1 characters. With commas at
    // 100 and 250 in a 300-character text, 250 characters stay. With no comma there, length stays
    // 0 and the mapping becomes empty, which ReportCutMapping answers with the default.
    for (size_t at = 0; at <= kMappingLimit; ++at)
      if (source[at] == ',')
        length = at;
  }
  // The text may be mapping itself, as when the default is already stored there; the copy is then
  // skipped. Otherwise memmove copes with overlap. The terminator always lands inside the buffer,
  // since length is at most kMappingLimit.
  if (source != mapping)
    memmove(mapping, source, length);
  mapping[length] = '\0';
  return fits;
}

void CInput::ReplaceSource(CInputSource* newSource)
{
  CInputSource* old;
  {
    // The pointer is swapped under the lock, but the old tree is released after it. A command
    // already running on the old tree therefore completes before the swap, and no later command
    // can reach that tree.
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    old = source;
    source = newSource;
  }
  if (old)
    old->Release();
}

void CInput::CreateSource()
{
  CInputSource* newSource = nullptr;
  // Without a system, or with an unbound mapping, the input ends with no source, and Poll then
  // reports rest values.
  if (inputSystem && !IsUnbound(mapping))
  {
    newSource = inputSystem->ParseSource(mapping, (type & INPUT_TYPE_AXIS) != 0);
    // A non-default mapping that fails to parse switches to the default and binds it through
    // ResetToDefault. If the default fails too, this test is false on that pass, so the recursion
    // stops after one step with no source.
    if (!newSource && !EqualsNoCase(mapping, defaultMapping))
    {
      LogError("Unable to map input %s to [%s] - switching to default [%s].\n", id, mapping, defaultMapping);
      ResetToDefault();
      return;
    }
  }
  if (newSource)
  {
    // The input takes its own reference before publishing the tree, and hands on the stored
    // pointer mode so that a rebind keeps it.
    newSource->Acquire();
    newSource->SetPointerMode(pointerMode);
  }
  ReplaceSource(newSource);
}

void CInput::SetInputSystem(std::shared_ptr<CInputSystem> system)
{
  // Sources hold a plain pointer to their system: drop them before the system may go.
  ReplaceSource(nullptr);
  inputSystem = std::move(system);
  CreateSource();
}

void CInput::SetPointerMode(bool enabled)
{
  // The mode is remembered so that later bindings made in CreateSource receive it as well.
  pointerMode = enabled;
  if (source)
    source->SetPointerMode(enabled);
}

void CInput::SetMapping(const char* text)
{
  // A cut mapping is reported, and may be swapped for the default, before it is parsed.
  if (!StoreMapping(text))
    ReportCutMapping();
  CreateSource();
}

void CInput::ReportCutMapping()
{
  // An empty result after a cut means no whole item fit, for example a single 300-character item
  // with no comma.
  if (mapping[0] == '\0')
  {
    LogWarning("Input: the mapping of %s is longer than %zu characters and its first item alone does not fit; "
               "using the default [%s].",
               id, kMappingLimit, defaultMapping);
    StoreMapping(defaultMapping);
  }
  else
    LogWarning("Input: the mapping of %s is longer than %zu characters; keeping its first items [%s].", id,
               kMappingLimit, mapping);
}

void CInput::ClearMapping()
{
  // NONE is stored as text, so it is written back to the config and keeps the input unbound
  // instead of falling back to the default.
  SetMapping("NONE");
}

void CInput::ResetToDefault()
{
  SetMapping(defaultMapping);
}

bool CInput::AppendMapping(const char* text)
{
  // An unbound mapping is replaced, not extended, so NONE never remains as an item beside a real
  // one.
  if (IsUnbound(mapping))
  {
    SetMapping(text);
    return true;
  }
  // Mapping KEY_A plus JOY1_BUTTON1 gives KEY_A,JOY1_BUTTON1. The comma counts toward the limit.
  const std::string combined = std::string(mapping) + "," + (text ? text : "");
  if (combined.size() > kMappingLimit)
  {
    LogWarning("Input: [%s] was not added to the mapping of %s: together they are longer than %zu characters.",
               text ? text : "", id, kMappingLimit);
    return false;
  }
  SetMapping(combined.c_str());
  return true;
}

CInput::CaptureResult CInput::Configure(bool append, const char* escapeMapping)
{
  if (!inputSystem)
    return CaptureResult::Cancelled;
  char captured[kMappingLimit];
  // The axis flag is passed so that the capture matches the kind of input being configured; a
  // failed or cancelled read changes nothing.
  if (!inputSystem->ReadMapping(captured, sizeof(captured), (type & INPUT_TYPE_AXIS) != 0, READ_ALL, escapeMapping))
    return CaptureResult::Cancelled;
  if (!append)
  {
    SetMapping(captured);
    return CaptureResult::Stored;
  }
  // An append that would overflow leaves the mapping as it was and reports TooLong.
  return AppendMapping(captured) ? CaptureResult::Stored : CaptureResult::TooLong;
}

bool CInput::SendForceFeedbackCmd(ForceFeedbackCmd cmd)
{
  // The lock keeps the tree from being released while the command runs on it. With no source, the
  // command is refused.
  std::lock_guard<std::mutex> lock(m_sourceMutex);
  return source ? source->SendForceFeedbackCmd(cmd) : false;
}

const char* CInput::GetInputGroup() const
{
  return InputGroupTitle(gameFlags);
}

void CInput::ReadFromConfig(const Util::Config::Node& node)
{
  // Virtual inputs have no mapping key. A missing key keeps the mapping already held, which after
  // construction is the default.
  if (!IsVirtual())
  {
    if (const Util::Config::Node* key = node.Find(SettingsKey(id)))
    {
      if (!StoreMapping(key->ReadAs<std::string>().c_str()))
        ReportCutMapping();
    }
  }
  // The source is rebuilt even when nothing was read, so a new system or new device settings take
  // effect.
  CreateSource();
}

void CInput::WriteToConfig(Util::Config::Node& node)
{
  // User-interface inputs and virtual inputs are never written.
  if (gameFlags == 0 || IsVirtual())
    return;
  node.StoreAt(SettingsKey(id), mapping);
}

CSwitchInput::CSwitchInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                           uint16_t off, uint16_t on)
  : CInput(inputId, inputLabel, INPUT_TYPE_SWITCH, flags, defaultMap, 0), offValue(off), onValue(on)
{
}

void CSwitchInput::Poll()
{
  prevValue = value;
  bool state = value != 0;
  // The source only says whether it is on, so the value is always exactly onValue or offValue.
  // With no source it reads off.
  if (source && source->GetValueAsSwitch(state))
    value = state ? onValue : offValue;
  else
    value = offValue;
}

CAnalogInput::CAnalogInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                           uint16_t off, uint16_t max)
  : CInput(inputId, inputLabel, INPUT_TYPE_ANALOG, flags, defaultMap, off), offValue(off), maxValue(max)
{
}

void CAnalogInput::Poll()
{
  prevValue = value;
  int working = value;
  // The source is read on a one-sided scale whose minimum and rest are both offValue. A pedal
  // therefore gives offValue at rest and maxValue when fully pressed.
  if (source && source->GetValueAsAnalog(working, offValue, offValue, maxValue))
    value = static_cast<uint16_t>(working);
  else
    value = offValue;
}

CAxisInput::CAxisInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                       std::shared_ptr<CAnalogInput> neg, std::shared_ptr<CAnalogInput> pos, uint16_t min, uint16_t off,
                       uint16_t max)
  : CInput(inputId, inputLabel, INPUT_TYPE_AXIS, flags, defaultMap, off), negInput(std::move(neg)),
    posInput(std::move(pos)), minValue(min), offValue(off), maxValue(max)
{
}

namespace
{
  bool HalfActive(const std::shared_ptr<CAnalogInput>& half)
  {
    // A half counts as active only above its rest value, which assumes the half's maxValue is
    // above its offValue.
    return half && half->value > half->offValue;
  }

  double HalfFraction(const CAnalogInput& half)
  {
    // With offValue 0, maxValue 255 and value 128 the fraction is about 0.502. A half whose span
    // is zero gives 0.
    const double span = static_cast<double>(half.maxValue) - half.offValue;
    if (span == 0.0)
      return 0.0;
    return std::fabs((static_cast<double>(half.value) - half.offValue) / span);
  }
}

void CAxisInput::Poll()
{
  prevValue = value;
  // The axis's own source is read only while both halves are at rest; any active half overrides it
  // for this poll.
  if (!HalfActive(negInput) && !HalfActive(posInput))
  {
    int working = value;
    if (source && source->GetValueAsAnalog(working, minValue, offValue, maxValue))
      value = static_cast<uint16_t>(working);
    else
      value = offValue;
    return;
  }
  // Both halves always contribute their share.
  int result = offValue;
  // Example with min 0, off 128, max 255: a positive half at 0.5 gives 128 + trunc(0.5 * 127) =
  // 191, and a negative half at 0.25 then takes off trunc(0.25 * 128) = 32, giving 159. With max
  // below min, each half moves the value the other way.
  if (maxValue > minValue)
  {
    if (posInput)
      result += static_cast<int>(std::trunc(HalfFraction(*posInput) * (maxValue - offValue)));
    if (negInput)
      result -= static_cast<int>(std::trunc(HalfFraction(*negInput) * (offValue - minValue)));
  }
  else
  {
    if (posInput)
      result -= static_cast<int>(std::trunc(HalfFraction(*posInput) * (offValue - maxValue)));
    if (negInput)
      result += static_cast<int>(std::trunc(HalfFraction(*negInput) * (minValue - offValue)));
  }
  value = static_cast<uint16_t>(result);
}

void CAxisInput::SetRange(uint16_t min, uint16_t off, uint16_t max)
{
  minValue = min;
  offValue = off;
  maxValue = max;
}

double CAxisInput::GetSignedPosition() const
{
  // This is the span of the side the value is on. With min 0, off 128, max 255 and value 64, the
  // result is (64 - 128) / 128 = -0.5.
  const int d = value < offValue ? static_cast<int>(offValue) - minValue : static_cast<int>(maxValue) - offValue;
  if (d <= 0)
    return 0.0;
  return (static_cast<double>(value) - offValue) / d;
}

void CAxisInput::SetFromSigned(double position)
{
  // With min 0, off 128, max 255: 0.5 gives 128 + lround(63.5) = 192, and -1 gives 0. The result
  // is then held within minValue..maxValue.
  const double p = std::clamp(position, -1.0, 1.0);
  long v;
  if (p >= 0.0)
    v = offValue + std::lround((static_cast<double>(maxValue) - offValue) * p);
  else
    v = offValue - std::lround((static_cast<double>(offValue) - minValue) * -p);
  if (v > static_cast<long>(maxValue))
    value = maxValue;
  else if (v < static_cast<long>(minValue))
    value = minValue;
  else
    value = static_cast<uint16_t>(v);
}

double CAxisInput::NormalisedPosition() const
{
  // Position from minValue to maxValue as 0..1, ignoring the centre: value 64 on 0..255 gives
  // about 0.25. A zero span gives 0.
  const double span = static_cast<double>(maxValue) - minValue;
  if (span == 0.0)
    return 0.0;
  return std::fabs((static_cast<double>(value) - minValue) / span);
}

CGearShift4Input::CGearShift4Input(const char* inputId, const char* inputLabel, uint32_t flags,
                                   std::shared_ptr<CSwitchInput> s1, std::shared_ptr<CSwitchInput> s2,
                                   std::shared_ptr<CSwitchInput> s3, std::shared_ptr<CSwitchInput> s4,
                                   std::shared_ptr<CSwitchInput> sN, std::shared_ptr<CSwitchInput> sUp,
                                   std::shared_ptr<CSwitchInput> sDown)
  : CInput(inputId, inputLabel, INPUT_TYPE_VIRTUAL, flags, "NONE", 1), shift1(std::move(s1)), shift2(std::move(s2)),
    shift3(std::move(s3)), shift4(std::move(s4)), shiftN(std::move(sN)), shiftUp(std::move(sUp)),
    shiftDown(std::move(sDown))
{
}

void CGearShift4Input::Poll()
{
  prevValue = value;
  // All seven switches are dereferenced, so none may be null. Pressed holds only on the poll of a
  // switch's off-to-on edge, so a switch polled after this input shows its change one poll late.
  // Neutral wins over a direct gear, and the value, starting at 1, persists between presses.
  if (shiftN->Pressed())
    value = 0;
  else if (shift1->Pressed())
    value = 1;
  else if (shift2->Pressed())
    value = 2;
  else if (shift3->Pressed())
    value = 3;
  else if (shift4->Pressed())
    value = 4;
  // Up and down apply after any direct selection and stay within 0..4. At gear 4 an up press keeps
  // 4; a direct 2 with up in the same poll gives 3.
  if (shiftUp->Pressed())
    value = static_cast<uint16_t>(std::min(value + 1, 4));
  else if (shiftDown->Pressed())
    value = static_cast<uint16_t>(std::max(value - 1, 0));
}

CTriggerInput::CTriggerInput(const char* inputId, const char* inputLabel, uint32_t flags,
                             std::shared_ptr<CSwitchInput> triggerInput, std::shared_ptr<CSwitchInput> offscreenInput,
                             uint16_t off, uint16_t on)
  : CInput(inputId, inputLabel, INPUT_TYPE_VIRTUAL, flags, "NONE", 0), trigger(std::move(triggerInput)),
    offscreen(std::move(offscreenInput)), offValue(off), onValue(on)
{
}

void CTriggerInput::ReadFromConfig(const Util::Config::Node& node)
{
  // This input's key holds the auto-trigger flag, not a mapping. The base is not called, so no
  // source is ever built.
  if (const Util::Config::Node* key = node.Find(SettingsKey(id)))
    autoTrigger = key->ReadAs<unsigned>() != 0;
}

void CTriggerInput::WriteToConfig(Util::Config::Node& node)
{
  // Unlike the base, this is written whatever the input's group flags are.
  node.StoreAt<unsigned>(SettingsKey(id), autoTrigger ? 1u : 0u);
}

void CTriggerInput::Poll()
{
  prevValue = value;
  // Without auto-trigger, both switches pass straight through.
  if (!autoTrigger)
  {
    value = trigger->value;
    offscreenValue = offscreen->value;
    return;
  }
  if (offscreenCount > 0)
  {
    // Point off screen and pull the trigger there: six polls released, then four held.
    value = offscreenCount < 5 ? 1 : 0;
    offscreenCount--;
    offscreenValue = onValue;
    return;
  }
  value = trigger->value;
  // A press of the off-screen switch starts the sequence on the next poll. This poll still passes
  // the trigger through, but the off-screen bit is already on.
  if (offscreen->Pressed())
  {
    offscreenValue = onValue;
    offscreenCount = 10;
  }
  else
    offscreenValue = offValue;
}
