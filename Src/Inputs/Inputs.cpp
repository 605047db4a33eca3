/*
 * Builds and runs the catalogue of named inputs: the user interface controls and every game
 * control. Each is added to one list in a fixed order, and many are also held in named members,
 * with compound inputs built from switch and analog inputs created just before them. The list gets
 * the shared input system only when Initialize succeeds, and the destructor takes it away again.
 * Mappings and input system settings are read from and written to a config node. Each frame, Poll
 * pumps the system, rebinds everything when devices change, polls the inputs whose group flags
 * match the running game and then runs a VR view cycle; the repoll methods re-read game or gun
 * inputs again later in the frame.
 */
#include "Inputs/Inputs.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/InputSystem.h"
#include "Inputs/MappingNames.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
  // Short local names for the game input group flags used by the catalogue.
  enum : uint32_t
  {
    kCommon = GAME_INPUT_COMMON,
    kVehicle = GAME_INPUT_VEHICLE,
    kJoystick1 = GAME_INPUT_JOYSTICK1,
    kJoystick2 = GAME_INPUT_JOYSTICK2,
    kFighting = GAME_INPUT_FIGHTING,
    kVR4 = GAME_INPUT_VR4,
    kViewChange = GAME_INPUT_VIEWCHANGE,
    kShift4 = GAME_INPUT_SHIFT4,
    kHandbrake = GAME_INPUT_HANDBRAKE,
    kHarley = GAME_INPUT_HARLEY,
    kGun1 = GAME_INPUT_GUN1,
    kGun2 = GAME_INPUT_GUN2,
    kAnalogJoystick = GAME_INPUT_ANALOG_JOYSTICK,
    kTwinJoysticks = GAME_INPUT_TWIN_JOYSTICKS,
    kSoccer = GAME_INPUT_SOCCER,
    kSpikeout = GAME_INPUT_SPIKEOUT,
    kAnalogGun1 = GAME_INPUT_ANALOG_GUN1,
    kAnalogGun2 = GAME_INPUT_ANALOG_GUN2,
    kSki = GAME_INPUT_SKI,
    kMagtruck = GAME_INPUT_MAGTRUCK,
    kFishing = GAME_INPUT_FISHING
  };

  // Any of these groups makes the repoll methods refresh the pointer.
  constexpr uint32_t kAnyGun = GAME_INPUT_GUN1 | GAME_INPUT_GUN2 | GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2;

  // With no game, every group counts.
  uint32_t GroupMask(const Game* game)
  {
    return game ? game->inputs : GAME_INPUT_ALL;
  }

  // A game with an empty name counts as every group.
  uint32_t MenuMask(const Game& game)
  {
    return game.name.empty() ? GAME_INPUT_ALL : game.inputs;
  }
}

CInputs::CInputs(std::shared_ptr<CInputSystem> system)
  : inputSystem(std::move(system))
{
  // The steering probe is on only when the variable is exactly "1"; unset or any other value
  // leaves it off.
  const char* probe = std::getenv("TSLR_STEER_PROBE");
  steerProbe = probe && std::strcmp(probe, "1") == 0;
  // UI inputs go in first, then the catalogue. This list order decides which input Find returns
  // first and the order PrintInputs shows them in.
  BuildUserInterfaceInputs();
  BuildCatalogue();
  // Light-gun axes report absolute pointer positions, the centre included.
  for (const auto& axis : { GunX, GunY, AnalogGunX, AnalogGunY, GunX2, GunY2, AnalogGunX2, AnalogGunY2 })
    axis->SetPointerMode(true);
}

CInputs::~CInputs()
{
  // Every input lets go of its sources while the input system still exists.
  for (const auto& input : inputs)
    input->SetInputSystem(nullptr);
}

// Each Add method appends the new input to the list, which shares ownership with the returned
// pointer.
std::shared_ptr<CSwitchInput> CInputs::AddSwitchInput(const char* id, const char* label, uint32_t group,
                                                      const char* defaultMapping, uint16_t offValue, uint16_t onValue)
{
  auto input = std::make_shared<CSwitchInput>(id, label, group, defaultMapping, offValue, onValue);
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CAnalogInput> CInputs::AddAnalogInput(const char* id, const char* label, uint32_t group,
                                                      const char* defaultMapping, uint16_t offValue, uint16_t maxValue)
{
  auto input = std::make_shared<CAnalogInput>(id, label, group, defaultMapping, offValue, maxValue);
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CAxisInput> CInputs::AddAxisInput(const char* id, const char* label, uint32_t group,
                                                  const char* defaultMapping, std::shared_ptr<CAnalogInput> negInput,
                                                  std::shared_ptr<CAnalogInput> posInput, uint16_t minValue,
                                                  uint16_t offValue, uint16_t maxValue)
{
  // The negative and positive analog inputs also stay in the list as inputs in their own right.
  auto input = std::make_shared<CAxisInput>(id, label, group, defaultMapping, std::move(negInput), std::move(posInput),
                                            minValue, offValue, maxValue);
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CGearShift4Input> CInputs::AddGearShift4Input(
  const char* id, const char* label, uint32_t group, std::shared_ptr<CSwitchInput> shift1,
  std::shared_ptr<CSwitchInput> shift2, std::shared_ptr<CSwitchInput> shift3, std::shared_ptr<CSwitchInput> shift4,
  std::shared_ptr<CSwitchInput> shiftN, std::shared_ptr<CSwitchInput> shiftUp, std::shared_ptr<CSwitchInput> shiftDown)
{
  // The up and down switches can also be held elsewhere, as BuildCatalogue does with its
  // standalone members.
  auto input = std::make_shared<CGearShift4Input>(id, label, group, std::move(shift1), std::move(shift2),
                                                  std::move(shift3), std::move(shift4), std::move(shiftN),
                                                  std::move(shiftUp), std::move(shiftDown));
  inputs.push_back(input);
  return input;
}

std::shared_ptr<CTriggerInput> CInputs::AddTriggerInput(const char* id, const char* label, uint32_t group,
                                                        std::shared_ptr<CSwitchInput> trigger,
                                                        std::shared_ptr<CSwitchInput> offscreen, uint16_t offValue,
                                                        uint16_t onValue)
{
  // The trigger and off-screen switches feed this input, with offValue and onValue as its output.
  auto input =
    std::make_shared<CTriggerInput>(id, label, group, std::move(trigger), std::move(offscreen), offValue, onValue);
  inputs.push_back(input);
  return input;
}

// UI inputs get group 0, so Poll reads them every frame, even with the overlay up, and
// ListedInputs never shows them.
void CInputs::BuildUserInterfaceInputs()
{
  auto ui = [this](const char* id, const char* label, const char* mapping) {
    return AddSwitchInput(id, label, 0, mapping, 0, 1);
  };
  UIExit = ui("UIExit", "Exit UI", "KEY_ESCAPE");
  UIReset = ui("UIReset", "Reset", "KEY_ALT+KEY_R");
  UIPause = ui("UIPause", "Pause", "KEY_ALT+KEY_P");
  UIFullScreen = ui("UIFullScreen", "Toggle Fullscreen", "KEY_ALT+KEY_RETURN");
  UISaveState = ui("UISaveState", "Save State", "KEY_F5");
  UIChangeSlot = ui("UIChangeSlot", "Change Save Slot", "KEY_F6");
  UILoadState = ui("UILoadState", "Load State", "KEY_F7");
  UIMusicVolUp = ui("UIMusicVolUp", "Increase Music Volume", "KEY_F10");
  UIMusicVolDown = ui("UIMusicVolDown", "Decrease Music Volume", "KEY_F9");
  UISoundVolUp = ui("UISoundVolUp", "Increase Sound Volume", "KEY_F12");
  UISoundVolDown = ui("UISoundVolDown", "Decrease Sound Volume", "KEY_F11");
  UIClearNVRAM = ui("UIClearNVRAM", "Clear NVRAM", "KEY_ALT+KEY_N");
  UISelectCrosshairs = ui("UISelectCrosshairs", "Select Crosshairs", "KEY_ALT+KEY_I");
  UIToggleFrameLimit = ui("UIToggleFrameLimit", "Toggle Frame Limiting", "KEY_ALT+KEY_T");
  UIDumpInputState = ui("UIDumpInputState", "Dump Input State", "KEY_ALT+KEY_U");
  UIDumpTimings = ui("UIDumpTimings", "Dump Frame Timings", "KEY_ALT+KEY_O");
  UIScreenShot = ui("UIScreenShot", "Screenshot", "KEY_ALT+KEY_S");
  UIToggleOverlay = ui("UIToggleOverlay", "Settings Overlay", "KEY_TAB");
  UIToggleStatsOsd = ui("UIToggleStatsOsd", "Statistics Overlay", "KEY_BACKQUOTE");
  UIToggleVrr = ui("UIToggleVrr", "VRR 1x / 2x", "KEY_F8");
  UIToggleHDTextures = ui("UIToggleHDTextures", "Toggle HD Textures", "KEY_F4");
  UIReloadHDTextures = ui("UIReloadHDTextures", "Reload HD Textures", "KEY_F3,KEY_SHIFT+KEY_F4");
}

void CInputs::BuildCatalogue()
{
  // Catalogue inputs start unmapped as "NONE". Switches run from 0 to 1 and analogs from 0 to 255.
  auto Switch = [this](const char* id, const char* label, uint32_t group) {
    return AddSwitchInput(id, label, group, "NONE", 0, 1);
  };
  auto Analog = [this](const char* id, const char* label, uint32_t group) {
    return AddAnalogInput(id, label, group, "NONE", 0, 255);
  };
  auto Axis = [this](const char* id, const char* label, uint32_t group, std::shared_ptr<CAnalogInput> neg,
                     std::shared_ptr<CAnalogInput> pos, uint16_t minValue, uint16_t offValue, uint16_t maxValue) {
    return AddAxisInput(id, label, group, "NONE", std::move(neg), std::move(pos), minValue, offValue, maxValue);
  };
  Start1 = Switch("Start1", "P1 Start", kCommon);
  Start2 = Switch("Start2", "P2 Start", kCommon);
  Coin1 = Switch("Coin1", "P1 Coin", kCommon);
  Coin2 = Switch("Coin2", "P2 Coin", kCommon);
  ServiceA = Switch("ServiceA", "Service A", kCommon);
  ServiceB = Switch("ServiceB", "Service B", kCommon);
  TestA = Switch("TestA", "Test A", kCommon);
  TestB = Switch("TestB", "Test B", kCommon);

  JoyUp = Switch("JoyUp", "P1 Joystick Up", kJoystick1);
  JoyDown = Switch("JoyDown", "P1 Joystick Down", kJoystick1);
  JoyLeft = Switch("JoyLeft", "P1 Joystick Left", kJoystick1);
  JoyRight = Switch("JoyRight", "P1 Joystick Right", kJoystick1);
  JoyUp2 = Switch("JoyUp2", "P2 Joystick Up", kJoystick2);
  JoyDown2 = Switch("JoyDown2", "P2 Joystick Down", kJoystick2);
  JoyLeft2 = Switch("JoyLeft2", "P2 Joystick Left", kJoystick2);
  JoyRight2 = Switch("JoyRight2", "P2 Joystick Right", kJoystick2);

  Punch = Switch("Punch", "P1 Punch", kFighting);
  Kick = Switch("Kick", "P1 Kick", kFighting);
  Guard = Switch("Guard", "P1 Guard", kFighting);
  Escape = Switch("Escape", "P1 Escape", kFighting);
  Punch2 = Switch("Punch2", "P2 Punch", kFighting);
  Kick2 = Switch("Kick2", "P2 Kick", kFighting);
  Guard2 = Switch("Guard2", "P2 Guard", kFighting);
  Escape2 = Switch("Escape2", "P2 Escape", kFighting);

  Shift = Switch("Shift", "Shift", kSpikeout);
  Beat = Switch("Beat", "Beat", kSpikeout);
  Charge = Switch("Charge", "Charge", kSpikeout);
  Jump = Switch("Jump", "Jump", kSpikeout);

  ShortPass = Switch("ShortPass", "P1 Short Pass", kSoccer);
  LongPass = Switch("LongPass", "P1 Long Pass", kSoccer);
  Shoot = Switch("Shoot", "P1 Shoot", kSoccer);
  ShortPass2 = Switch("ShortPass2", "P2 Short Pass", kSoccer);
  LongPass2 = Switch("LongPass2", "P2 Long Pass", kSoccer);
  Shoot2 = Switch("Shoot2", "P2 Shoot", kSoccer);

  auto steerLeft = Analog("SteeringLeft", "Steer Left", kVehicle);
  auto steerRight = Analog("SteeringRight", "Steer Right", kVehicle);
  // Steering joins the left and right analogs on one axis with minimum 0, rest 128 and maximum
  // 255.
  Steering = Axis("Steering", "Full Steering", kVehicle, steerLeft, steerRight, 0, 128, 255);
  Accelerator = Analog("Accelerator", "Accelerator Pedal", kVehicle);
  Brake = Analog("Brake", "Brake Pedal/Front Brake", kVehicle);
  auto shiftUp = Switch("GearShiftUp", "Shift Up", kVehicle);
  auto shiftDown = Switch("GearShiftDown", "Shift Down", kVehicle);
  // The same up and down switches serve both as standalone members and as part of GearShift.
  GearShiftUp = shiftUp;
  GearShiftDown = shiftDown;

  auto shift1 = Switch("GearShift1", "Shift 1", kShift4);
  auto shift2 = Switch("GearShift2", "Shift 2", kShift4);
  auto shift3 = Switch("GearShift3", "Shift 3", kShift4);
  auto shift4 = Switch("GearShift4", "Shift 4", kShift4);
  auto shiftN = Switch("GearShiftN", "Shift Neutral", kShift4);
  // GearShift reads the four gear switches, neutral, and the shared up and down switches.
  GearShift = AddGearShift4Input("GearShift", "Gear Shift", kShift4, shift1, shift2, shift3, shift4, shiftN, shiftUp,
                                 shiftDown);

  VR[0] = Switch("VR1", "VR1", kVR4);
  VR[1] = Switch("VR2", "VR2", kVR4);
  VR[2] = Switch("VR3", "VR3", kVR4);
  VR[3] = Switch("VR4", "VR4", kVR4);
  VRNext = Switch("VRNext", "Next View", kVR4);
  ViewChange = Switch("ViewChange", "View Change", kViewChange);
  HandBrake = Switch("HandBrake", "Hand Brake", kHandbrake);
  RearBrake = Analog("RearBrake", "Rear Brake", kHarley);
  MusicSelect = Switch("MusicSelect", "Music Selection", kHarley);

  TwinJoyTurnLeft = Switch("TwinJoyTurnLeft", "Macro Turn Left", kTwinJoysticks);
  TwinJoyTurnRight = Switch("TwinJoyTurnRight", "Macro Turn Right", kTwinJoysticks);
  TwinJoyForward = Switch("TwinJoyForward", "Macro Forward", kTwinJoysticks);
  TwinJoyReverse = Switch("TwinJoyReverse", "Macro Reverse", kTwinJoysticks);
  TwinJoyStrafeLeft = Switch("TwinJoyStrafeLeft", "Macro Strafe Left", kTwinJoysticks);
  TwinJoyStrafeRight = Switch("TwinJoyStrafeRight", "Macro Strafe Right", kTwinJoysticks);
  TwinJoyJump = Switch("TwinJoyJump", "Macro Jump", kTwinJoysticks);
  TwinJoyCrouch = Switch("TwinJoyCrouch", "Macro Crouch", kTwinJoysticks);
  TwinJoyLeft1 = Switch("TwinJoyLeft1", "Left Joystick Left", kTwinJoysticks);
  TwinJoyLeft2 = Switch("TwinJoyLeft2", "Right Joystick Left", kTwinJoysticks);
  TwinJoyRight1 = Switch("TwinJoyRight1", "Left Joystick Right", kTwinJoysticks);
  TwinJoyRight2 = Switch("TwinJoyRight2", "Right Joystick Right", kTwinJoysticks);
  TwinJoyUp1 = Switch("TwinJoyUp1", "Left Joystick Up", kTwinJoysticks);
  TwinJoyUp2 = Switch("TwinJoyUp2", "Right Joystick Up", kTwinJoysticks);
  TwinJoyDown1 = Switch("TwinJoyDown1", "Left Joystick Down", kTwinJoysticks);
  TwinJoyDown2 = Switch("TwinJoyDown2", "Right Joystick Down", kTwinJoysticks);
  TwinJoyShot1 = Switch("TwinJoyShot1", "Left Shot Trigger", kTwinJoysticks);
  TwinJoyShot2 = Switch("TwinJoyShot2", "Right Shot Trigger", kTwinJoysticks);
  TwinJoyTurbo1 = Switch("TwinJoyTurbo1", "Left Turbo", kTwinJoysticks);
  TwinJoyTurbo2 = Switch("TwinJoyTurbo2", "Right Turbo", kTwinJoysticks);

  auto ajLeft = Analog("AnalogJoyLeft", "Analog Left", kAnalogJoystick);
  auto ajRight = Analog("AnalogJoyRight", "Analog Right", kAnalogJoystick);
  auto ajUp = Analog("AnalogJoyUp", "Analog Up", kAnalogJoystick);
  auto ajDown = Analog("AnalogJoyDown", "Analog Down", kAnalogJoystick);
  AnalogJoyX = Axis("AnalogJoyX", "Analog X-Axis", kAnalogJoystick, ajLeft, ajRight, 0, 128, 255);
  AnalogJoyY = Axis("AnalogJoyY", "Analog Y-Axis", kAnalogJoystick, ajUp, ajDown, 0, 128, 255);
  AnalogJoyTrigger = Switch("AnalogJoyTrigger", "Trigger Button 1", kAnalogJoystick);
  AnalogJoyTrigger2 = Switch("AnalogJoyTrigger2", "Trigger Button 2", kAnalogJoystick);
  AnalogJoyEvent = Switch("AnalogJoyEvent", "Event Button 1", kAnalogJoystick);
  AnalogJoyEvent2 = Switch("AnalogJoyEvent2", "Event Button 2", kAnalogJoystick);

  auto gunLeft = Analog("GunLeft", "P1 Gun Left", kGun1);
  auto gunRight = Analog("GunRight", "P1 Gun Right", kGun1);
  auto gunUp = Analog("GunUp", "P1 Gun Up", kGun1);
  auto gunDown = Analog("GunDown", "P1 Gun Down", kGun1);
  GunX = Axis("GunX", "P1 Gun X-Axis", kGun1, gunLeft, gunRight, 150, 400, 651);
  GunY = Axis("GunY", "P1 Gun Y-Axis", kGun1, gunUp, gunDown, 80, 272, 465);
  auto trigger = Switch("Trigger", "P1 Trigger", kGun1);
  auto offscreen = Switch("Offscreen", "P1 Point Off-screen", kGun1);
  // AutoTrigger combines the trigger and off-screen switches, with off 0 and on 1.
  AutoTrigger = AddTriggerInput("AutoTrigger", "P1 Auto Trigger", kGun1, trigger, offscreen, 0, 1);

  auto gunLeft2 = Analog("GunLeft2", "P2 Gun Left", kGun2);
  auto gunRight2 = Analog("GunRight2", "P2 Gun Right", kGun2);
  auto gunUp2 = Analog("GunUp2", "P2 Gun Up", kGun2);
  auto gunDown2 = Analog("GunDown2", "P2 Gun Down", kGun2);
  GunX2 = Axis("GunX2", "P2 Gun X-Axis", kGun2, gunLeft2, gunRight2, 150, 400, 651);
  GunY2 = Axis("GunY2", "P2 Gun Y-Axis", kGun2, gunUp2, gunDown2, 80, 272, 465);
  auto trigger2 = Switch("Trigger2", "P2 Trigger", kGun2);
  auto offscreen2 = Switch("Offscreen2", "P2 Point Off-screen", kGun2);
  AutoTrigger2 = AddTriggerInput("AutoTrigger2", "P2 Auto Trigger", kGun2, trigger2, offscreen2, 0, 1);

  auto agLeft = Analog("AnalogGunLeft", "P1 Analog Gun Left", kAnalogGun1);
  auto agRight = Analog("AnalogGunRight", "P1 Analog Gun Right", kAnalogGun1);
  auto agUp = Analog("AnalogGunUp", "P1 Analog Gun Up", kAnalogGun1);
  auto agDown = Analog("AnalogGunDown", "P1 Analog Gun Down", kAnalogGun1);
  AnalogGunX = Axis("AnalogGunX", "P1 Analog Gun X-Axis", kAnalogGun1, agLeft, agRight, 0, 128, 255);
  // The Y axis runs from 255 down to 0, reversed from X.
  AnalogGunY = Axis("AnalogGunY", "P1 Analog Gun Y-Axis", kAnalogGun1, agUp, agDown, 255, 128, 0);
  AnalogTriggerLeft = Switch("AnalogTriggerLeft", "P1 Analog Gun Left Trigger", kAnalogGun1);
  AnalogTriggerRight = Switch("AnalogTriggerRight", "P1 Analog Gun Right Trigger", kAnalogGun1);

  auto agLeft2 = Analog("AnalogGunLeft2", "P2 Analog Gun Left", kAnalogGun2);
  auto agRight2 = Analog("AnalogGunRight2", "P2 Analog Gun Right", kAnalogGun2);
  auto agUp2 = Analog("AnalogGunUp2", "P2 Analog Gun Up", kAnalogGun2);
  auto agDown2 = Analog("AnalogGunDown2", "P2 Analog Gun Down", kAnalogGun2);
  AnalogGunX2 = Axis("AnalogGunX2", "P2 Analog Gun X-Axis", kAnalogGun2, agLeft2, agRight2, 0, 128, 255);
  AnalogGunY2 = Axis("AnalogGunY2", "P2 Analog Gun Y-Axis", kAnalogGun2, agUp2, agDown2, 255, 128, 0);
  AnalogTriggerLeft2 = Switch("AnalogTriggerLeft2", "P2 Analog Gun Left Trigger", kAnalogGun2);
  AnalogTriggerRight2 = Switch("AnalogTriggerRight2", "P2 Analog Gun Right Trigger", kAnalogGun2);

  auto skiLeft = Analog("SkiLeft", "Ski Champ Left", kSki);
  auto skiRight = Analog("SkiRight", "Ski Champ Right", kSki);
  auto skiUp = Analog("SkiUp", "Ski Champ Up", kSki);
  auto skiDown = Analog("SkiDown", "Ski Champ Down", kSki);
  // SkiX runs reversed and SkiY runs forward.
  SkiX = Axis("SkiX", "Ski Champ X-Axis", kSki, skiLeft, skiRight, 255, 128, 0);
  SkiY = Axis("SkiY", "Ski Champ Y-Axis", kSki, skiUp, skiDown, 0, 128, 255);
  SkiPollLeft = Switch("SkiPollLeft", "Ski Champ Poll Left", kSki);
  SkiPollRight = Switch("SkiPollRight", "Ski Champ Poll Right", kSki);
  SkiSelect1 = Switch("SkiSelect1", "Ski Champ Select 1", kSki);
  SkiSelect2 = Switch("SkiSelect2", "Ski Champ Select 2", kSki);
  SkiSelect3 = Switch("SkiSelect3", "Ski Champ Select 3", kSki);

  auto leverUp1 = Analog("MagicalLeverUp1", "P1 Magical Lever Up", kMagtruck);
  auto leverDown1 = Analog("MagicalLeverDown1", "P1 Magical Lever Down", kMagtruck);
  auto leverUp2 = Analog("MagicalLeverUp2", "P2 Magical Lever Up", kMagtruck);
  auto leverDown2 = Analog("MagicalLeverDown2", "P2 Magical Lever Down", kMagtruck);
  // Both levers run reversed, from 255 down to 0.
  MagicalLever1 = Axis("MagicalLever1", "P1 Magical Lever", kMagtruck, leverUp1, leverDown1, 255, 128, 0);
  MagicalLever2 = Axis("MagicalLever2", "P2 Magical Lever", kMagtruck, leverUp2, leverDown2, 255, 128, 0);
  MagicalPedal1 = Switch("MagicalPedal1", "P1 Magical Pedal", kMagtruck);
  MagicalPedal2 = Switch("MagicalPedal2", "P2 Magical Pedal", kMagtruck);

  auto rodLeft = Analog("FishingRodLeft", "Rod Left", kFishing);
  auto rodRight = Analog("FishingRodRight", "Rod Right", kFishing);
  auto rodUp = Analog("FishingRodUp", "Rod Up", kFishing);
  auto rodDown = Analog("FishingRodDown", "Rod Down", kFishing);
  auto stickLeft = Analog("FishingStickLeft", "Stick Left", kFishing);
  auto stickRight = Analog("FishingStickRight", "Stick Right", kFishing);
  auto stickUp = Analog("FishingStickUp", "Stick Up", kFishing);
  auto stickDown = Analog("FishingStickDown", "Stick Down", kFishing);
  FishingRodX = Axis("FishingRodX", "Rod X-Axis", kFishing, rodLeft, rodRight, 0, 128, 255);
  FishingRodY = Axis("FishingRodY", "Rod Y-Axis", kFishing, rodUp, rodDown, 0, 128, 255);
  FishingReel = Analog("FishingReel", "Reel Speed", kFishing);
  FishingStickX = Axis("FishingStickX", "Stick X-Axis", kFishing, stickLeft, stickRight, 0, 128, 255);
  FishingStickY = Axis("FishingStickY", "Stick Y-Axis", kFishing, stickUp, stickDown, 0, 128, 255);
  FishingCast = Switch("FishingCast", "Cast", kFishing);
  FishingSelect = Switch("FishingSelect", "Select", kFishing);
  FishingTension = Analog("FishingTension", "Tension", kFishing);
}


// A system that fails to initialize leaves every input without one.
bool CInputs::Initialize()
{
  if (!inputSystem || !inputSystem->Initialize())
    return false;
  for (const auto& input : inputs)
    input->SetInputSystem(inputSystem);
  return true;
}

void CInputs::LoadFromConfig(const Util::Config::Node& node)
{
  if (inputSystem)
    inputSystem->LoadSettings(node);
  const Util::Config::Node* cycle = node.Find("VRCycle");
  // A missing VRCycle node means cycling is off.
  vrCycle = cycle ? cycle->ReadAsOr<bool>(false) : false;
  const Util::Config::Node* view = node.Find("VRDefaultView");
  const int defaultView = view ? view->ReadAsOr<int>(2) : 2;
  // Views outside 0 to 3 fall back to 2, so 5 becomes 2.
  vrView = defaultView >= 0 && defaultView <= 3 ? defaultView : 2;
  // Loading restarts the view countdown.
  vrCountdown = 0;
  const Util::Config::Node* smoothing = node.Find("GamepadSteeringSmoothing");
  // Missing steering nodes fall back to 3 and 66.
  SetSteeringSmoothing(smoothing ? smoothing->ReadAsOr<int>(3) : 3);
  const Util::Config::Node* sensitivity = node.Find("GamepadSteeringSensitivity");
  SetSteeringSensitivity(sensitivity ? sensitivity->ReadAsOr<int>(66) : 66);
  // Inputs read their own mappings only after the input system settings are loaded.
  for (const auto& input : inputs)
    input->ReadFromConfig(node);
}

void CInputs::StoreToConfig(Util::Config::Node& node)
{
  if (inputSystem)
    inputSystem->StoreSettings(node);
  for (const auto& input : inputs)
    input->WriteToConfig(node);
}

void CInputs::RebindAll()
{
  for (const auto& input : inputs)
    input->Rebind();
}

// Display geometry is set before the system is polled, so mouse axes scale against the current
// window.
bool CInputs::Poll(const Game* game, int dispX, int dispY, unsigned dispW, unsigned dispH)
{
  if (inputSystem)
  {
    inputSystem->SetDisplayGeom(dispX, dispY, dispW, dispH);
    if (!inputSystem->Poll())
      return false;
    // Both calls run every frame before they are combined, so the joystick count is updated even
    // when DevicesChanged already reports a change.
    const bool devicesChanged = inputSystem->DevicesChanged();
    const bool joysticksChanged = inputSystem->UpdateJoystickCount();
    if (devicesChanged || joysticksChanged)
      RebindAll();
  }
  const uint32_t mask = GroupMask(game);
  for (const auto& input : inputs)
  {
    // UI inputs are always polled. Game inputs are polled only with the overlay closed and only
    // when their group matches the game.
    if (input->gameFlags == 0 || (!overlayActive && (input->gameFlags & mask) != 0))
      input->Poll();
  }
  // The cycle sees the VR switches as they were polled this frame.
  RunViewCycle(mask);
  return true;
}

void CInputs::RepollGameInputs(const Game* game)
{
  // With the overlay active, nothing is re-read.
  if (overlayActive)
    return;
  const uint32_t mask = GroupMask(game);
  if (inputSystem)
  {
    // Mice are refreshed before any input is polled again.
    inputSystem->RefreshMice();
    // Guns read the pointer late, as between frames: the mice alone would take them back
    // to where the pointer was at the last event pump.
    if (mask & kAnyGun)
      inputSystem->RefreshPointer();
  }
  for (const auto& input : inputs)
  {
    // Group 0 never matches the mask, so only game inputs are re-read here.
    if ((input->gameFlags & mask) != 0)
      input->Poll();
  }
  // Vehicle games get gamepad steering applied after their inputs are read.
  if (game && (game->inputs & GAME_INPUT_VEHICLE))
    ApplyGamepadSteering();
}

void CInputs::RepollGunInputs(const Game* game)
{
  // Runs only for gun games with the overlay closed.
  if (!game || (game->inputs & kAnyGun) == 0 || overlayActive)
    return;
  if (inputSystem)
    inputSystem->RefreshPointer();
  for (const auto& axis : { GunX, GunY, AnalogGunX, AnalogGunY, GunX2, GunY2, AnalogGunX2, AnalogGunY2 })
  {
    // Null gun axis members are skipped.
    if (axis)
      axis->Poll();
  }
}

std::vector<std::shared_ptr<CInput>> CInputs::ListedInputs(uint32_t mask) const
{
  std::vector<std::shared_ptr<CInput>> listed;
  for (const auto& input : inputs)
  {
    // UI inputs of group 0 and virtual inputs are left out.
    if (input->gameFlags != 0 && !input->IsVirtual() && (input->gameFlags & mask) != 0)
      listed.push_back(input);
  }
  return listed;
}

std::vector<std::shared_ptr<CInput>> CInputs::GetGameInputs(const Game& game) const
{
  return ListedInputs(MenuMask(game));
}

void CInputs::PrintInputs(const Game* game) const
{
  if (game)
    PrintHeading("Input Assignments for %s", game->title.c_str());
  else
    PrintHeading("Input Assignments");
  // A group heading prints whenever the group name changes, compared without case. Inputs of one
  // group therefore share one heading only while they sit together in the list.
  const char* lastGroup = "";
  for (const auto& input : ListedInputs(GroupMask(game)))
  {
    const char* group = input->GetInputGroup();
    if (!EqualsNoCase(group, lastGroup))
      printf("%s:\n", group);
    lastGroup = group;
    // Each line shows the input's label and its current mapping.
    printf(" %s = %s\n", input->label, input->mapping);
  }
  puts("");
}

void CInputs::ApplyGunRangeOverrides(const std::string& gameName)
{
  // Only these three game names change the ranges; every other game keeps the catalogue ranges.
  if (gameName != "lostwsga" && gameName != "lostwsgp" && gameName != "lostwsgo")
    return;
  for (const auto& axis : { AnalogGunX, AnalogGunX2 })
    axis->SetRange(15, 119, 222);
  // The Y ranges run reversed, from 250 down to 38.
  for (const auto& axis : { AnalogGunY, AnalogGunY2 })
    axis->SetRange(250, 144, 38);
}

void CInputs::RunViewCycle(uint32_t mask)
{
  // Runs only with cycling on, a VRNext input present and a game in the VR group.
  if (!vrCycle || !VRNext || (mask & GAME_INPUT_VR4) == 0)
    return;
  // The countdown drops once per poll, before presses are checked.
  if (vrCountdown > 0)
    vrCountdown--;
  for (int view = 0; view < 4; view++)
  {
    // A pressed VR switch selects its view directly; with several pressed, the highest index wins.
    if (VR[view] && VR[view]->Pressed())
      vrView = view;
  }
  if (VRNext->Pressed())
  {
    // VRNext wraps, so view 3 moves to 0. The countdown of 6 keeps the new view active for the
    // poll of the press and the five polls after it.
    vrView = (vrView + 1) % 4;
    vrCountdown = 6;
    LogInfo("Input: view cycle -> VR%d.", vrView + 1);
  }
}

bool CInputs::IsViewActive(unsigned n) const
{
  // Views past 3 are never active.
  if (n > 3)
    return false;
  // A VR switch held down makes its view active even without cycling.
  if (VR[n] && VR[n]->value != 0)
    return true;
  if (vrCycle && vrCountdown > 0)
    return static_cast<int32_t>(n) == vrView;
  return false;
}

// Linear search by exact, case-sensitive id that returns the first match in list order, or null if
// none matches.
CInput* CInputs::Find(std::string_view id) const
{
  for (const auto& input : inputs)
  {
    if (id == input->id)
      return input.get();
  }
  return nullptr;
}

// Headings longer than 1023 characters are cut, and the dashed underline matches the printed
// length.
void CInputs::PrintHeading(const char* format, ...) const
{
  char heading[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(heading, sizeof(heading), format, args);
  va_end(args);
  puts(heading);
  puts(std::string(strlen(heading), '-').c_str());
  puts("");
}
