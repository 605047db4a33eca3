#pragma once
// The game inputs of the Vozar 3 cabinets in catalogue order, with a named reference to
// every input that a board reads directly. Polling through an input system and the
// user-interface hotkeys join later.

#include "Inputs/Input.h"

#include <memory>
#include <string_view>
#include <vector>

class CInputs
{
public:
  CInputs();
  ~CInputs() = default;
  CInputs(const CInputs&) = delete;
  CInputs& operator=(const CInputs&) = delete;

  // VR view button n (0-3) reads as pressed, directly or through the view cycle.
  bool IsViewActive(unsigned n) const;
  // The input with this id, or null.
  CInput* Find(std::string_view id) const;

  std::vector<std::shared_ptr<CInput>> inputs;

  std::shared_ptr<CInput> Coin1, Coin2, Start1, Start2, TestA, TestB, ServiceA, ServiceB;
  std::shared_ptr<CInput> JoyUp, JoyUp2, JoyDown, JoyDown2, JoyLeft, JoyLeft2, JoyRight, JoyRight2;
  std::shared_ptr<CInput> Punch, Punch2, Kick, Kick2, Guard, Guard2, Escape, Escape2;
  std::shared_ptr<CInput> Shift, Beat, Charge, Jump;
  std::shared_ptr<CInput> ShortPass, ShortPass2, LongPass, LongPass2, Shoot, Shoot2;
  std::shared_ptr<CInput> Steering, Accelerator, Brake;
  std::shared_ptr<CInput> VR[4];
  std::shared_ptr<CInput> VRNext;

  bool vrCycle = false;
  int32_t vrView = 2;
  int32_t vrCountdown = 0;
  bool overlayActive = false;

  std::shared_ptr<CInput> GearShiftUp, GearShiftDown, GearShift, ViewChange, HandBrake, RearBrake, MusicSelect;
  std::shared_ptr<CInput> TwinJoyLeft1, TwinJoyLeft2, TwinJoyRight1, TwinJoyRight2, TwinJoyUp1, TwinJoyUp2,
    TwinJoyDown1, TwinJoyDown2, TwinJoyShot1, TwinJoyShot2, TwinJoyTurbo1, TwinJoyTurbo2;
  std::shared_ptr<CInput> TwinJoyTurnLeft, TwinJoyTurnRight, TwinJoyStrafeLeft, TwinJoyStrafeRight, TwinJoyForward,
    TwinJoyReverse, TwinJoyJump, TwinJoyCrouch;
  std::shared_ptr<CInput> AnalogJoyX, AnalogJoyY, AnalogJoyTrigger, AnalogJoyTrigger2, AnalogJoyEvent, AnalogJoyEvent2;
  std::shared_ptr<CInput> GunX, GunX2, GunY, GunY2;
  std::shared_ptr<CTriggerInput> AutoTrigger, AutoTrigger2;
  std::shared_ptr<CInput> AnalogGunX, AnalogGunX2, AnalogGunY, AnalogGunY2;
  std::shared_ptr<CInput> AnalogTriggerLeft, AnalogTriggerLeft2, AnalogTriggerRight, AnalogTriggerRight2;
  std::shared_ptr<CInput> SkiX, SkiY, SkiPollLeft, SkiPollRight, SkiSelect1, SkiSelect2, SkiSelect3;
  std::shared_ptr<CInput> MagicalLever1, MagicalLever2, MagicalPedal1, MagicalPedal2;
  std::shared_ptr<CInput> FishingRodX, FishingRodY, FishingReel, FishingStickX, FishingStickY, FishingCast,
    FishingSelect, FishingTension;

private:
  std::shared_ptr<CSwitchInput> AddSwitch(const char* id, const char* label, uint32_t group);
  std::shared_ptr<CAnalogInput> AddAnalog(const char* id, const char* label, uint32_t group);
  std::shared_ptr<CAxisInput> AddAxis(const char* id, const char* label, uint32_t group,
                                      std::shared_ptr<CAnalogInput> neg, std::shared_ptr<CAnalogInput> pos,
                                      uint16_t minValue, uint16_t offValue, uint16_t maxValue);
  void BuildCatalogue();
};
