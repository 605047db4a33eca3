#pragma once
// An input system whose devices are driven by script commands: keyboards reading the 112
// keys of the SDL key table, mice, and joysticks that come and go. Device commands are
// queued and take effect at the next Poll, as platform events do.

#include "Inputs/InputSystem.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CScriptInputSystem : public CInputSystem
{
public:
  CScriptInputSystem(int keyboards, int mice);

  // The key index of a name of the 112-key table, -1 when it is not in it.
  static int KeyTableIndex(const std::string& name);

  // Queued until the next Poll.
  void QueueKey(int keyboard, int keyIndex, bool down);
  void QueueMouseMove(int mouse, float x, float y);
  void QueueMouseButton(int mouse, int button, bool down);
  void QueueWheel(int notches);
  void QueueJoystickAdd(const std::string& name, int axes, int buttons, int hats, bool wheel, bool feedback);
  void QueueJoystickAxis(int joystick, int axis, int value);
  void QueueJoystickButton(int joystick, int button, bool down);
  void QueueJoystickHat(int joystick, int hat, int angle);
  void QueueJoystickRemove(int joystick);
  void QueueQuit();

  // Force-feedback commands that reached a joystick, in arrival order; they are also
  // printed unless echo is off. Commands may arrive from another thread.
  struct DeliveredCommand
  {
    int joystick;
    int axis;
    ForceFeedbackCmd cmd;
  };
  std::vector<DeliveredCommand> TakeDeliveredCommands();
  void SetForceFeedbackEcho(bool echo) { m_ffbEcho = echo; }

  // While set, every Poll first asks the hook; false ends the poll as a quit.
  void SetPollHook(std::function<bool()> hook) { m_pollHook = std::move(hook); }

  bool InitializeSystem() override { return true; }
  int GetKeyIndex(const char* keyName) override;
  const char* GetKeyName(int keyIndex) override;
  bool IsKeyPressed(int keyboard, int keyIndex) override;
  int GetMouseAxisValue(int mouse, int axis) override;
  float GetMouseAxisFloat(int mouse, int axis) override;
  int GetMouseWheelDir(int mouse) override;
  bool IsMouseButPressed(int mouse, int button) override;
  int GetJoyAxisValue(int joystick, int axis) override;
  bool IsJoyPOVInDir(int joystick, int hat, int direction) override;
  bool IsJoyButPressed(int joystick, int button) override;
  bool ProcessForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd) override;
  int GetNumKeyboards() override { return m_numKeyboards; }
  int GetNumMice() override { return m_numMice; }
  int GetNumJoysticks() override;
  bool DevicesChanged() override;
  const KeyDetails* GetKeyDetails(int keyboard) override;
  const MouseDetails* GetMouseDetails(int mouse) override;
  const JoyDetails* GetJoyDetails(int joystick) override;
  bool Poll() override;
  void SetMouseVisibility(bool) override {}

protected:
  // Scripts step the tools pass by pass; waiting adds nothing.
  void ToolDelay(unsigned) override {}

private:
  struct Mouse
  {
    float x = 0.0f;
    float y = 0.0f;
    unsigned buttons = 0;
  };

  struct Joystick
  {
    JoyDetails details{};
    std::array<int, kNumJoyAxes> axes{};
    std::array<bool, 128> buttons{};
    std::array<int, 4> hats{ -1, -1, -1, -1 };
  };

  Mouse* MouseState(int mouse);
  Joystick* JoystickState(int joystick);

  int m_numKeyboards;
  int m_numMice;
  std::vector<std::array<bool, 112>> m_keys;
  Mouse m_pointer;
  std::vector<Mouse> m_mice;
  int m_wheelTotal = 0;
  int m_wheelDir = 0;
  // Joysticks that leave are kept aside, so that details handed out stay valid.
  std::vector<std::unique_ptr<Joystick>> m_joysticks;
  std::vector<std::unique_ptr<Joystick>> m_removed;
  mutable std::mutex m_joystickMutex;
  bool m_devicesChanged = false;
  std::mutex m_deliveredMutex;
  std::vector<DeliveredCommand> m_delivered;
  std::atomic<bool> m_ffbEcho{ true };
  std::deque<std::function<bool()>> m_pending;
  std::function<bool()> m_pollHook;
  KeyDetails m_keyDetails{};
  MouseDetails m_mouseDetails{};
};
