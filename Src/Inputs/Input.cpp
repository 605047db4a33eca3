#include "Inputs/Input.h"

#include <cstring>

CInput::CInput(const char* inputId, const char* inputLabel, uint32_t inputType, uint32_t flags, const char* defaultMap,
               uint16_t initialValue)
  : defaultMapping(defaultMap), id(inputId), label(inputLabel), type(inputType), gameFlags(flags), value(initialValue),
    prevValue(initialValue)
{
  mapping[0] = '\0';
  if (defaultMap)
  {
    strncpy(mapping, defaultMap, sizeof(mapping) - 1);
    mapping[sizeof(mapping) - 1] = '\0';
  }
}

// Without a bound source a poll only moves the value into prevValue.

CSwitchInput::CSwitchInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                           uint16_t off, uint16_t on)
  : CInput(inputId, inputLabel, INPUT_TYPE_SWITCH, flags, defaultMap, 0), offValue(off), onValue(on)
{
}

void CSwitchInput::Poll()
{
  prevValue = value;
}

CAnalogInput::CAnalogInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                           uint16_t off, uint16_t max)
  : CInput(inputId, inputLabel, INPUT_TYPE_ANALOG, flags, defaultMap, off), offValue(off), maxValue(max)
{
}

void CAnalogInput::Poll()
{
  prevValue = value;
}

CAxisInput::CAxisInput(const char* inputId, const char* inputLabel, uint32_t flags, const char* defaultMap,
                       std::shared_ptr<CAnalogInput> neg, std::shared_ptr<CAnalogInput> pos, uint16_t min, uint16_t off,
                       uint16_t max)
  : CInput(inputId, inputLabel, INPUT_TYPE_AXIS, flags, defaultMap, off), negInput(std::move(neg)),
    posInput(std::move(pos)), minValue(min), offValue(off), maxValue(max)
{
}

void CAxisInput::Poll()
{
  prevValue = value;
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
}

CTriggerInput::CTriggerInput(const char* inputId, const char* inputLabel, uint32_t flags,
                             std::shared_ptr<CSwitchInput> triggerInput, std::shared_ptr<CSwitchInput> offscreenInput,
                             uint16_t off, uint16_t on)
  : CInput(inputId, inputLabel, INPUT_TYPE_VIRTUAL, flags, "NONE", 0), trigger(std::move(triggerInput)),
    offscreen(std::move(offscreenInput)), offValue(off), onValue(on)
{
}

void CTriggerInput::Poll()
{
  prevValue = value;
}
