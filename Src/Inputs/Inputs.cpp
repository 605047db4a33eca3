#include "Inputs/Inputs.h"

namespace
{
  // Input groups, as the game records' input-type bits name them.
  enum : uint32_t
  {
    kCommon = 0x1,
    kVehicle = 0x2,
    kJoystick1 = 0x4,
    kJoystick2 = 0x8,
    kFighting = 0x10,
    kVR4 = 0x20,
    kViewChange = 0x40,
    kShift4 = 0x80,
    kHandbrake = 0x200,
    kHarley = 0x400,
    kGun1 = 0x800,
    kGun2 = 0x1000,
    kAnalogJoystick = 0x2000,
    kTwinJoysticks = 0x4000,
    kSoccer = 0x8000,
    kSpikeout = 0x10000,
    kAnalogGun1 = 0x20000,
    kAnalogGun2 = 0x40000,
    kSki = 0x80000,
    kMagtruck = 0x100000,
    kFishing = 0x200000
  };
}

CInputs::CInputs()
{
  BuildCatalogue();
}

std::shared_ptr<CSwitchInput> CInputs::AddSwitch(const char* id, const char* label, uint32_t group)
{
  auto input = std::make_shared<CSwitchInput>(id, label, group, "NONE", 0, 1);
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CAnalogInput> CInputs::AddAnalog(const char* id, const char* label, uint32_t group)
{
  auto input = std::make_shared<CAnalogInput>(id, label, group, "NONE", 0, 255);
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CAxisInput> CInputs::AddAxis(const char* id, const char* label, uint32_t group,
                                             std::shared_ptr<CAnalogInput> neg, std::shared_ptr<CAnalogInput> pos,
                                             uint16_t minValue, uint16_t offValue, uint16_t maxValue)
{
  auto input =
    std::make_shared<CAxisInput>(id, label, group, "NONE", std::move(neg), std::move(pos), minValue, offValue, maxValue);
  inputs.push_back(input);
  return input;
}

void CInputs::BuildCatalogue()
{
  Start1 = AddSwitch("Start1", "P1 Start", kCommon);
  Start2 = AddSwitch("Start2", "P2 Start", kCommon);
  Coin1 = AddSwitch("Coin1", "P1 Coin", kCommon);
  Coin2 = AddSwitch("Coin2", "P2 Coin", kCommon);
  ServiceA = AddSwitch("ServiceA", "Service A", kCommon);
  ServiceB = AddSwitch("ServiceB", "Service B", kCommon);
  TestA = AddSwitch("TestA", "Test A", kCommon);
  TestB = AddSwitch("TestB", "Test B", kCommon);

  JoyUp = AddSwitch("JoyUp", "P1 Joystick Up", kJoystick1);
  JoyDown = AddSwitch("JoyDown", "P1 Joystick Down", kJoystick1);
  JoyLeft = AddSwitch("JoyLeft", "P1 Joystick Left", kJoystick1);
  JoyRight = AddSwitch("JoyRight", "P1 Joystick Right", kJoystick1);
  JoyUp2 = AddSwitch("JoyUp2", "P2 Joystick Up", kJoystick2);
  JoyDown2 = AddSwitch("JoyDown2", "P2 Joystick Down", kJoystick2);
  JoyLeft2 = AddSwitch("JoyLeft2", "P2 Joystick Left", kJoystick2);
  JoyRight2 = AddSwitch("JoyRight2", "P2 Joystick Right", kJoystick2);

  Punch = AddSwitch("Punch", "P1 Punch", kFighting);
  Kick = AddSwitch("Kick", "P1 Kick", kFighting);
  Guard = AddSwitch("Guard", "P1 Guard", kFighting);
  Escape = AddSwitch("Escape", "P1 Escape", kFighting);
  Punch2 = AddSwitch("Punch2", "P2 Punch", kFighting);
  Kick2 = AddSwitch("Kick2", "P2 Kick", kFighting);
  Guard2 = AddSwitch("Guard2", "P2 Guard", kFighting);
  Escape2 = AddSwitch("Escape2", "P2 Escape", kFighting);

  Shift = AddSwitch("Shift", "Shift", kSpikeout);
  Beat = AddSwitch("Beat", "Beat", kSpikeout);
  Charge = AddSwitch("Charge", "Charge", kSpikeout);
  Jump = AddSwitch("Jump", "Jump", kSpikeout);

  ShortPass = AddSwitch("ShortPass", "P1 Short Pass", kSoccer);
  LongPass = AddSwitch("LongPass", "P1 Long Pass", kSoccer);
  Shoot = AddSwitch("Shoot", "P1 Shoot", kSoccer);
  ShortPass2 = AddSwitch("ShortPass2", "P2 Short Pass", kSoccer);
  LongPass2 = AddSwitch("LongPass2", "P2 Long Pass", kSoccer);
  Shoot2 = AddSwitch("Shoot2", "P2 Shoot", kSoccer);

  auto steerLeft = AddAnalog("SteeringLeft", "Steer Left", kVehicle);
  auto steerRight = AddAnalog("SteeringRight", "Steer Right", kVehicle);
  Steering = AddAxis("Steering", "Full Steering", kVehicle, steerLeft, steerRight, 0, 128, 255);
  Accelerator = AddAnalog("Accelerator", "Accelerator Pedal", kVehicle);
  Brake = AddAnalog("Brake", "Brake Pedal/Front Brake", kVehicle);
  auto shiftUp = AddSwitch("GearShiftUp", "Shift Up", kVehicle);
  auto shiftDown = AddSwitch("GearShiftDown", "Shift Down", kVehicle);
  GearShiftUp = shiftUp;
  GearShiftDown = shiftDown;

  auto shift1 = AddSwitch("GearShift1", "Shift 1", kShift4);
  auto shift2 = AddSwitch("GearShift2", "Shift 2", kShift4);
  auto shift3 = AddSwitch("GearShift3", "Shift 3", kShift4);
  auto shift4 = AddSwitch("GearShift4", "Shift 4", kShift4);
  auto shiftN = AddSwitch("GearShiftN", "Shift Neutral", kShift4);
  GearShift = std::make_shared<CGearShift4Input>("GearShift", "Gear Shift", kShift4, shift1, shift2, shift3, shift4,
                                                 shiftN, shiftUp, shiftDown);
  inputs.push_back(GearShift);

  VR[0] = AddSwitch("VR1", "VR1", kVR4);
  VR[1] = AddSwitch("VR2", "VR2", kVR4);
  VR[2] = AddSwitch("VR3", "VR3", kVR4);
  VR[3] = AddSwitch("VR4", "VR4", kVR4);
  VRNext = AddSwitch("VRNext", "Next View", kVR4);
  ViewChange = AddSwitch("ViewChange", "View Change", kViewChange);
  HandBrake = AddSwitch("HandBrake", "Hand Brake", kHandbrake);
  RearBrake = AddAnalog("RearBrake", "Rear Brake", kHarley);
  MusicSelect = AddSwitch("MusicSelect", "Music Selection", kHarley);

  TwinJoyTurnLeft = AddSwitch("TwinJoyTurnLeft", "Macro Turn Left", kTwinJoysticks);
  TwinJoyTurnRight = AddSwitch("TwinJoyTurnRight", "Macro Turn Right", kTwinJoysticks);
  TwinJoyForward = AddSwitch("TwinJoyForward", "Macro Forward", kTwinJoysticks);
  TwinJoyReverse = AddSwitch("TwinJoyReverse", "Macro Reverse", kTwinJoysticks);
  TwinJoyStrafeLeft = AddSwitch("TwinJoyStrafeLeft", "Macro Strafe Left", kTwinJoysticks);
  TwinJoyStrafeRight = AddSwitch("TwinJoyStrafeRight", "Macro Strafe Right", kTwinJoysticks);
  TwinJoyJump = AddSwitch("TwinJoyJump", "Macro Jump", kTwinJoysticks);
  TwinJoyCrouch = AddSwitch("TwinJoyCrouch", "Macro Crouch", kTwinJoysticks);
  TwinJoyLeft1 = AddSwitch("TwinJoyLeft1", "Left Joystick Left", kTwinJoysticks);
  TwinJoyLeft2 = AddSwitch("TwinJoyLeft2", "Right Joystick Left", kTwinJoysticks);
  TwinJoyRight1 = AddSwitch("TwinJoyRight1", "Left Joystick Right", kTwinJoysticks);
  TwinJoyRight2 = AddSwitch("TwinJoyRight2", "Right Joystick Right", kTwinJoysticks);
  TwinJoyUp1 = AddSwitch("TwinJoyUp1", "Left Joystick Up", kTwinJoysticks);
  TwinJoyUp2 = AddSwitch("TwinJoyUp2", "Right Joystick Up", kTwinJoysticks);
  TwinJoyDown1 = AddSwitch("TwinJoyDown1", "Left Joystick Down", kTwinJoysticks);
  TwinJoyDown2 = AddSwitch("TwinJoyDown2", "Right Joystick Down", kTwinJoysticks);
  TwinJoyShot1 = AddSwitch("TwinJoyShot1", "Left Shot Trigger", kTwinJoysticks);
  TwinJoyShot2 = AddSwitch("TwinJoyShot2", "Right Shot Trigger", kTwinJoysticks);
  TwinJoyTurbo1 = AddSwitch("TwinJoyTurbo1", "Left Turbo", kTwinJoysticks);
  TwinJoyTurbo2 = AddSwitch("TwinJoyTurbo2", "Right Turbo", kTwinJoysticks);

  auto ajLeft = AddAnalog("AnalogJoyLeft", "Analog Left", kAnalogJoystick);
  auto ajRight = AddAnalog("AnalogJoyRight", "Analog Right", kAnalogJoystick);
  auto ajUp = AddAnalog("AnalogJoyUp", "Analog Up", kAnalogJoystick);
  auto ajDown = AddAnalog("AnalogJoyDown", "Analog Down", kAnalogJoystick);
  AnalogJoyX = AddAxis("AnalogJoyX", "Analog X-Axis", kAnalogJoystick, ajLeft, ajRight, 0, 128, 255);
  AnalogJoyY = AddAxis("AnalogJoyY", "Analog Y-Axis", kAnalogJoystick, ajUp, ajDown, 0, 128, 255);
  AnalogJoyTrigger = AddSwitch("AnalogJoyTrigger", "Trigger Button 1", kAnalogJoystick);
  AnalogJoyTrigger2 = AddSwitch("AnalogJoyTrigger2", "Trigger Button 2", kAnalogJoystick);
  AnalogJoyEvent = AddSwitch("AnalogJoyEvent", "Event Button 1", kAnalogJoystick);
  AnalogJoyEvent2 = AddSwitch("AnalogJoyEvent2", "Event Button 2", kAnalogJoystick);

  auto gunLeft = AddAnalog("GunLeft", "P1 Gun Left", kGun1);
  auto gunRight = AddAnalog("GunRight", "P1 Gun Right", kGun1);
  auto gunUp = AddAnalog("GunUp", "P1 Gun Up", kGun1);
  auto gunDown = AddAnalog("GunDown", "P1 Gun Down", kGun1);
  GunX = AddAxis("GunX", "P1 Gun X-Axis", kGun1, gunLeft, gunRight, 150, 400, 651);
  GunY = AddAxis("GunY", "P1 Gun Y-Axis", kGun1, gunUp, gunDown, 80, 272, 465);
  auto trigger = AddSwitch("Trigger", "P1 Trigger", kGun1);
  auto offscreen = AddSwitch("Offscreen", "P1 Point Off-screen", kGun1);
  AutoTrigger = std::make_shared<CTriggerInput>("AutoTrigger", "P1 Auto Trigger", kGun1, trigger, offscreen, 0, 1);
  inputs.push_back(AutoTrigger);

  auto gunLeft2 = AddAnalog("GunLeft2", "P2 Gun Left", kGun2);
  auto gunRight2 = AddAnalog("GunRight2", "P2 Gun Right", kGun2);
  auto gunUp2 = AddAnalog("GunUp2", "P2 Gun Up", kGun2);
  auto gunDown2 = AddAnalog("GunDown2", "P2 Gun Down", kGun2);
  GunX2 = AddAxis("GunX2", "P2 Gun X-Axis", kGun2, gunLeft2, gunRight2, 150, 400, 651);
  GunY2 = AddAxis("GunY2", "P2 Gun Y-Axis", kGun2, gunUp2, gunDown2, 80, 272, 465);
  auto trigger2 = AddSwitch("Trigger2", "P2 Trigger", kGun2);
  auto offscreen2 = AddSwitch("Offscreen2", "P2 Point Off-screen", kGun2);
  AutoTrigger2 = std::make_shared<CTriggerInput>("AutoTrigger2", "P2 Auto Trigger", kGun2, trigger2, offscreen2, 0, 1);
  inputs.push_back(AutoTrigger2);

  auto agLeft = AddAnalog("AnalogGunLeft", "P1 Analog Gun Left", kAnalogGun1);
  auto agRight = AddAnalog("AnalogGunRight", "P1 Analog Gun Right", kAnalogGun1);
  auto agUp = AddAnalog("AnalogGunUp", "P1 Analog Gun Up", kAnalogGun1);
  auto agDown = AddAnalog("AnalogGunDown", "P1 Analog Gun Down", kAnalogGun1);
  AnalogGunX = AddAxis("AnalogGunX", "P1 Analog Gun X-Axis", kAnalogGun1, agLeft, agRight, 0, 128, 255);
  AnalogGunY = AddAxis("AnalogGunY", "P1 Analog Gun Y-Axis", kAnalogGun1, agUp, agDown, 255, 128, 0);
  AnalogTriggerLeft = AddSwitch("AnalogTriggerLeft", "P1 Analog Gun Left Trigger", kAnalogGun1);
  AnalogTriggerRight = AddSwitch("AnalogTriggerRight", "P1 Analog Gun Right Trigger", kAnalogGun1);

  auto agLeft2 = AddAnalog("AnalogGunLeft2", "P2 Analog Gun Left", kAnalogGun2);
  auto agRight2 = AddAnalog("AnalogGunRight2", "P2 Analog Gun Right", kAnalogGun2);
  auto agUp2 = AddAnalog("AnalogGunUp2", "P2 Analog Gun Up", kAnalogGun2);
  auto agDown2 = AddAnalog("AnalogGunDown2", "P2 Analog Gun Down", kAnalogGun2);
  AnalogGunX2 = AddAxis("AnalogGunX2", "P2 Analog Gun X-Axis", kAnalogGun2, agLeft2, agRight2, 0, 128, 255);
  AnalogGunY2 = AddAxis("AnalogGunY2", "P2 Analog Gun Y-Axis", kAnalogGun2, agUp2, agDown2, 255, 128, 0);
  AnalogTriggerLeft2 = AddSwitch("AnalogTriggerLeft2", "P2 Analog Gun Left Trigger", kAnalogGun2);
  AnalogTriggerRight2 = AddSwitch("AnalogTriggerRight2", "P2 Analog Gun Right Trigger", kAnalogGun2);

  auto skiLeft = AddAnalog("SkiLeft", "Ski Champ Left", kSki);
  auto skiRight = AddAnalog("SkiRight", "Ski Champ Right", kSki);
  auto skiUp = AddAnalog("SkiUp", "Ski Champ Up", kSki);
  auto skiDown = AddAnalog("SkiDown", "Ski Champ Down", kSki);
  SkiX = AddAxis("SkiX", "Ski Champ X-Axis", kSki, skiLeft, skiRight, 255, 128, 0);
  SkiY = AddAxis("SkiY", "Ski Champ Y-Axis", kSki, skiUp, skiDown, 0, 128, 255);
  SkiPollLeft = AddSwitch("SkiPollLeft", "Ski Champ Poll Left", kSki);
  SkiPollRight = AddSwitch("SkiPollRight", "Ski Champ Poll Right", kSki);
  SkiSelect1 = AddSwitch("SkiSelect1", "Ski Champ Select 1", kSki);
  SkiSelect2 = AddSwitch("SkiSelect2", "Ski Champ Select 2", kSki);
  SkiSelect3 = AddSwitch("SkiSelect3", "Ski Champ Select 3", kSki);

  auto leverUp1 = AddAnalog("MagicalLeverUp1", "P1 Magical Lever Up", kMagtruck);
  auto leverDown1 = AddAnalog("MagicalLeverDown1", "P1 Magical Lever Down", kMagtruck);
  auto leverUp2 = AddAnalog("MagicalLeverUp2", "P2 Magical Lever Up", kMagtruck);
  auto leverDown2 = AddAnalog("MagicalLeverDown2", "P2 Magical Lever Down", kMagtruck);
  MagicalLever1 = AddAxis("MagicalLever1", "P1 Magical Lever", kMagtruck, leverUp1, leverDown1, 255, 128, 0);
  MagicalLever2 = AddAxis("MagicalLever2", "P2 Magical Lever", kMagtruck, leverUp2, leverDown2, 255, 128, 0);
  MagicalPedal1 = AddSwitch("MagicalPedal1", "P1 Magical Pedal", kMagtruck);
  MagicalPedal2 = AddSwitch("MagicalPedal2", "P2 Magical Pedal", kMagtruck);

  auto rodLeft = AddAnalog("FishingRodLeft", "Rod Left", kFishing);
  auto rodRight = AddAnalog("FishingRodRight", "Rod Right", kFishing);
  auto rodUp = AddAnalog("FishingRodUp", "Rod Up", kFishing);
  auto rodDown = AddAnalog("FishingRodDown", "Rod Down", kFishing);
  auto stickLeft = AddAnalog("FishingStickLeft", "Stick Left", kFishing);
  auto stickRight = AddAnalog("FishingStickRight", "Stick Right", kFishing);
  auto stickUp = AddAnalog("FishingStickUp", "Stick Up", kFishing);
  auto stickDown = AddAnalog("FishingStickDown", "Stick Down", kFishing);
  FishingRodX = AddAxis("FishingRodX", "Rod X-Axis", kFishing, rodLeft, rodRight, 0, 128, 255);
  FishingRodY = AddAxis("FishingRodY", "Rod Y-Axis", kFishing, rodUp, rodDown, 0, 128, 255);
  FishingReel = AddAnalog("FishingReel", "Reel Speed", kFishing);
  FishingStickX = AddAxis("FishingStickX", "Stick X-Axis", kFishing, stickLeft, stickRight, 0, 128, 255);
  FishingStickY = AddAxis("FishingStickY", "Stick Y-Axis", kFishing, stickUp, stickDown, 0, 128, 255);
  FishingCast = AddSwitch("FishingCast", "Cast", kFishing);
  FishingSelect = AddSwitch("FishingSelect", "Select", kFishing);
  FishingTension = AddAnalog("FishingTension", "Tension", kFishing);
}

bool CInputs::IsViewActive(unsigned n) const
{
  if (n > 3)
    return false;
  if (VR[n] && VR[n]->value != 0)
    return true;
  return vrCycle && vrCountdown > 0 && int32_t(n) == vrView;
}

CInput* CInputs::Find(std::string_view id) const
{
  for (const auto& input : inputs)
  {
    if (id == input->id)
      return input.get();
  }
  return nullptr;
}
