// The Common page drawn headless over the default settings: without input it changes
// nothing but the per-frame clamp of the output size; the resolution, refresh-mode, tier,
// brake, input-system and binding-preset picks store what they should.

#include "Core/DefaultSettings.h"
#include "GUI/GuiCommonPage.h"
#include "GUI/GuiHardwareTiers.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTheme.h"
#include "GUI/HeadlessGui.h"
#include "OSD/PlatformWindow.h"
#include "Support/LogCapture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

using Util::Config::Node;

namespace
{
  // Fixture drawing GuiCommonPage in a headless ImGui context over a fresh default tree for each
  // test.
  class CommonPage : public ::testing::Test
  {
  protected:
    // ControllerDetection and ControllerSummaryFresh are globals shared across tests; resetting
    // them with the summary marked fresh keeps the page from detecting controllers.
    void SetUp() override
    {
      // No controller: the page must not probe in these tests.
      ControllerDetection = ControllerDetectionResult();
      ControllerSummaryFresh = true;
      tree = BuildDefaultSettings();
    }

    CHeadlessGui::Draw Page()
    {
      // Captures this, so each frame draws the tree and inputs as they are at that moment,
      // including ones a test has replaced.
      return [this] { GuiCommonPage(tree, inputs); };
    }

    // A Controls-tab input object that the page may only drop, never use.
    void GiveInputs()
    {
      owner = std::make_shared<int>(0);
      // Aliasing constructor: the pointer shares owner's control block but points at the int, so
      // the tests can only check whether the page reset it.
      inputs = std::shared_ptr<CInputs>(owner, reinterpret_cast<CInputs*>(owner.get()));
    }

    CHeadlessGui gui;
    // Replaced by BuildDefaultSettings in SetUp before any test runs.
    Node tree{"Global"};
    std::shared_ptr<int> owner;
    std::shared_ptr<CInputs> inputs;
  };
}

TEST_F(CommonPage, DrawingWithoutInputChangesNothing)
{
  struct Variant
  {
    const char* name;
    void (*prepare)(Node&);
  };
  // Each variant stores settings that steer the page down a different branch; prepare is a plain
  // function pointer, so the lambdas capture nothing.
  const Variant variants[] = {
    {"defaults", [](Node&) {}},
    {"full screen, fixed arcade rate, stats", [](Node& t) {
       t.StoreAt<bool>("FullScreen", true);
       t.StoreAt<float>("ExclusiveRefreshRate", 57.5242f);
       t.StoreAt<bool>("ShowStatsOsd", true);
       t.StoreAt<int>("StatsOsdStyle", 9);
     }},
    {"exclusive VRR, integer scaling", [](Node& t) {
       t.StoreAt<bool>("FullScreen", true);
       t.StoreAt<bool>("ExclusiveFullscreen", true);
       t.StoreAt<bool>("IntegerScale", true);
       t.StoreAt<int>("RefreshRateMode", 5);
     }},
    {"custom size, low-cost size warning, unread brake", [](Node& t) {
       t.StoreAt<int>("XResolution", 992);
       t.StoreAt<int>("YResolution", 768);
       t.StoreAt<std::string>("InputBrake", "KEY_DOWN,JOY1_ZAXIS_NEG");
       t.StoreAt<std::string>("ControllerFamily", "nonsense");
       t.StoreAt<std::string>("ControlPreset", "nonsense");
       t.StoreAt<std::string>("VulkanDevice", "a device that went away");
     }},
  };
  for (const Variant& variant : variants)
  {
    // Each variant starts from defaults with a live inputs object and snapshots every value before
    // drawing.
    tree = BuildDefaultSettings();
    variant.prepare(tree);
    GiveInputs();
    const auto before = TreeValues(tree);
    // Three frames in the settings mode and three in the in-game mode; the page must leave the
    // mode flag as it found it.
    for (bool inGame : {false, true})
    {
      GuiInGamePanelMode = inGame;
      for (int frame = 0; frame < 3; ++frame)
        gui.Frame(Page());
      EXPECT_EQ(GuiInGamePanelMode, inGame);
    }
    // GuiInGamePanelMode is global, so it is reset for later tests to draw in settings mode.
    GuiInGamePanelMode = false;
    EXPECT_EQ(TreeValues(tree), before) << variant.name;
    // Drawing alone must not drop the Controls tab's inputs.
    EXPECT_TRUE(inputs) << variant.name;
  }
}

TEST_F(CommonPage, AnOutOfRangeSizeIsClampedInTheFrame)
{
  // One frame clamps both sizes: 100 rises to 160 and 5000 falls to 4320.
  tree.StoreAt<int>("XResolution", 100);
  tree.StoreAt<int>("YResolution", 5000);
  gui.Frame(Page());
  EXPECT_EQ(tree["XResolution"].ReadAs<int>(), 160);
  EXPECT_EQ(tree["YResolution"].ReadAs<int>(), 4320);
}

TEST_F(CommonPage, ResolutionPresetsStoreTheSizeAndLetLowResolutionFollow)
{
  struct Case
  {
    int internalBefore;
    int index;
    int width, height;
    int internalAfter;
  };
  // Each case starts from 1920x1080; picking preset 1 stores 992x768 and turns InternalResolution
  // 1 into 2, while preset 0 (496x384) turns 2 into 1.
  const Case cases[] = {{1, 1, 992, 768, 2}, {2, 3, 1984, 1536, 0}, {0, 0, 496, 384, 0}, {2, 0, 496, 384, 1}};
  for (const Case& c : cases)
  {
    tree = BuildDefaultSettings();
    tree.StoreAt<int>("XResolution", 1920);
    tree.StoreAt<int>("YResolution", 1080);
    tree.StoreAt<int>("InternalResolution", c.internalBefore);
    ASSERT_TRUE(gui.PickComboOption("##Resolution", c.index, Page()));
    EXPECT_EQ(tree["XResolution"].ReadAs<int>(), c.width);
    EXPECT_EQ(tree["YResolution"].ReadAs<int>(), c.height);
    EXPECT_EQ(tree["InternalResolution"].ReadAs<int>(), c.internalAfter);
  }
}

TEST_F(CommonPage, CustomResolutionStaysChosenAndShowsTheSizeFields)
{
  ImVec2 at;
  // Preset 2 hides the size fields; option 7 is the custom entry.
  ASSERT_TRUE(gui.PickComboOption("##Resolution", 2, Page()));
  EXPECT_FALSE(gui.FindItem("Custom width##XResolution", Page(), at));
  ASSERT_TRUE(gui.PickComboOption("##Resolution", 7, Page()));
  // The size still equals preset 2, but the fields stay until a preset is picked again.
  EXPECT_EQ(tree["XResolution"].ReadAs<int>(), 1488);
  EXPECT_TRUE(gui.FindItem("Custom width##XResolution", Page(), at));
  ASSERT_TRUE(gui.PickComboOption("##Resolution", 2, Page()));
  EXPECT_FALSE(gui.FindItem("Custom width##XResolution", Page(), at));
}

TEST_F(CommonPage, BorderlessChoiceClearsTheExclusiveKeys)
{
  tree.StoreAt<bool>("FullScreen", true);
  // Starts as borderless full screen with a stale exclusive refresh rate.
  tree.StoreAt<bool>("ExclusiveFullscreen", false);
  tree.StoreAt<float>("ExclusiveRefreshRate", 57.5242f);
  ASSERT_TRUE(gui.ClickItem("Borderless fullscreen (default)##SyncOff", Page()));
  // Borderless clears the exclusive flag and the rate; the G-SYNC/VRR choice below sets the flag
  // but leaves the rate at 0.
  EXPECT_FALSE(tree["ExclusiveFullscreen"].ReadAs<bool>());
  EXPECT_EQ(tree["ExclusiveRefreshRate"].ReadAs<float>(), 0.0f);
  ASSERT_TRUE(gui.ClickItem("Exclusive fullscreen - G-SYNC/VRR##SyncGSync", Page()));
  EXPECT_TRUE(tree["ExclusiveFullscreen"].ReadAs<bool>());
  EXPECT_EQ(tree["ExclusiveRefreshRate"].ReadAs<float>(), 0.0f);
}

TEST_F(CommonPage, TierPickStoresTheTierAndCustomStoresNothing)
{
  // Tier 3 stores 1920x1080, MSAA 2 and TexFilter 1, and CurrentHardwareTier reads those back as
  // tier 3.
  ASSERT_TRUE(gui.PickComboOption("##QualityTier", 3, Page()));
  EXPECT_EQ(tree["XResolution"].ReadAs<int>(), 1920);
  EXPECT_EQ(tree["YResolution"].ReadAs<int>(), 1080);
  EXPECT_EQ(tree["MSAA"].ReadAs<int>(), 2);
  EXPECT_EQ(tree["TexFilter"].ReadAs<int>(), 1);
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), AppliedTier()), 3);
  const auto before = TreeValues(tree);
  // The custom entry only marks the choice; the snapshot shows that no value moved.
  ASSERT_TRUE(gui.PickComboOption("##QualityTier", kCustomHardwareTier, Page()));
  EXPECT_EQ(TreeValues(tree), before);
  // Picking a tier again clears the custom choice.
  ASSERT_TRUE(gui.PickComboOption("##QualityTier", 2, Page()));
  EXPECT_EQ(tree["MSAA"].ReadAs<int>(), 0);
}

TEST_F(CommonPage, TheBrakeChangesOnlyThroughItsRepairButton)
{
  ImVec2 at;
  tree.StoreAt<std::string>("InputSystem", "sdlgamepad");
  tree.StoreAt<std::string>("InputBrake", "KEY_DOWN");
  // With a keyboard-only brake the repair button is not offered.
  EXPECT_FALSE(gui.FindItem("Fix trigger binding##FixTrigger", Page(), at));
  // The first start's brake: the gamepad system reads it as the left trigger.
  tree.StoreAt<std::string>("InputBrake", "KEY_DOWN,JOY1_ZAXIS_POS");
  EXPECT_FALSE(gui.FindItem("Fix trigger binding##FixTrigger", Page(), at));
  // A trigger never goes below rest: its negative half never moves.
  tree.StoreAt<std::string>("InputBrake", "KEY_DOWN,JOY1_ZAXIS_NEG");
  // Only the negative trigger half offers the repair; it swaps in JOY1_RZAXIS, after which the
  // button is gone.
  ASSERT_TRUE(gui.ClickItem("Fix trigger binding##FixTrigger", Page()));
  EXPECT_EQ(tree["InputBrake"].ReadAs<std::string>(), "KEY_DOWN,JOY1_RZAXIS");
  EXPECT_FALSE(gui.FindItem("Fix trigger binding##FixTrigger", Page(), at));
}

TEST_F(CommonPage, ChangingTheInputSystemDropsTheControlsTabInputs)
{
  tree.StoreAt<std::string>("InputSystem", "sdlgamepad");
  GiveInputs();
  // Option 0 is "sdl", and changing the system resets the shared inputs.
  ASSERT_TRUE(gui.PickComboOption("##InputSystem", 0, Page()));
  EXPECT_EQ(tree["InputSystem"].ReadAs<std::string>(), "sdl");
  EXPECT_FALSE(inputs);
}

TEST_F(CommonPage, ApplyingThePresetTakesTheSuggestedInputSystemOnlyForAutoDetect)
{
  struct Case
  {
    const char* family;
    const char* systemAfter;
  };
  // With "auto" the detected suggestion "sdl" replaces sdlgamepad; with a named family the system
  // stays as it was.
  for (const Case& c : {Case{"auto", "sdl"}, Case{"xbox360", "sdlgamepad"}})
  {
    tree = BuildDefaultSettings();
    tree.StoreAt<std::string>("InputSystem", "sdlgamepad");
    tree.StoreAt<std::string>("ControllerFamily", c.family);
    // A placeholder binding that applying the preset must overwrite.
    tree.StoreAt<std::string>("InputStart1", "nothing");
    ControllerDetection.deviceName = "Test Pad";
    ControllerDetection.family = "generic";
    ControllerDetection.suggestedInputSystem = "sdl";
    GiveInputs();
    ASSERT_TRUE(gui.ClickItem("Apply Recommended Bindings", Page()));
    // The preset goes through a confirmation popup; Apply stores the standard preset and drops the
    // inputs.
    ASSERT_TRUE(gui.ClickPopupItem("Apply", Page())) << c.family;
    EXPECT_EQ(tree["InputSystem"].ReadAs<std::string>(), c.systemAfter) << c.family;
    EXPECT_EQ(tree["ControlPreset"].ReadAs<std::string>(), "standard");
    EXPECT_NE(tree["InputStart1"].ReadAs<std::string>(), "nothing");
    EXPECT_FALSE(inputs);
  }
}

TEST_F(CommonPage, CancellingThePresetModalChangesNothing)
{
  GiveInputs();
  const auto before = TreeValues(tree);
  ASSERT_TRUE(gui.ClickItem("Apply Recommended Bindings", Page()));
  // Cancel leaves every value and the inputs object alone.
  ASSERT_TRUE(gui.ClickPopupItem("Cancel", Page()));
  EXPECT_EQ(TreeValues(tree), before);
  EXPECT_TRUE(inputs);
}

TEST(CommonPageRules, ThemeAccentFollowsTheDarkTheme)
{
  float accent[4];
  // UiThemeIndex is a global; the test ends with it at 0.
  UiThemeIndex = 1;
  GuiThemeAccent(accent);
  EXPECT_FLOAT_EQ(accent[0], 0.925f);
  EXPECT_FLOAT_EQ(accent[2], 0.29f);
  UiThemeIndex = 0;
  GuiThemeAccent(accent);
  EXPECT_FLOAT_EQ(accent[0], 0.62f);
  EXPECT_FLOAT_EQ(accent[2], 0.0f);
  EXPECT_FLOAT_EQ(accent[3], 1.0f);
}

TEST(ControllerDetection, AVirtualPadIsDetectedAndTheFrameAfterADetectionChangesNothing)
{
  // SDL with gamepad support is needed for the virtual joystick and for the page's detection.
  ASSERT_TRUE(PlatformInit(PlatformInitGamepad)) << SDL_GetError();
  SDL_VirtualJoystickDesc desc;
  // SDL_INIT_INTERFACE zeroes desc and sets its version field before the fields below are filled.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = 4;
  desc.name = "8BitDo Test Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  // An id of 0 means the attach failed.
  ASSERT_NE(id, 0u) << SDL_GetError();

  // A stale summary makes the next frame detect controllers.
  ControllerSummaryFresh = false;
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  std::shared_ptr<CInputs> inputs;
  const auto before = TreeValues(tree);
  // The first frame detects because the summary is stale, and stores nothing.
  gui.Frame([&] { GuiCommonPage(tree, inputs); });
  EXPECT_TRUE(ControllerSummaryFresh);
  EXPECT_EQ(ControllerDetection.deviceName, "8BitDo Test Pad");
  EXPECT_EQ(ControllerDetection.family, "8bitdo");
  // Whether SDL treats the virtual pad as a gamepad decides the suggestion, so the check follows
  // isGamepad.
  EXPECT_EQ(ControllerDetection.suggestedInputSystem, ControllerDetection.isGamepad ? "sdlgamepad" : "sdl");
  EXPECT_EQ(TreeValues(tree), before);

  SDL_DetachVirtualJoystick(id);
  // With the pad detached, Detect Again clears the detection result and still stores no setting.
  ASSERT_TRUE(gui.ClickItem("Detect Again", [&] { GuiCommonPage(tree, inputs); }));
  EXPECT_TRUE(ControllerDetection.deviceName.empty());
  EXPECT_TRUE(ControllerDetection.family.empty());
  EXPECT_EQ(TreeValues(tree), before);
  // Balances the PlatformInit at the start of the test.
  PlatformShutdown();
}
