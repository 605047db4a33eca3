#pragma once
// One game input: a button, pedal, axis, gear lever or light-gun trigger. It carries a
// mapping string, is bound through the shared input system to a tree of sources, and turns
// that tree's state into the 16-bit value the boards and the run loop read.

#include "Inputs/ForceFeedbackCmd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Util { namespace Config { class Node; } }

class CInputSource;
class CInputSystem;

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
  virtual ~CInput();
  CInput(const CInput&) = delete;
  CInput& operator=(const CInput&) = delete;

  virtual void ReadFromConfig(const Util::Config::Node& node);
  virtual void WriteToConfig(Util::Config::Node& node);
  virtual void Poll() = 0;

  bool IsVirtual() const { return (type & INPUT_TYPE_VIRTUAL) != 0; }
  bool IsUIInput() const { return gameFlags == 0; }

  void SetInputSystem(std::shared_ptr<CInputSystem> system);
  std::shared_ptr<CInputSystem> GetInputSystem() const { return inputSystem; }
  // Binds the mapping afresh; a mapping that yields nothing falls back to the default.
  void CreateSource();
  void Rebind() { CreateSource(); }
  void SetPointerMode(bool enabled);
  bool IsBound() const { return source != nullptr; }

  // The longest mapping an input keeps. A longer text keeps its leading items that fit, whole
  // (it is cut only at a ","), and says so.
  static constexpr size_t kMappingLimit = 255;

  void SetMapping(const char* text);
  void ClearMapping();
  void ResetToDefault();
  // Adds text as one more alternative. An addition that would make the mapping longer than
  // kMappingLimit is refused whole, said in the log, and answered false; the mapping stays.
  bool AppendMapping(const char* text);

  enum class CaptureResult
  {
    Cancelled,
    Stored,
    // An append that did not fit: nothing changed.
    TooLong
  };
  // Captures a mapping from the devices.
  CaptureResult Configure(bool append, const char* escapeMapping);

  // Forwarded to the bound source; drive boards call it from their own thread.
  bool SendForceFeedbackCmd(ForceFeedbackCmd cmd);
  const char* GetInputGroup() const;

  char mapping[kMappingLimit + 1];
  const char* defaultMapping;
  std::shared_ptr<CInputSystem> inputSystem;
  bool pointerMode = false;
  CInputSource* source = nullptr;
  const char* id;
  const char* label;
  uint32_t type;
  uint32_t gameFlags;
  uint16_t value;
  uint16_t prevValue;

private:
  // False when the text had to be cut to fit.
  bool StoreMapping(const char* text);
  // Says what a cut kept; with nothing kept the default mapping is taken.
  void ReportCutMapping();
  void ReplaceSource(CInputSource* newSource);

  // Held while the bound source changes and while a force-feedback command runs on it, so
  // that a command from the drive board never reaches a released tree.
  std::mutex m_sourceMutex;
};

// The group title of an exact group flag; "Misc" for anything else.
const char* InputGroupTitle(uint32_t gameFlags);

class CSwitchInput : public CInput
{
public:
  CSwitchInput(const char* id, const char* label, uint32_t gameFlags, const char* defaultMapping, uint16_t offValue,
               uint16_t onValue);
  void Poll() override;
  // True on the one poll at which the switch went from off to on.
  bool Pressed() const { return prevValue == offValue && value == onValue; }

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

  void SetRange(uint16_t min, uint16_t off, uint16_t max);
  // -1..1 from the centre; 0 on a side of zero length.
  double GetSignedPosition() const;
  void SetFromSigned(double position);
  double NormalisedPosition() const;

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
  void ReadFromConfig(const Util::Config::Node& node) override;
  void WriteToConfig(Util::Config::Node& node) override;
  void Poll() override;

  std::shared_ptr<CSwitchInput> trigger;
  std::shared_ptr<CSwitchInput> offscreen;
  uint16_t offValue;
  uint16_t onValue;
  bool autoTrigger = false;
  int32_t offscreenCount = 0;
  // The off-screen bit beside the trigger value; the board's light-gun register reads it.
  uint16_t offscreenValue = 0;
};
