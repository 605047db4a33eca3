/*
 * Exercises CInputs as a whole on a ScriptedSystem, whose keys, joysticks and quit events are
 * queued before each Poll. It checks the catalogue and its order, which groups a game poll reads
 * beside the always-polled interface hotkeys and the overlay, hot-plug rebinding, printing, gun
 * range overrides, the steering filter's worked numbers, the view cycle, defaults and stored
 * settings, and the force-feedback gate, including sends from another thread while the input is
 * rebound.
 */
#include "ScriptedSystem.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/Inputs.h"
#include "Support/LogCapture.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace
{
  Game MakeGame(const char* name, uint32_t groups)
  {
    Game game;
    game.name = name;
    game.title = name;
    game.inputs = groups;
    return game;
  }

  class InputsTest : public ::testing::Test
  {
  protected:
    // Members are built in declaration order, so log captures from the start and scripted exists
    // before inputs takes its system; tests that need the default settings applied call Load.
    InputsTest() : scripted(-1, 1), inputs(scripted.system)
    {
      EXPECT_TRUE(inputs.Initialize());
      settings = BuildDefaultSettings();
    }
    void Load() { inputs.LoadFromConfig(settings); }
    bool Poll(const Game* game) { return inputs.Poll(game, 0, 0, 496, 384); }

    CLogCapture log;
    ScriptedSystem scripted;
    CInputs inputs;
    Util::Config::Node settings{ "Global" };
  };

  TEST_F(InputsTest, CatalogueKindsAndOrder)
  {
    std::map<std::string, int> kinds;
    for (const auto& input : inputs.inputs)
    {
      if (dynamic_cast<CSwitchInput*>(input.get()))
        kinds["switch"]++;
      else if (dynamic_cast<CAnalogInput*>(input.get()))
        kinds["analog"]++;
      else if (dynamic_cast<CAxisInput*>(input.get()))
        kinds["axis"]++;
      else if (dynamic_cast<CGearShift4Input*>(input.get()))
        kinds["gear"]++;
      else
        kinds["trigger"]++;
    }
    // 112 + 43 + 19 + 1 + 2 = 177; the interface hotkeys take indices 0 to 21 and game inputs
    // start at 22 with Start1.
    EXPECT_EQ(177u, inputs.inputs.size());
    EXPECT_EQ((std::map<std::string, int>{ { "analog", 43 }, { "axis", 19 }, { "gear", 1 }, { "switch", 112 },
                                           { "trigger", 2 } }),
              kinds);
    EXPECT_STREQ("UIExit", inputs.inputs[0]->id);
    EXPECT_STREQ("UIReloadHDTextures", inputs.inputs[21]->id);
    EXPECT_STREQ("Start1", inputs.inputs[22]->id);
    EXPECT_STREQ("FishingTension", inputs.inputs[176]->id);
    // Every composite follows its parts.
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < inputs.inputs.size(); i++)
      position[inputs.inputs[i]->id] = i;
    for (size_t i = 0; i < inputs.inputs.size(); i++)
    {
      if (auto* axis = dynamic_cast<CAxisInput*>(inputs.inputs[i].get()))
      {
        EXPECT_LT(position[axis->negInput->id], i);
        EXPECT_LT(position[axis->posInput->id], i);
      }
    }
    // Before any poll the gun X sits at 400 and the gear shift in gear 1.
    EXPECT_EQ(400, inputs.GunX->value);
    EXPECT_EQ(1, inputs.GearShift->value);
  }

  TEST_F(InputsTest, PollsTheGameGroupsAndTheHotkeys)
  {
    Load();
    const Game game = MakeGame("test", GAME_INPUT_COMMON);
    // A common-controls game reads Start1 but not JoyUp, while UIExit is polled whatever the game;
    // a null game polls everything, so JoyUp turns on and the still-held UIExit is no new press.
    scripted.Key("1", true);      // Start1
    scripted.Key("UP", true);     // JoyUp and more, not in the game
    scripted.Key("ESCAPE", true); // UIExit
    ASSERT_TRUE(Poll(&game));
    EXPECT_EQ(1, inputs.Start1->value);
    EXPECT_EQ(0, inputs.JoyUp->value);
    EXPECT_EQ(1, inputs.UIExit->value);
    EXPECT_TRUE(inputs.UIExit->Pressed());
    ASSERT_TRUE(Poll(nullptr));
    EXPECT_EQ(1, inputs.JoyUp->value);
    EXPECT_FALSE(inputs.UIExit->Pressed());

    // The overlay keeps the game inputs and stops the re-polls.
    inputs.SetOverlayActive(true);
    // Under the overlay the released Start1 stays at 1 and RepollGameInputs changes nothing, yet
    // UIExit reads its release; once the overlay ends the re-poll sees Start1 released.
    scripted.Key("1", false);
    scripted.Key("ESCAPE", false);
    ASSERT_TRUE(Poll(&game));
    inputs.RepollGameInputs(&game);
    EXPECT_EQ(1, inputs.Start1->value);
    EXPECT_EQ(0, inputs.UIExit->value);
    inputs.SetOverlayActive(false);
    inputs.RepollGameInputs(&game);
    EXPECT_EQ(0, inputs.Start1->value);
  }

  TEST_F(InputsTest, QuitEndsThePoll)
  {
    // One queued quit makes exactly one poll return false.
    scripted.system->QueueQuit();
    EXPECT_FALSE(Poll(nullptr));
    EXPECT_TRUE(Poll(nullptr));
  }

  TEST_F(InputsTest, HotPlugRebindsBeforeTheInputsAreRead)
  {
    Load();
    scripted.system->QueueJoystickAdd("Pad", 6, 12, 1, false, false);
    // The pad and its press are queued together, yet Start1 reads 1 in that same poll, so the
    // joystick is bound before inputs are read; button index 7 is named BUTTON8.
    scripted.system->QueueJoystickButton(0, 7, true);  // BUTTON8: Start1
    ASSERT_TRUE(Poll(nullptr));
    EXPECT_EQ(1, inputs.Start1->value);
    scripted.system->QueueJoystickRemove(0);
    ASSERT_TRUE(Poll(nullptr));
    EXPECT_EQ(0, inputs.Start1->value);
  }

  TEST_F(InputsTest, GameInputsListAndPrint)
  {
    const Game everything = MakeGame("", 0);
    for (const auto& input : inputs.GetGameInputs(everything))
    {
      EXPECT_NE(0u, input->gameFlags);
      EXPECT_FALSE(input->IsVirtual()) << input->id;
    }
    // The 22 interface hotkeys and three other inputs are left out of the full list.
    EXPECT_EQ(177u - 22u - 3u, inputs.GetGameInputs(everything).size());
    testing::internal::CaptureStdout();
    Load();
    const Game racing = MakeGame("scud", GAME_INPUT_COMMON | GAME_INPUT_VEHICLE);
    inputs.PrintInputs(&racing);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, printed.find("Input Assignments for scud\n--------------------------\n\nCommon Controls:\n"));
    EXPECT_NE(std::string::npos, printed.find("Racing Game Steering Controls:\n Steer Left = KEY_LEFT,JOY1_POV1_LEFT\n"));
    // The steering section is printed once although the game has two groups.
    EXPECT_EQ(printed.find("Racing Game Steering Controls"), printed.rfind("Racing Game Steering Controls"));
  }

  TEST_F(InputsTest, LostWorldGunRanges)
  {
    // The overrides set the gun Y's rest at 144; holding the key on its negative half reaches 250
    // within four polls.
    inputs.ApplyGunRangeOverrides("lostwsgp");
    const Game game = MakeGame("lostwsgp", GAME_INPUT_ANALOG_GUN1);
    ASSERT_TRUE(Poll(&game));
    EXPECT_EQ(144, inputs.AnalogGunY->value);
    inputs.AnalogGunY->negInput->SetMapping("KEY_U");
    scripted.Key("U", true);
    for (int poll = 0; poll < 4; poll++)
      ASSERT_TRUE(Poll(&game));
    EXPECT_EQ(250, inputs.AnalogGunY->value);
  }

  TEST_F(InputsTest, SteeringFilterWorkedNumbers)
  {
    // The first apply after choosing a preset is primed, so full lock jumps straight to 1.0 ×
    // 0.66; choosing a preset again re-primes it.
    inputs.SetSteeringSmoothing(3);
    inputs.SetSteeringSensitivity(66);
    EXPECT_TRUE(log->HasInfo("Input: gamepad steering smoothing preset 3 (155 ms filter, 3.2% full lock per frame, gamma 2.50)."));
    EXPECT_TRUE(log->HasInfo("Input: gamepad steering sensitivity 66%."));
    inputs.Steering->value = 255;
    inputs.ApplyGamepadSteering();
    EXPECT_DOUBLE_EQ(0.66, inputs.steeringFiltered);
    inputs.SetSteeringSmoothing(1);
    inputs.SetSteeringSmoothing(3);
    inputs.Steering->value = 255;
    inputs.ApplyGamepadSteering();  // primed again: jumps to the target
    EXPECT_DOUBLE_EQ(0.66, inputs.steeringFiltered);

    // Without re-priming, one step moves 3.2% of full lock, 0.032, which matches 128 + 0.032 × 127
    // rounded to 132.
    inputs.steeringFiltered = 0.0;
    inputs.Steering->value = 255;
    inputs.ApplyGamepadSteering();
    EXPECT_DOUBLE_EQ(0.032, inputs.steeringFiltered);
    EXPECT_EQ(132, inputs.Steering->value);

    inputs.SetSteeringSmoothing(1);
    inputs.SetSteeringSensitivity(100);
    // The value is then forced to exactly 64, a signed -0.5; preset 1 re-primes, so -0.366 is the
    // shaped target itself rather than a step toward it.
    inputs.Steering->SetFromSigned(-0.5);
    inputs.Steering->value = 64;  // exactly half left of 128
    inputs.ApplyGamepadSteering();
    EXPECT_NEAR(-0.366, inputs.steeringFiltered, 0.0005);

    // Preset 0 leaves the axis value untouched.
    inputs.SetSteeringSmoothing(0);
    inputs.Steering->value = 200;
    inputs.ApplyGamepadSteering();
    EXPECT_EQ(200, inputs.Steering->value);
  }

  TEST_F(InputsTest, WheelsBypassTheFilter)
  {
    scripted.AddJoystick("Pad", 2, 4, 0);
    // The second joystick is added as a wheel; only a mapping to the wheel alone keeps 255, while
    // an any-joystick axis or a mapping that also names the pad goes through the filter.
    scripted.AddJoystick("Wheel", 2, 4, 0, true);
    inputs.SetSteeringSmoothing(3);
    inputs.SetSteeringSensitivity(66);
    const struct
    {
      const char* mapping;
      bool bypass;
    } cases[] = { { "JOY_XAXIS", false }, { "JOY1_XAXIS,JOY2_XAXIS", false }, { "JOY2_XAXIS", true } };
    for (const auto& c : cases)
    {
      inputs.Steering->SetMapping(c.mapping);
      inputs.Steering->value = 255;
      inputs.steeringPrimed = false;
      inputs.ApplyGamepadSteering();
      EXPECT_EQ(c.bypass, inputs.Steering->value == 255) << c.mapping;
    }
  }

  TEST_F(InputsTest, ViewCycle)
  {
    settings.StoreAt("VRCycle", "true");
    settings.StoreAt("InputVRNext", "KEY_N");
    Load();
    const Game game = MakeGame("daytona2", GAME_INPUT_VR4);
    // VR4 is index 3 in IsViewActive; it stays active for the pressing poll and five more, ends on
    // the seventh, and no other view follows it.
    scripted.Key("N", true);
    ASSERT_TRUE(Poll(&game));
    EXPECT_TRUE(log->HasInfo("Input: view cycle -> VR4."));
    scripted.Key("N", false);
    for (int poll = 0; poll < 5; poll++)
    {
      EXPECT_TRUE(inputs.IsViewActive(3)) << poll;
      EXPECT_FALSE(inputs.IsViewActive(2));
      ASSERT_TRUE(Poll(&game));
    }
    EXPECT_TRUE(inputs.IsViewActive(3));
    ASSERT_TRUE(Poll(&game));
    EXPECT_FALSE(inputs.IsViewActive(3));
    EXPECT_FALSE(inputs.IsViewActive(4));

    // A stored default view of 7 loads as vrView 2.
    settings.StoreAt("VRDefaultView", "7");
    Load();
    EXPECT_EQ(2, inputs.vrView);
  }

  TEST_F(InputsTest, ResetToTheDefaultSettings)
  {
    inputs.Coin1->SetMapping("KEY_Z");
    // ResetInputToDefault takes the mapping from the default settings, whereas the input's own
    // ResetToDefault returns to its constructor's NONE; for UIExit it throws range_error.
    ResetInputToDefault(inputs.Coin1);
    EXPECT_STREQ("KEY_3,JOY1_BUTTON7", inputs.Coin1->mapping);
    inputs.Coin1->ResetToDefault();
    EXPECT_STREQ("NONE", inputs.Coin1->mapping);
    EXPECT_THROW(ResetInputToDefault(inputs.UIExit), std::range_error);
  }

  TEST_F(InputsTest, StoresOnlyWhatDiffers)
  {
    Util::Config::Node node("Global");
    node.StoreAt<unsigned>("InputDigitalSensitivity", 40);
    node.StoreAt<int>("InputJoy2XMinVal", -30000);
    scripted.AddJoystick("Pad", 2, 4, 0);
    scripted.AddJoystick("Pad", 2, 4, 0);
    scripted.system->LoadSettings(node);
    // Key sensitivity was not given, so it reads the digital value 40; the range ends not given
    // keep their defaults.
    EXPECT_EQ(40u, scripted.system->GetKeySettings(-1)->sensitivity);
    EXPECT_EQ(-30000, scripted.system->GetJoySettings(1)->axisMinVals[0]);
    EXPECT_EQ(32767, scripted.system->GetJoySettings(1)->axisMaxVals[0]);
    EXPECT_EQ(-32768, scripted.system->GetJoySettings(0)->axisMinVals[0]);

    Util::Config::Node stored("Global");
    scripted.system->StoreSettings(stored);
    std::vector<std::string> keys;
    for (const Util::Config::Node& child : stored)
      keys.push_back(child.Key() + "=" + child.ReadAs<std::string>());
    // Key sensitivity is written as 40 although only the digital one was loaded.
    EXPECT_EQ((std::vector<std::string>{ "InputDigitalSensitivity=40", "InputDigitalDecaySpeed=50",
                                         "InputKeySensitivity=40", "InputJoy2XMinVal=-30000" }),
              keys);

    node.StoreAt<unsigned>("InputKeySensitivity", 25);
    scripted.system->LoadSettings(node);
    EXPECT_EQ(25u, scripted.system->GetKeySettings(-1)->sensitivity);
  }

  TEST_F(InputsTest, ForceFeedbackGate)
  {
    // Resets the once-only report so the single log line counted below comes from this test.
    CInputSystem::ResetForceFeedbackReportForTests();
    scripted.AddJoystick("Pad", 2, 4, 0);
    scripted.AddJoystick("Wheel", 3, 4, 0, true, true);
    inputs.Steering->SetMapping("JOY1_XAXIS");
    testing::internal::CaptureStdout();
    // The pad takes no effects, so both sends fail but one line is logged; of the bindings tried,
    // only the wheel's X axis accepts a command, and its echo is the only output.
    EXPECT_FALSE(inputs.Steering->SendForceFeedbackCmd({ FFConstantForce, 0.5f }));
    EXPECT_FALSE(inputs.Steering->SendForceFeedbackCmd({ FFConstantForce, 0.5f }));
    inputs.Steering->SetMapping("JOY2_XAXIS");
    EXPECT_TRUE(inputs.Steering->SendForceFeedbackCmd({ FFVibrate, 0.25f }));
    inputs.Steering->SetMapping("JOY2_ZAXIS");
    EXPECT_FALSE(inputs.Steering->SendForceFeedbackCmd({ FFStop, 0.0f }));
    inputs.Steering->SetMapping("NONE");
    EXPECT_FALSE(inputs.Steering->SendForceFeedbackCmd({ FFStop, 0.0f }));
    EXPECT_EQ("device-ffb 2 0 3 0.250\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(1, log->CountLogged("FFB: command"));
    EXPECT_TRUE(log->HasInfo("FFB: command 0 for joystick 0 ('Pad') dropped because neither SDL_Haptic nor gamepad "
                             "rumble is available on this device."));
  }

  // The drive board sends from its own thread while the main thread rebinds the same input:
  // every effect reaches a device that the input was bound to at some moment, never one it
  // was not, and after the last rebinding the effects reach the device bound then.
  TEST_F(InputsTest, ForceFeedbackWhileRebinding)
  {
    CInputSystem::ResetForceFeedbackReportForTests();
    scripted.AddJoystick("Wheel A", 2, 4, 0, true, true);
    scripted.AddJoystick("Wheel B", 2, 4, 0, true, true);
    scripted.AddJoystick("Wheel C", 2, 4, 0, true, true);
    scripted.system->SetForceFeedbackEcho(false);
    std::atomic<bool> stop{ false };
    std::atomic<unsigned> accepted{ 0 };
    std::thread sender([&] {
      while (!stop)
      {
        if (inputs.Steering->SendForceFeedbackCmd({ FFConstantForce, 0.1f }))
          accepted++;
      }
    });
    // JOY1 is joystick 0 and JOY2 joystick 1, with X as axis 0 and Y as axis 1, so the cycle binds
    // only joystick 0 axis 0 and joystick 1 axes 0 and 1; wheel C is never bound.
    const char* mappings[] = { "JOY1_XAXIS,JOY2_YAXIS", "JOY1_XAXIS", "NONE", "JOY2_XAXIS" };
    for (int round = 0; round < 2000; round++)
      inputs.Steering->SetMapping(mappings[round % 4]);
    // A command in flight finishes before the rebinding takes the source away, so what
    // arrived until now belongs to the mappings before.
    inputs.Steering->SetMapping("JOY2_YAXIS");
    const std::vector<CScriptInputSystem::DeliveredCommand> during = scripted.system->TakeDeliveredCommands();
    std::vector<CScriptInputSystem::DeliveredCommand> after;
    // The sender keeps running until ten commands arrive after the last rebinding; stop is set
    // only then.
    WaitUntil([&] {
      for (const auto& command : scripted.system->TakeDeliveredCommands())
        after.push_back(command);
      return after.size() >= 10;
    });
    stop = true;
    sender.join();
    EXPECT_GT(accepted.load(), 0u);
    ASSERT_GE(after.size(), 10u) << "the effects stopped after the rebinding";
    for (const auto& command : during)
    {
      const bool bound = (command.joystick == 0 && command.axis == 0) || (command.joystick == 1 && command.axis <= 1);
      EXPECT_TRUE(bound) << "joystick " << command.joystick << " axis " << command.axis;
      EXPECT_EQ(FFConstantForce, command.cmd.id);
    }
    for (size_t i = 0; i < after.size(); i++)
    {
      EXPECT_EQ(1, after[i].joystick) << i;
      EXPECT_EQ(1, after[i].axis) << i;
    }
  }
}
