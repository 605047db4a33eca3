#pragma once
// One game input: a button, pedal, axis, gear lever or light-gun trigger, with the 16-bit
// value of its latest poll. Binding to devices through the input system joins later;
// until then an input keeps the value it was given.

#include <cstdint>
#include <memory>

enum InputTypeFlags : uint32_t
{
  INPUT_TYPE_SWITCH = 1,
  INPUT_TYPE_ANALOG = 2,
  INPUT_TYPE_AXIS = 4,
  INPUT_TYPE_VIRTUAL = 8
};

class CInput
{
public:
  CInput(const char* id, const char* label, uint32_t type, uint32_t gameFlags, const char* defaultMapping,
         uint16_t initialValue);
  virtual ~CInput() = default;
  CInput(const CInput&) = delete;
  CInput& operator=(const CInput&) = delete;

  virtual void Poll() = 0;

  bool IsVirtual() const { return (type & INPUT_TYPE_VIRTUAL) != 0; }

  char mapping[256];
  const char* defaultMapping;
  bool pointerMode = false;
  const char* id;
  const char* label;
  uint32_t type;
  uint32_t gameFlags;
  uint16_t value;
  uint16_t prevValue;
};

class CSwitchInput : public CInput
{
public:
  CSwitchInput(const char* id, const char* label, uint32_t gameFlags, const char* defaultMapping, uint16_t offValue,
               uint16_t onValue);
  void Poll() override;

  uint16_t offValue;
  uint16_t onValue;
};

class CAnalogInput : public CInput
{
public:
  CAnalogInput(const char* id, const char* label, uint32_t gameFlags, const char* defaultMapping, uint16_t offValue,
               uint16_t maxValue);
  void Poll() override;

  uint16_t offValue;
  uint16_t maxValue;
};

class CAxisInput : public CInput
{
public:
  CAxisInput(const char* id, const char* label, uint32_t gameFlags, const char* defaultMapping,
             std::shared_ptr<CAnalogInput> negInput, std::shared_ptr<CAnalogInput> posInput, uint16_t minValue,
             uint16_t offValue, uint16_t maxValue);
  void Poll() override;

  std::shared_ptr<CAnalogInput> negInput;
  std::shared_ptr<CAnalogInput> posInput;
  uint16_t minValue;
  uint16_t offValue;
  uint16_t maxValue;
};

class CGearShift4Input : public CInput
{
public:
  CGearShift4Input(const char* id, const char* label, uint32_t gameFlags, std::shared_ptr<CSwitchInput> shift1,
                   std::shared_ptr<CSwitchInput> shift2, std::shared_ptr<CSwitchInput> shift3,
                   std::shared_ptr<CSwitchInput> shift4, std::shared_ptr<CSwitchInput> shiftN,
                   std::shared_ptr<CSwitchInput> shiftUp, std::shared_ptr<CSwitchInput> shiftDown);
  void Poll() override;

  std::shared_ptr<CSwitchInput> shift1, shift2, shift3, shift4, shiftN, shiftUp, shiftDown;
};

class CTriggerInput : public CInput
{
public:
  CTriggerInput(const char* id, const char* label, uint32_t gameFlags, std::shared_ptr<CSwitchInput> trigger,
                std::shared_ptr<CSwitchInput> offscreen, uint16_t offValue, uint16_t onValue);
  void Poll() override;

  std::shared_ptr<CSwitchInput> trigger;
  std::shared_ptr<CSwitchInput> offscreen;
  uint16_t offValue;
  uint16_t onValue;
  bool autoTrigger = false;
  int32_t offscreenCount = 0;
  // The current off-screen output (0 or 1) beside the trigger value; the board's
  // light-gun register reads it.
  uint16_t offscreenValue = 0;
};
