// The SDL input system over SDL's virtual joysticks: both gamepad layouts, hot-plug
// renumbering, rumble, haptic effects through a fake device, and force feedback from
// another thread while joysticks come and go.
#include "Inputs/PlatformHapticApi.h"
#include "Inputs/SDLInputSystem.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Support/LogCapture.h"
#include "Support/Waits.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
  // Guards s_rumbles and s_deviceRumbles, which RecordRumble fills on whatever thread SDL calls it
  // from, while tests read them on the main thread.
  std::mutex s_rumbleMutex;
  // The low and high motor strengths of each rumble call, in the order they happened.
  std::vector<std::pair<Uint16, Uint16>> s_rumbles;
  // The device (the serial given when it was attached) of each rumble, and the devices
  // that have gone, whose rumbles would be misplaced.
  std::vector<std::pair<int, Uint16>> s_deviceRumbles;
  // Indexed by serial. RecordRumble only checks serials 1 to 63, so the default serial 0 never
  // counts as gone.
  std::atomic<bool> s_gone[64];
  // Counts rumbles that reached a pad already marked gone. The hot-plug test expects 0.
  std::atomic<int> s_rumblesAfterGone{ 0 };

  // The rumble callback of every virtual joystick attached with rumble. Its userdata holds the
  // serial given to Attach, and returning true reports success to SDL.
  bool RecordRumble(void* userdata, Uint16 low, Uint16 high)
  {
    const int serial = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
    // The gone check reads atomics only, so it is done before taking the lock.
    if (serial > 0 && serial < 64 && s_gone[serial])
      s_rumblesAfterGone++;
    std::lock_guard<std::mutex> lock(s_rumbleMutex);
    s_rumbles.emplace_back(low, high);
    s_deviceRumbles.emplace_back(serial, low);
    return true;
  }

  class SdlInputSystemTest : public ::testing::Test
  {
  protected:
    // SDL is started for each test and quit in TearDown, so joysticks from one test never reach
    // the next. The shared recordings are cleared under the lock.
    void SetUp() override
    {
      ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_HAPTIC));
      root = BuildDefaultSettings();
      std::lock_guard<std::mutex> lock(s_rumbleMutex);
      s_rumbles.clear();
      s_deviceRumbles.clear();
      for (auto& gone : s_gone)
        gone = false;
      s_rumblesAfterGone = 0;
    }
    // The input system is destroyed first, then the test's joysticks are closed and detached, and
    // SDL is quit last.
    void TearDown() override
    {
      system.reset();
      for (auto& [id, handle] : attached)
      {
        SDL_CloseJoystick(handle);
        SDL_DetachVirtualJoystick(id);
      }
      SDL_Quit();
    }

    // Attaches a virtual joystick with the given counts and opens it so the test can drive its
    // axes, buttons and hats. With rumble set, RecordRumble receives its rumbles tagged with
    // serial.
    SDL_JoystickID Attach(const char* name, bool gamepad, int axes, int buttons, int hats, bool rumble, int serial = 0)
    {
      SDL_VirtualJoystickDesc desc;
      // SDL_INIT_INTERFACE zeroes the descriptor and sets its version field, which
      // SDL_AttachVirtualJoystick requires.
      SDL_INIT_INTERFACE(&desc);
      desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
      desc.naxes = static_cast<Uint16>(axes);
      desc.nbuttons = static_cast<Uint16>(buttons);
      desc.nhats = static_cast<Uint16>(hats);
      desc.name = name;
      if (rumble)
        desc.Rumble = RecordRumble;
      desc.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(serial));
      const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
      EXPECT_NE(0u, id) << SDL_GetError();
      SDL_Joystick* handle = SDL_OpenJoystick(id);
      if (gamepad)
      {
        // Axes 4 and 5, the triggers in SDL's gamepad axis order, start at -32768. std::min skips
        // axes the joystick lacks.
        for (int axis = 4; axis < std::min(axes, 6); axis++)
          SDL_SetJoystickVirtualAxis(handle, axis, -32768);
      }
      attached.emplace_back(id, handle);
      return id;
    }
    SDL_Joystick* Handle(size_t n) { return attached[n].second; }
    // Erasing shifts every later index down by one, the same way the system renumbers its
    // joysticks.
    void Detach(size_t n)
    {
      SDL_CloseJoystick(attached[n].second);
      SDL_DetachVirtualJoystick(attached[n].first);
      attached.erase(attached.begin() + static_cast<long>(n));
    }
    // gamepadApi chooses between the gamepad layout and raw numbering. The first Poll makes the
    // attached joysticks visible before any assertion.
    void Start(bool gamepadApi)
    {
      system = std::make_unique<CSDLInputSystem>(&root, gamepadApi);
      ASSERT_TRUE(system->InitializeSystem());
      ASSERT_TRUE(system->Poll());
    }
    // Returns a copy taken under the lock, so comparing it cannot race the callback.
    std::vector<std::pair<Uint16, Uint16>> Rumbles()
    {
      std::lock_guard<std::mutex> lock(s_rumbleMutex);
      return s_rumbles;
    }

    // Holds the settings the system reads. StoreAt changes made later in a test apply to the
    // commands that follow.
    Util::Config::Node root{ "Global" };
    std::vector<std::pair<SDL_JoystickID, SDL_Joystick*>> attached;
    std::unique_ptr<CSDLInputSystem> system;
    CLogCapture log;
  };

  // One gamepad stays attached while two systems run in turn, one with the gamepad layout and one
  // with raw numbering.
  TEST_F(SdlInputSystemTest, GamepadLayoutAndRawNumbering)
  {
    Attach("Xbox Wireless Controller", true, 6, 15, 1, true);
    for (bool gamepadApi : { true, false })
    {
      Start(gamepadApi);
      ASSERT_EQ(1, system->GetNumJoysticks());
      const JoyDetails* details = system->GetJoyDetails(0);
      ASSERT_NE(nullptr, details);
      EXPECT_TRUE(details->isGamepad);
      EXPECT_FALSE(details->isWheel);
      EXPECT_TRUE(details->hasFFeedback);
      EXPECT_EQ(gamepadApi ? 6 : 6, details->numAxes);
      // The layout reports 4 POVs and 17 buttons. Raw numbering reports the descriptor's 1 hat and
      // 15 buttons.
      EXPECT_EQ(gamepadApi ? 4 : 1, details->numPOVs);
      EXPECT_EQ(gamepadApi ? 17 : 15, details->numButtons);
      // Raw button 9 is the left shoulder of SDL's virtual gamepad: BUTTON5 in the layout.
      SDL_SetJoystickVirtualButton(Handle(0), SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
      SDL_SetJoystickVirtualButton(Handle(0), SDL_GAMEPAD_BUTTON_DPAD_UP, true);
      SDL_SetJoystickVirtualAxis(Handle(0), SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
      SDL_SetJoystickVirtualAxis(Handle(0), SDL_GAMEPAD_AXIS_RIGHTX, -32768);
      ASSERT_TRUE(system->Poll());
      if (gamepadApi)
      {
        // Index 4 is the zero-based form of BUTTON5, and raw index 9 is not used in the layout.
        EXPECT_TRUE(system->IsJoyButPressed(0, 4));
        EXPECT_FALSE(system->IsJoyButPressed(0, 9));
        EXPECT_TRUE(system->IsJoyPOVInDir(0, 3, 0)) << "any hat number reads the d-pad";
        EXPECT_EQ(32767, system->GetJoyAxisValue(0, 2)) << "Z is the left trigger";
        EXPECT_EQ(-32768, system->GetJoyAxisValue(0, 3)) << "RX is the right stick";
        // Axis 6 lies past the 6 axes and reads 0.
        EXPECT_EQ(0, system->GetJoyAxisValue(0, 6));
      }
      else
      {
        // Raw numbering reads back the same SDL indexes the test set.
        EXPECT_TRUE(system->IsJoyButPressed(0, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER));
        EXPECT_EQ(32767, system->GetJoyAxisValue(0, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
        EXPECT_EQ(-32768, system->GetJoyAxisValue(0, SDL_GAMEPAD_AXIS_RIGHTX));
      }
      // The controls go back to rest before the system is reset and the next pass starts.
      SDL_SetJoystickVirtualButton(Handle(0), SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
      SDL_SetJoystickVirtualButton(Handle(0), SDL_GAMEPAD_BUTTON_DPAD_UP, false);
      SDL_SetJoystickVirtualAxis(Handle(0), SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
      SDL_SetJoystickVirtualAxis(Handle(0), SDL_GAMEPAD_AXIS_RIGHTX, 0);
      system.reset();
    }
  }

  TEST_F(SdlInputSystemTest, RawJoystickAxesHatsAndButtons)
  {
    Attach("Arcade Stick", false, 2, 20, 1, false);
    Start(true);
    const JoyDetails* details = system->GetJoyDetails(0);
    ASSERT_NE(nullptr, details);
    EXPECT_TRUE(details->isWheel) << "a raw joystick with an axis counts as a wheel";
    EXPECT_FALSE(details->hasFFeedback);
    // Raw axis values pass through unchanged, including both ends of the range.
    const struct { Sint16 raw; int value; } axes[] = { { -32768, -32768 }, { 32767, 32767 }, { 16384, 16384 }, { 0, 0 } };
    for (const auto& axis : axes)
    {
      SDL_SetJoystickVirtualAxis(Handle(0), 1, axis.raw);
      ASSERT_TRUE(system->Poll());
      EXPECT_EQ(axis.value, system->GetJoyAxisValue(0, 1)) << axis.raw;
    }
    // With SDL_HAT_LEFTUP, the test expects directions 0 and 2 set and 3 clear. Hat 1 does not
    // exist on this stick and reads clear.
    SDL_SetJoystickVirtualHat(Handle(0), 0, SDL_HAT_LEFTUP);
    SDL_SetJoystickVirtualButton(Handle(0), 19, true);
    ASSERT_TRUE(system->Poll());
    EXPECT_TRUE(system->IsJoyPOVInDir(0, 0, 0));
    EXPECT_TRUE(system->IsJoyPOVInDir(0, 0, 2));
    EXPECT_FALSE(system->IsJoyPOVInDir(0, 0, 3));
    EXPECT_FALSE(system->IsJoyPOVInDir(0, 1, 0));
    EXPECT_TRUE(system->IsJoyButPressed(0, 19));
    // A button past the 20 and a joystick index past the one attached read false rather than
    // failing.
    EXPECT_FALSE(system->IsJoyButPressed(0, 200));
    EXPECT_FALSE(system->IsJoyButPressed(1, 0));
  }

  TEST_F(SdlInputSystemTest, HotPlugRenumbersAndReportsOnce)
  {
    Attach("First Pad", false, 0, 4, 0, false);
    Attach("Second Pad", false, 0, 4, 0, false);
    Start(true);
    EXPECT_EQ(2, system->GetNumJoysticks());
    Attach("Third Pad", false, 0, 4, 0, false);
    // Poll picks up the new joystick, and DevicesChanged reports it once, then false.
    ASSERT_TRUE(system->Poll());
    EXPECT_EQ(3, system->GetNumJoysticks());
    EXPECT_TRUE(system->DevicesChanged());
    EXPECT_FALSE(system->DevicesChanged());
    // Removing the first pad renumbers the others: the second becomes 0 and the third becomes 1.
    Detach(0);
    ASSERT_TRUE(system->Poll());
    ASSERT_EQ(2, system->GetNumJoysticks());
    EXPECT_STREQ("Second Pad", system->GetJoyDetails(0)->name);
    EXPECT_STREQ("Third Pad", system->GetJoyDetails(1)->name);
    EXPECT_TRUE(system->DevicesChanged());
    EXPECT_FALSE(system->DevicesChanged());
    EXPECT_TRUE(log->Logged("Joystick removed: First Pad."));
    EXPECT_TRUE(log->Logged("Joystick added: Third Pad (raw joystick)."));
  }

  TEST_F(SdlInputSystemTest, RumbleWithinTheStrengthSettings)
  {
    Attach("Xbox Wireless Controller", true, 6, 15, 1, true);
    Start(true);
    // This runs before the first command, because the test then expects the acceptance line in the
    // log.
    CSDLInputSystem::ResetVibrationReportForTests();
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFVibrate, 0.8f }));
    EXPECT_FLOAT_EQ(0.8f, system->VibrationLevel(0));
    EXPECT_TRUE(log->Logged("FFB: vibration force 0.80 accepted (SDL rumble)."));
    // A constant force at or below the threshold stops the rumble only when nothing vibrates.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFConstantForce, 0.2f }));
    // The 0.2 constant force while 0.8 was vibrating added no rumble. This stop gives the first {
    // 0, 0 }.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFStop, 0.0f }));
    EXPECT_EQ(0.0f, system->VibrationLevel(0));
    // A negative force rumbles with its magnitude: 0.5 × 65535 = 32767.5, expected as 32768.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFConstantForce, -0.5f }));
    // Nothing is vibrating now, so this at-threshold force stops the rumble: the last { 0, 0 }.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFConstantForce, 0.2f }));
    // Command type 7 and joystick 1, which is not attached, are refused and record no rumble.
    EXPECT_FALSE(system->ProcessForceFeedbackCmd(0, 0, { 7, 1.0f }));
    EXPECT_FALSE(system->ProcessForceFeedbackCmd(1, 0, { FFVibrate, 1.0f }));
    // With a limit of 0, commands of that kind are refused and nothing is recorded.
    root.StoreAt("SDLVibrateMax", 0);
    EXPECT_FALSE(system->ProcessForceFeedbackCmd(0, 0, { FFVibrate, 1.0f }));
    root.StoreAt("SDLSelfCenterMax", 0);
    EXPECT_FALSE(system->ProcessForceFeedbackCmd(0, 0, { FFSelfCenter, 1.0f }));
    // The first entry comes from 0.8 × 65535 = 52428.
    const std::vector<std::pair<Uint16, Uint16>> expected = {
      { 52428, 52428 }, { 0, 0 }, { 32768, 32768 }, { 0, 0 },
    };
    EXPECT_EQ(expected, Rumbles());
  }

  // A haptic device behind the platform's haptic calls, recording the effects it is given.
  struct FakeHaptic
  {
    // Copies of every effect given to Create and Update. Create returns the effect's index in
    // created as its id.
    static inline std::vector<SDL_HapticEffect> created, updated;
    static inline std::vector<int> stopped;
    // When set, Supported refuses constant effects. This test leaves it false.
    static inline bool rejectConstant = false;
    // Open returns a non-null dummy pointer that none of these functions dereference.
    static SDL_Haptic* Open(SDL_Joystick*) { return reinterpret_cast<SDL_Haptic*>(0x1); }
    static void Close(SDL_Haptic*) {}
    static bool Supported(SDL_Haptic*, const SDL_HapticEffect* e) { return !(rejectConstant && e->type == SDL_HAPTIC_CONSTANT); }
    static int Create(SDL_Haptic*, const SDL_HapticEffect* e)
    {
      created.push_back(*e);
      return static_cast<int>(created.size()) - 1;
    }
    static bool Update(SDL_Haptic*, int, const SDL_HapticEffect* e)
    {
      updated.push_back(*e);
      return true;
    }
    static bool Run(SDL_Haptic*, int, Uint32) { return true; }
    static bool Stop(SDL_Haptic*, int effect)
    {
      stopped.push_back(effect);
      return true;
    }
    static bool StopAll(SDL_Haptic*) { return true; }
    static void Destroy(SDL_Haptic*, int) {}
    static bool Gain(SDL_Haptic*, int) { return true; }
    static bool Autocenter(SDL_Haptic*, int) { return true; }
  };

  TEST_F(SdlInputSystemTest, HapticEffectRecords)
  {
    // The fake's functions fill PlatformHapticApi's fields in declaration order.
    static const PlatformHapticApi fake = { FakeHaptic::Open,   FakeHaptic::Close,   FakeHaptic::Supported,
                                            FakeHaptic::Create, FakeHaptic::Update,  FakeHaptic::Run,
                                            FakeHaptic::Stop,   FakeHaptic::StopAll, FakeHaptic::Destroy,
                                            FakeHaptic::Gain,   FakeHaptic::Autocenter };
    FakeHaptic::created.clear();
    FakeHaptic::updated.clear();
    FakeHaptic::rejectConstant = false;
    // Installed before Attach and Start so the system opens haptics through the fake. It is
    // removed at the end.
    PlatformSetHapticApi(&fake);
    Attach("Logitech G29 Driving Force Racing Wheel", false, 3, 10, 0, false);
    Start(true);
    // With a limit of 80, 0.5 becomes 0.4 × 32767 = 13106.8. The test expects this truncated to
    // 13106 with the sign flipped, so level is -13106.
    root.StoreAt("SDLConstForceMax", 80);
    // The wheel has 3 axes, so axis 2 has force feedback and axis 3 does not exist.
    EXPECT_TRUE(system->GetJoyDetails(0)->axisHasFF[2]);
    EXPECT_FALSE(system->GetJoyDetails(0)->axisHasFF[3]);
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFConstantForce, 0.5f }));
    ASSERT_EQ(1u, FakeHaptic::created.size());
    EXPECT_EQ(-13106, FakeHaptic::created[0].constant.level);
    EXPECT_EQ(0, FakeHaptic::created[0].constant.attack_level);
    EXPECT_EQ(13106, FakeHaptic::created[0].constant.fade_level);
    EXPECT_EQ(SDL_HAPTIC_INFINITY, FakeHaptic::created[0].constant.length);
    // 0.25 × 0.8 × 32767 = 6553.4 gives a level of 6553. The attack level of 13106 equals the
    // previous level's magnitude.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFConstantForce, -0.25f }));
    ASSERT_EQ(1u, FakeHaptic::updated.size());
    EXPECT_EQ(6553, FakeHaptic::updated[0].constant.level);
    EXPECT_EQ(13106, FakeHaptic::updated[0].constant.attack_level);
    // 0.5 × 32767 gives a spring coefficient of 16383. Only the first axis gets saturation.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFSelfCenter, 0.5f }));
    ASSERT_EQ(2u, FakeHaptic::created.size());
    EXPECT_EQ(SDL_HAPTIC_SPRING, FakeHaptic::created[1].type);
    EXPECT_EQ(16383, FakeHaptic::created[1].condition.right_coeff[0]);
    EXPECT_EQ(65535, FakeHaptic::created[1].condition.left_sat[0]);
    EXPECT_EQ(0, FakeHaptic::created[1].condition.left_sat[1]);
    // A strength of 2.0 gives the full 32767 magnitude, and SDL haptic periods are in
    // milliseconds.
    EXPECT_TRUE(system->ProcessForceFeedbackCmd(0, 0, { FFVibrate, 2.0f }));
    ASSERT_EQ(3u, FakeHaptic::created.size());
    EXPECT_EQ(SDL_HAPTIC_SINE, FakeHaptic::created[2].type);
    EXPECT_EQ(32767, FakeHaptic::created[2].periodic.magnitude);
    EXPECT_EQ(50u, FakeHaptic::created[2].periodic.period);
    EXPECT_EQ(0.0f, system->VibrationLevel(0)) << "a sine effect needs no rumble refresh";
    // The system is destroyed while the fake is still installed, so it closes its haptics through
    // the fake.
    system.reset();
    PlatformSetHapticApi(nullptr);
  }

  // The drive board sends to joysticks 1 to 3 from its own thread, each with a strength of
  // its own, while a second pad comes and goes on the main thread: the first pad gets only
  // its own effects, the second only those of joystick 2, nothing reaches a pad that has
  // gone, and joystick 3 never exists.
  TEST_F(SdlInputSystemTest, ForceFeedbackFromAnotherThreadWhileJoysticksComeAndGo)
  {
    Attach("Xbox Wireless Controller", true, 6, 15, 1, true, 1);
    Start(true);
    const float strengths[3] = { 0.7f, 0.3f, 0.5f };
    // 0.7 × 65535 = 45874.5 and 0.3 × 65535 = 19660.5 are expected rounded up. 0.5 gives 32768.
    const Uint16 first = 45875, second = 19661, third = 32768;
    std::atomic<bool> stop{ false };
    std::thread board([&] {
      unsigned n = 0;
      while (!stop)
      {
        // n cycles through joystick indexes 0, 1 and 2. Because vibrate flips every three
        // commands, each joystick alternates between vibrate and stop.
        const int joystick = static_cast<int>(n % 3);
        // Vibration and stop in turn, so that every command changes the motors.
        const bool vibrate = (n / 3) % 2 == 0;
        // The return value is ignored, since commands to a joystick that does not exist are
        // expected.
        system->SendForceFeedbackCmd(joystick, 0, { vibrate ? FFVibrate : FFStop, vibrate ? strengths[joystick] : 0.0f });
        n++;
      }
    });
    // True once the pad with serial 1 has rumbled at its own strength.
    auto firstPadVibrated = [&] {
      std::lock_guard<std::mutex> lock(s_rumbleMutex);
      return std::any_of(s_deviceRumbles.begin(), s_deviceRumbles.end(),
                         [&](const auto& rumble) { return rumble.first == 1 && rumble.second == first; });
    };
    for (int round = 0; round < 40; round++)
    {
      // Each round uses a new serial (round + 2, so 2 to 41, all under s_gone's 64). The pad
      // becomes index 1 until it is detached.
      Attach("Extra Pad", true, 6, 15, 1, true, round + 2);
      ASSERT_TRUE(system->Poll());
      ASSERT_EQ(2, system->GetNumJoysticks());
      Detach(attached.size() - 1);
      ASSERT_TRUE(system->Poll());
      ASSERT_EQ(1, system->GetNumJoysticks());
      // The pad is marked gone only after the Poll that dropped it, so any rumble it gets from
      // then on counts in s_rumblesAfterGone.
      s_gone[round + 2] = true;
    }
    WaitUntil(firstPadVibrated);
    stop = true;
    board.join();
    EXPECT_TRUE(firstPadVibrated());
    EXPECT_EQ(0, s_rumblesAfterGone.load());
    std::lock_guard<std::mutex> lock(s_rumbleMutex);
    // Checks every recorded rumble: none may have the third strength, pad 1 may only have its own
    // strength or 0, and every other pad only the second strength or 0.
    for (const auto& [serial, low] : s_deviceRumbles)
    {
      EXPECT_NE(third, low) << "joystick 3 does not exist";
      if (serial == 1)
        EXPECT_TRUE(low == first || low == 0) << low;
      else
        EXPECT_TRUE(low == second || low == 0) << "pad " << serial << ": " << low;
    }
    // After the last round only one joystick remains, so index 1 is refused.
    EXPECT_FALSE(system->SendForceFeedbackCmd(1, 0, { FFVibrate, 0.3f })) << "the second pad has gone";
  }

  TEST_F(SdlInputSystemTest, WheelPartsOfANotchAddUp)
  {
    Start(true);
    // Half a notch is held back, so the total stays 0.
    system->AddWheel(0.5f);
    EXPECT_EQ(0, system->WheelTotal());
    EXPECT_EQ(0, system->GetMouseWheelDir(0));
    // 1.25 gives one whole notch up, and the total moves by 5 per notch.
    system->AddWheel(0.75f);
    EXPECT_EQ(5, system->WheelTotal());
    EXPECT_EQ(1, system->GetMouseWheelDir(-1));
    // 0.25 left over and two notches down: one whole notch down, 0.75 of one waiting.
    system->AddWheel(-2.0f);
    // The total goes from 5 back down to 0.
    EXPECT_EQ(0, system->WheelTotal());
    EXPECT_EQ(-1, system->GetMouseWheelDir(0));
    system->AddWheel(-0.25f);
    // -0.75 - 0.25 = -1 completes a notch down, which reads -5 on mouse axis 2.
    EXPECT_EQ(-5, system->GetMouseAxisValue(-1, 2));
  }

  TEST_F(SdlInputSystemTest, Keys)
  {
    Start(true);
    EXPECT_EQ(5, system->GetKeyIndex("escape"));
    // Names are looked up as stored, so "EXCLAIM" is not found here.
    EXPECT_EQ(-1, system->GetKeyIndex("EXCLAIM"));
    EXPECT_STREQ("UNDO", system->GetKeyName(111));
    // Index 112 is past the last key name and gives null.
    EXPECT_EQ(nullptr, system->GetKeyName(112));
    EXPECT_FALSE(system->IsKeyPressed(0, 200));
    // The test expects -1 keyboards, and with no devices attached the detail lookups return null.
    EXPECT_EQ(-1, system->GetNumKeyboards());
    EXPECT_EQ(nullptr, system->GetJoyDetails(0));
    EXPECT_EQ(nullptr, system->GetMouseDetails(-1));
  }
}
