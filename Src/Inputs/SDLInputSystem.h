#pragma once
// The input system over SDL3: the system keyboard, the pointer and per-device mice, and
// joysticks, gamepads and wheels, which may come and go while it runs. Gamepads are read
// either as raw joysticks or in SDL's gamepad layout. Force-feedback commands become
// haptic effects or rumble.
//
// Threads: everything runs on the main thread except force-feedback commands, which the
// drive board may send from its own thread; they and every change of the joystick lists
// meet under one lock. The reads of the main thread need no lock, since only the main
// thread changes the lists.

#include "Inputs/InputSystem.h"
#include "Inputs/PlatformInput.h"
#include "Inputs/PlatformMice.h"

#include <atomic>
#include <mutex>
#include <vector>

class CSDLInputSystem : public CInputSystem
{
public:
  CSDLInputSystem(const Util::Config::Node* config, bool useGamepadApi);
  ~CSDLInputSystem() override;

  bool InitializeSystem() override;
  int GetKeyIndex(const char* keyName) override;
  const char* GetKeyName(int keyIndex) override;
  bool IsKeyPressed(int keyboard, int keyIndex) override;
  int GetMouseAxisValue(int mouse, int axis) override;
  float GetMouseAxisFloat(int mouse, int axis) override;
  int GetMouseWheelDir(int mouse) override;
  bool IsMouseButPressed(int mouse, int button) override;
  // An axis of "any mouse" is the system pointer, which every mouse moves.
  CInputSource* CreateAnyMouseSource(int part) override;
  int GetJoyAxisValue(int joystick, int axis) override;
  bool IsJoyPOVInDir(int joystick, int hat, int direction) override;
  bool IsJoyButPressed(int joystick, int button) override;
  bool ProcessForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd) override;
  bool SendForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd) override;
  int GetNumKeyboards() override { return -1; }
  int GetNumMice() override;
  int GetNumJoysticks() override;
  bool DevicesChanged() override;
  const KeyDetails* GetKeyDetails(int) override { return nullptr; }
  const MouseDetails* GetMouseDetails(int mouse) override;
  const JoyDetails* GetJoyDetails(int joystick) override;
  bool Poll() override;
  void RefreshPointer() override;
  void RefreshMice() override;
  void RefreshJoysticks() override;
  void SetMouseVisibility(bool visible) override;

  bool AddJoystick(int index);
  bool RemoveJoystick(uint32_t id);
  void CloseJoystick(int joystick);
  void UpdateState();
  void UpdateJoystickStates();
  static bool IsWheelName(const char* name, bool isGamepad, int rawAxisCount);
  void LogPadChanges(int joystick, bool gamepadMode, const JoystickState& previous, const JoystickState& current);
  bool GunProbeDue();

  void ApplyConstantForce(float strength, int direction, int joystick);
  void ApplyVibration(float strength, int joystick);

  // The platform id of a joystick number, 0 when out of range (tools and tests).
  uint32_t JoystickId(int joystick) const;
  float VibrationLevel(int joystick) const;
  // The wheel amount of one event: whole notches count, a remainder waits for the next.
  void AddWheel(float amount);
  int WheelTotal() const { return m_wheelTotal; }

  static void ResetVibrationReportForTests() { s_vibrationReported = false; }

private:
  bool GamepadMode(int joystick) const;
  void RefreshRumble();
  void ReportCommands();
  unsigned ReadLimit(const char* key, unsigned fallback) const;
  const char* FirstMouseText(char* buffer, size_t size) const;

  const Util::Config::Node* m_config;
  bool m_useGamepadApi;

  // The joystick lists, kept in step; changed only on the main thread, under m_mutex.
  mutable std::recursive_mutex m_mutex;
  std::vector<uint32_t> m_ids;
  std::vector<bool> m_isGamepad;
  std::vector<JoystickState> m_states;
  std::vector<float> m_vibration;
  std::vector<JoyDetails> m_details;

  std::atomic<uint32_t> m_commandCounts[5] = {};
  unsigned m_updateCount = 0;

  const bool* m_keys = nullptr;
  int m_pointerX = 0, m_pointerY = 0;
  float m_pointerXf = 0.0f, m_pointerYf = 0.0f;
  int m_wheelTotal = 0;
  float m_wheelRemainder = 0.0f;
  int16_t m_wheelDir = 0;
  uint8_t m_pointerButtons = 0;
  std::vector<PlatformMousePosition> m_mousePositions;
  MouseDetails m_mouseDetails{};
  std::atomic<unsigned> m_ffLimits[4] = {};
  bool m_devicesChanged = false;
  bool m_probeLogged = false;
  uint64_t m_probeTimeNs = 0;

  static std::atomic<bool> s_vibrationReported;
};
