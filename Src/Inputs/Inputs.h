#pragma once
// All 177 inputs in catalogue order: the 22 user-interface hotkeys and the game controls of
// the Vozar 3 cabinets. Binds them through the shared input system, loads and stores their
// mappings and the device settings, polls them once per pass of the run loop (the game's
// controls again between emulated frames), and keeps a named reference to every input a
// board or the run loop reads directly. Also the gamepad steering filter, the view-button
// cycle and the text-mode configuration menu.

#include "Inputs/Input.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CInputSystem;
struct Game;

class CInputs
{
public:
  explicit CInputs(std::shared_ptr<CInputSystem> system);
  ~CInputs();
  CInputs(const CInputs&) = delete;
  CInputs& operator=(const CInputs&) = delete;

  std::shared_ptr<CSwitchInput> AddSwitchInput(const char* id, const char* label, uint32_t group,
                                               const char* defaultMapping, uint16_t offValue, uint16_t onValue);
  std::shared_ptr<CAnalogInput> AddAnalogInput(const char* id, const char* label, uint32_t group,
                                               const char* defaultMapping, uint16_t offValue, uint16_t maxValue);
  std::shared_ptr<CAxisInput> AddAxisInput(const char* id, const char* label, uint32_t group,
                                           const char* defaultMapping, std::shared_ptr<CAnalogInput> negInput,
                                           std::shared_ptr<CAnalogInput> posInput, uint16_t minValue,
                                           uint16_t offValue, uint16_t maxValue);
  std::shared_ptr<CGearShift4Input> AddGearShift4Input(
    const char* id, const char* label, uint32_t group, std::shared_ptr<CSwitchInput> shift1,
    std::shared_ptr<CSwitchInput> shift2, std::shared_ptr<CSwitchInput> shift3, std::shared_ptr<CSwitchInput> shift4,
    std::shared_ptr<CSwitchInput> shiftN, std::shared_ptr<CSwitchInput> shiftUp,
    std::shared_ptr<CSwitchInput> shiftDown);
  std::shared_ptr<CTriggerInput> AddTriggerInput(const char* id, const char* label, uint32_t group,
                                                 std::shared_ptr<CSwitchInput> trigger,
                                                 std::shared_ptr<CSwitchInput> offscreen, uint16_t offValue,
                                                 uint16_t onValue);

  // Starts the input system and binds every input; false when the system cannot start.
  bool Initialize();
  void LoadFromConfig(const Util::Config::Node& node);
  void StoreToConfig(Util::Config::Node& node);
  // Once per pass of the run loop; false when the platform asked to quit. No game: every
  // group.
  bool Poll(const Game* game, int dispX, int dispY, unsigned dispW, unsigned dispH);
  void RepollGameInputs(const Game* game);
  void RepollGunInputs(const Game* game);
  void SetOverlayActive(bool active) { overlayActive = active; }
  std::shared_ptr<CInputSystem> GetInputSystem() const { return inputSystem; }
  // The inputs a game uses, for the key-binding page; a game without a name uses all groups.
  std::vector<std::shared_ptr<CInput>> GetGameInputs(const Game& game) const;
  void PrintInputs(const Game* game) const;
  void ApplyGunRangeOverrides(const std::string& gameName);

  // VR view button n (0-3) reads as pressed, directly or through the view cycle.
  bool IsViewActive(unsigned n) const;
  void SetSteeringSmoothing(int preset);
  void SetSteeringSensitivity(int percent);
  void ApplyGamepadSteering();

  // The text-mode configuration menu; true keeps the changes, false restored them.
  bool ConfigureInputs(const Game& game, int dispX, int dispY, unsigned dispW, unsigned dispH);
  bool RunConfigureMenu(const Game& game);
  void CalibrateJoystick(int joystick);
  void PrintConfigureHelp() const;
  void PrintHeading(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // The input with this id, or null.
  CInput* Find(std::string_view id) const;

  std::shared_ptr<CInputSystem> inputSystem;
  std::vector<std::shared_ptr<CInput>> inputs;
  int32_t steeringPreset = 0;
  int32_t steeringSensitivity = 100;
  bool steeringPrimed = false;
  double steeringFiltered = 0.0;
  bool steerProbe = false;
  uint64_t steerProbeCount = 0;

  std::shared_ptr<CSwitchInput> UIExit, UIReset, UIPause, UIFullScreen, UISaveState, UIChangeSlot, UILoadState,
    UIMusicVolUp, UIMusicVolDown, UISoundVolUp, UISoundVolDown, UIClearNVRAM, UISelectCrosshairs, UIToggleFrameLimit,
    UIDumpInputState, UIDumpTimings, UIScreenShot, UIToggleOverlay, UIToggleStatsOsd, UIToggleVrr, UIToggleHDTextures,
    UIReloadHDTextures;
  std::shared_ptr<CSwitchInput> Coin1, Coin2, Start1, Start2, TestA, TestB, ServiceA, ServiceB;
  std::shared_ptr<CSwitchInput> JoyUp, JoyUp2, JoyDown, JoyDown2, JoyLeft, JoyLeft2, JoyRight, JoyRight2;
  std::shared_ptr<CSwitchInput> Punch, Punch2, Kick, Kick2, Guard, Guard2, Escape, Escape2;
  std::shared_ptr<CSwitchInput> Shift, Beat, Charge, Jump;
  std::shared_ptr<CSwitchInput> ShortPass, ShortPass2, LongPass, LongPass2, Shoot, Shoot2;
  std::shared_ptr<CAxisInput> Steering;
  std::shared_ptr<CAnalogInput> Accelerator, Brake;
  std::shared_ptr<CSwitchInput> VR[4];
  std::shared_ptr<CSwitchInput> VRNext;

  bool vrCycle = false;
  int32_t vrView = 2;
  int32_t vrCountdown = 0;
  bool overlayActive = false;

  std::shared_ptr<CSwitchInput> GearShiftUp, GearShiftDown;
  std::shared_ptr<CGearShift4Input> GearShift;
  std::shared_ptr<CSwitchInput> ViewChange, HandBrake;
  std::shared_ptr<CAnalogInput> RearBrake;
  std::shared_ptr<CSwitchInput> MusicSelect;
  std::shared_ptr<CSwitchInput> TwinJoyLeft1, TwinJoyLeft2, TwinJoyRight1, TwinJoyRight2, TwinJoyUp1, TwinJoyUp2,
    TwinJoyDown1, TwinJoyDown2, TwinJoyShot1, TwinJoyShot2, TwinJoyTurbo1, TwinJoyTurbo2;
  std::shared_ptr<CSwitchInput> TwinJoyTurnLeft, TwinJoyTurnRight, TwinJoyStrafeLeft, TwinJoyStrafeRight,
    TwinJoyForward, TwinJoyReverse, TwinJoyJump, TwinJoyCrouch;
  std::shared_ptr<CAxisInput> AnalogJoyX, AnalogJoyY;
  std::shared_ptr<CSwitchInput> AnalogJoyTrigger, AnalogJoyTrigger2, AnalogJoyEvent, AnalogJoyEvent2;
  std::shared_ptr<CAxisInput> GunX, GunX2, GunY, GunY2;
  std::shared_ptr<CTriggerInput> AutoTrigger, AutoTrigger2;
  std::shared_ptr<CAxisInput> AnalogGunX, AnalogGunX2, AnalogGunY, AnalogGunY2;
  std::shared_ptr<CSwitchInput> AnalogTriggerLeft, AnalogTriggerLeft2, AnalogTriggerRight, AnalogTriggerRight2;
  std::shared_ptr<CAxisInput> SkiX, SkiY;
  std::shared_ptr<CSwitchInput> SkiPollLeft, SkiPollRight, SkiSelect1, SkiSelect2, SkiSelect3;
  std::shared_ptr<CAxisInput> MagicalLever1, MagicalLever2;
  std::shared_ptr<CSwitchInput> MagicalPedal1, MagicalPedal2;
  std::shared_ptr<CAxisInput> FishingRodX, FishingRodY;
  std::shared_ptr<CAnalogInput> FishingReel;
  std::shared_ptr<CAxisInput> FishingStickX, FishingStickY;
  std::shared_ptr<CSwitchInput> FishingCast, FishingSelect;
  std::shared_ptr<CAnalogInput> FishingTension;

private:
  void BuildUserInterfaceInputs();
  void BuildCatalogue();
  void RebindAll();
  void RunViewCycle(uint32_t mask);
  bool SteeringOnWheel() const;
  void ChooseJoystickToCalibrate(const char* escape);
  std::vector<std::shared_ptr<CInput>> ListedInputs(uint32_t mask) const;
};

// Sets the input's mapping to the default of the default settings (the settings window's
// reset), not the catalogue's "NONE".
void ResetInputToDefault(const std::shared_ptr<CInput>& input);
