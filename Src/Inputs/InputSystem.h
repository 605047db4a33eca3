#pragma once
// The abstract input system between a platform's devices and the game inputs: device
// counts, per-device settings (key ramps, mouse dead zones, joystick calibration), the
// shared source caches, the parser of mapping strings, the text-mode capture and
// calibration tools, and the gate of force-feedback commands. A platform subclass supplies
// the device reads.
//
// Device parts: keys by the platform's key index (below 138); mouse parts 0-16
// (4 x axis + direction for X, Y, Z, then buttons 0-4); joystick parts 0-175 (4 x axis +
// direction for 8 axes, 32 + 4 x hat + direction for 4 hats, 48 + button for 128 buttons).
// Directions: 0 full, 1 full inverted, 2 positive half, 3 negative half.

#include "Inputs/ForceFeedbackCmd.h"
#include "Inputs/InputSource.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }

constexpr int kNumKeySources = 138;
constexpr int kNumMouseParts = 17;
constexpr int kNumJoyParts = 176;
constexpr int kNumJoyAxes = 8;

struct KeySettings
{
  int deviceNum = -1;
  unsigned sensitivity = 25;
  unsigned decaySpeed = 50;
};

struct MouseSettings
{
  int deviceNum = -1;
  unsigned deadZones[3] = { 0, 0, 0 };
};

struct JoySettings
{
  int deviceNum = -1;
  int axisMinVals[kNumJoyAxes];
  int axisOffVals[kNumJoyAxes];
  int axisMaxVals[kNumJoyAxes];
  unsigned deadZones[kNumJoyAxes];
  unsigned saturations[kNumJoyAxes];

  JoySettings();
};

struct KeyDetails
{
  char name[256];
};

struct MouseDetails
{
  char name[256];
  unsigned char flag;
};

struct JoyDetails
{
  char name[256];
  int numAxes;
  int numPOVs;
  int numButtons;
  bool hasFFeedback;
  bool hasAxis[kNumJoyAxes];
  char axisName[kNumJoyAxes][256];
  bool axisHasFF[kNumJoyAxes];
  bool isGamepad;
  bool isWheel;
};

// Read flags of the capture tools.
enum : unsigned
{
  READ_KEYBOARD = 1,
  READ_MOUSE = 2,
  READ_JOYSTICK = 4,
  READ_MERGE_KEYBOARD = 8,
  READ_MERGE_MOUSE = 16,
  READ_MERGE_JOYSTICK = 32,
  READ_ALL = READ_KEYBOARD | READ_MOUSE | READ_JOYSTICK
};

class CInputSystem
{
public:
  // Leaf sources: one object per device part, shared through the caches.
  class CKeyInputSource;
  class CMseButInputSource;
  class CJoyButInputSource;
  class CJoyPOVInputSource;
  class CMseAxisInputSource;
  class CJoyAxisInputSource;

  explicit CInputSystem(const char* systemName);
  CInputSystem(const CInputSystem&) = delete;
  CInputSystem& operator=(const CInputSystem&) = delete;

  // The axis's long name ("X-Axis" .. "Slider2"), empty outside 0-7.
  static const char* GetAxisName(int axis);
  static const char* GetAxisShortName(int axis);

  const std::string& GetName() const { return m_name; }

  // Device operations of the platform.
  virtual bool InitializeSystem() = 0;
  virtual int GetKeyIndex(const char* keyName) = 0;
  virtual const char* GetKeyName(int keyIndex) = 0;
  virtual bool IsKeyPressed(int keyboard, int keyIndex) = 0;
  virtual int GetMouseAxisValue(int mouse, int axis) = 0;
  virtual float GetMouseAxisFloat(int mouse, int axis);
  virtual int GetMouseWheelDir(int mouse) = 0;
  virtual bool IsMouseButPressed(int mouse, int button) = 0;
  virtual int GetJoyAxisValue(int joystick, int axis) = 0;
  virtual bool IsJoyPOVInDir(int joystick, int hat, int direction) = 0;
  virtual bool IsJoyButPressed(int joystick, int button) = 0;
  virtual bool ProcessForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd) = 0;
  virtual bool IsPointerInCentre();
  virtual CInputSource* CreateAnyKeySource(int keyIndex);
  virtual CInputSource* CreateAnyMouseSource(int part);
  virtual CInputSource* CreateAnyJoySource(int part);
  virtual CInputSource* CreateKeySource(int keyboard, int keyIndex);
  virtual CInputSource* CreateMouseSource(int mouse, int part);
  virtual CInputSource* CreateJoySource(int joystick, int part);
  virtual ~CInputSystem();
  virtual int GetNumKeyboards() = 0;
  virtual int GetNumMice() = 0;
  virtual int GetNumJoysticks() = 0;
  virtual bool DevicesChanged() { return false; }
  virtual const KeyDetails* GetKeyDetails(int keyboard) = 0;
  virtual const MouseDetails* GetMouseDetails(int mouse) = 0;
  virtual const JoyDetails* GetJoyDetails(int joystick) = 0;
  virtual void LoadSettings(const Util::Config::Node& node);
  virtual void StoreSettings(Util::Config::Node& node);
  // Updates the device state; false when the user asked to quit.
  virtual bool Poll() = 0;
  virtual void RefreshPointer() {}
  virtual void RefreshMice() {}
  virtual void RefreshJoysticks() {}
  virtual void GrabMouse();
  virtual void UngrabMouse();
  virtual void SetMouseVisibility(bool visible) = 0;
  // The target of joystick-axis sources; it may run on a drive board's thread.
  virtual bool SendForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd);

  bool Initialize();
  void SetDisplayGeom(int left, int top, unsigned width, unsigned height);
  bool UpdateJoystickCount();
  void PrintDevices();
  void PrintSettings();
  bool IsMouseGrabbed() const { return m_grabMouse; }

  // Cached shared sources of one device part (device -1: any device); not acquired for the
  // caller.
  CInputSource* GetKeySource(int keyboard, int keyIndex);
  CInputSource* GetMouseSource(int mouse, int part);
  CInputSource* GetJoySource(int joystick, int part);
  CInputSource* GetNoneSource() const { return m_noneSource; }

  // Mapping language.
  // The root of the mapping's source tree, or null; not acquired.
  CInputSource* ParseSource(const char* mapping, bool fullAxisOnly);
  CInputSource* ParseMultiSource(const std::string& text, bool fullAxisOnly, bool isOr);
  CInputSource* ParseSingleSource(const std::string& text);
  static int ParseDevicePrefix(const std::string& text, const char* prefix, int& deviceNumber);
  static int ParseJoyPart(const std::string& partName);
  static bool IsKeyName(const std::string& text);
  static const char* GetJoyPartName(int part);

  // Interactive tools; they poll the system themselves and print to the standard output.
  bool ReadMapping(char* buffer, unsigned bufferSize, bool fullAxisOnly, unsigned readFlags,
                   const char* escapeMapping);
  void CheckAllSources(unsigned readFlags, bool fullAxisOnly, std::vector<CInputSource*>& sources,
                       std::string& mapping, std::vector<CInputSource*>& ignore, bool capturing);
  bool DetectJoystickAxis(int joystick, unsigned& axis, const char* escapeMapping, const char* confirmMapping);
  bool CalibrateJoystickAxis(int joystick, unsigned axis, const char* escapeMapping, const char* confirmMapping);

  // The settings that apply to a device: its own entry, the every-device entry or the
  // built-in default.
  const KeySettings* GetKeySettings(int keyboard) const;
  const MouseSettings* GetMouseSettings(int mouse) const;
  const JoySettings* GetJoySettings(int joystick) const;

  int DisplayLeft() const { return m_dispX; }
  int DisplayTop() const { return m_dispY; }
  unsigned DisplayWidth() const { return m_dispW; }
  unsigned DisplayHeight() const { return m_dispH; }

protected:
  // The pause between the passes of the interactive tools.
  virtual void ToolDelay(unsigned milliseconds);

private:
  using SourceTable = std::vector<CInputSource*>;

  void CreateSourceTables();
  void ClearSourceTables(bool freeTables);
  CInputSource* GetCachedSource(SourceTable& anyTable, std::vector<SourceTable>& deviceTables, int count,
                                int device, int part, int tableSize, int kind);
  CInputSource* CreateSourceOfKind(int kind, int device, int part);
  CInputSource* CreateAnySource(int kind, int count, int part);

  void ClearSettings();
  std::unique_ptr<KeySettings> ReadKeySettings(const Util::Config::Node& node, int device);
  std::unique_ptr<MouseSettings> ReadMouseSettings(const Util::Config::Node& node, int device);
  std::unique_ptr<JoySettings> ReadJoySettings(const Util::Config::Node& node, int device);
  void WriteKeySettings(Util::Config::Node& node, const KeySettings& settings);
  void WriteMouseSettings(Util::Config::Node& node, const MouseSettings& settings);
  void WriteJoySettings(Util::Config::Node& node, const JoySettings& settings);
  void PrintKeySettings(const KeySettings& settings);
  void PrintMouseSettings(const MouseSettings& settings);
  void PrintJoySettings(int joystick, const JoySettings& settings);

  void ReleaseTool(CInputSource*& source);
  CInputSource* AcquireTool(const char* mapping);
  bool WaitWhileOn(CInputSource* source);
  void CheckKeySources(int keyboard, std::vector<CInputSource*>& sources, std::string& mapping,
                       std::vector<CInputSource*>& ignore, bool capturing);
  void CheckMouseSources(int mouse, bool fullAxisOnly, std::vector<CInputSource*>& sources, std::string& mapping,
                         std::vector<CInputSource*>& ignore, bool capturing);
  void CheckJoySources(int joystick, bool fullAxisOnly, std::vector<CInputSource*>& sources, std::string& mapping,
                       std::vector<CInputSource*>& ignore, bool capturing);
  bool ReadAnswer(const char* escapeMapping, bool& yes);
  bool RunCalibrationSamples(int joystick, unsigned axis, CInputSource* escape, CInputSource* shift, int& lowest,
                             int& highest);

  int m_numKbds = 0;
  int m_numMice = 0;
  int m_numJoys = 0;

  SourceTable m_anyKeySources;
  SourceTable m_anyMseSources;
  SourceTable m_anyJoySources;
  std::vector<SourceTable> m_keySources;
  std::vector<SourceTable> m_mseSources;
  std::vector<SourceTable> m_joySources;

  KeySettings m_defKeySettings;
  MouseSettings m_defMseSettings;
  JoySettings m_defJoySettings;
  std::vector<std::unique_ptr<KeySettings>> m_keySettings;
  std::vector<std::unique_ptr<MouseSettings>> m_mseSettings;
  std::vector<std::unique_ptr<JoySettings>> m_joySettings;

  CInputSource* m_noneSource = nullptr;

  unsigned m_digitalSensitivity = 25;
  unsigned m_digitalDecaySpeed = 50;

  int m_dispX = 0;
  int m_dispY = 0;
  unsigned m_dispW = 0;
  unsigned m_dispH = 0;

  bool m_grabMouse = false;
  std::string m_name;

  // The first dropped force-feedback command of the process is reported; commands come
  // from the drive board's thread as well.
  static std::atomic<bool> s_ffbDropReported;

public:
  static void ResetForceFeedbackReportForTests() { s_ffbDropReported = false; }
};

class CInputSystem::CKeyInputSource : public CInputSource
{
public:
  int Device() const { return m_kbdNum; }
  int KeyIndex() const { return m_keyIndex; }
  CKeyInputSource(CInputSystem* system, int keyboard, int keyIndex, int increment, int decrement);
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

private:
  CInputSystem* m_system;
  int m_kbdNum;
  int m_keyIndex;
  int m_incr;
  int m_decr;
  int m_val = 0;
};

class CInputSystem::CMseButInputSource : public CInputSource
{
public:
  int Device() const { return m_mseNum; }
  int Part() const { return 12 + m_butNum; }
  CMseButInputSource(CInputSystem* system, int mouse, int button, int increment, int decrement);
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

private:
  CInputSystem* m_system;
  int m_mseNum;
  int m_butNum;
  int m_incr;
  int m_decr;
  int m_val = 0;
};

class CInputSystem::CJoyButInputSource : public CInputSource
{
public:
  int Device() const { return m_joyNum; }
  int Part() const { return 48 + m_butNum; }
  CJoyButInputSource(CInputSystem* system, int joystick, int button, int increment, int decrement);
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

private:
  CInputSystem* m_system;
  int m_joyNum;
  int m_butNum;
  int m_incr;
  int m_decr;
  int m_val = 0;
};

class CInputSystem::CJoyPOVInputSource : public CInputSource
{
public:
  int Device() const { return m_joyNum; }
  int Part() const { return 32 + 4 * m_povNum + m_povDir; }
  CJoyPOVInputSource(CInputSystem* system, int joystick, int hat, int direction, int increment, int decrement);
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

private:
  CInputSystem* m_system;
  int m_joyNum;
  int m_povNum;
  int m_povDir;
  int m_incr;
  int m_decr;
  int m_val = 0;
};

class CInputSystem::CMseAxisInputSource : public CInputSource
{
public:
  int Device() const { return m_mseNum; }
  int Part() const { return 4 * m_axisNum + m_axisDir; }
  // deadZone: percent of the display area's size for X and Y, wheel units for Z. X and Y
  // are sized from the display area of each read, which the poll sets after binding.
  CMseAxisInputSource(CInputSystem* system, int mouse, int axis, int direction, int deadZone);
  void SetPointerMode(bool pointerMode) override { m_pointerMode = pointerMode; }
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

private:
  int ScaleAxis(int minVal, int offVal, int maxVal);

  CInputSystem* m_system;
  int m_mseNum;
  int m_axisNum;
  int m_axisDir;
  int m_deadZone;
  bool m_pointerMode = false;
};

class CInputSystem::CJoyAxisInputSource : public CInputSource
{
public:
  int Device() const { return m_joyNum; }
  int Part() const { return 4 * m_axisNum + m_axisDir; }
  CJoyAxisInputSource(CInputSystem* system, int joystick, int axis, int direction, int minVal, int offVal,
                      int maxVal, unsigned deadZone, unsigned saturation);
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;
  bool SendForceFeedbackCmd(ForceFeedbackCmd cmd) override;

private:
  int ScaleAxis(int minVal, int offVal, int maxVal);

  CInputSystem* m_system;
  int m_joyNum;
  int m_axisNum;
  int m_axisDir;
  int m_axisMinVal;
  int m_axisOffVal;
  int m_axisMaxVal;
  bool m_axisInverted;
  int m_posDZone;
  int m_negDZone;
  int m_posSat;
  int m_negSat;
};
