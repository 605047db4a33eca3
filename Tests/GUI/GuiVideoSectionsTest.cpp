// The video, upscale, PowerPC-mode, HD-texture, CRT, light-gun border and backdrop sections
// drawn headless over the default settings: without input nothing changes and the in-game
// flag comes back as it was; clicks through ImGui's input events store what a pick stores.

#include "Core/DefaultSettings.h"
#include "GUI/GuiCrtRules.h"
#include "GUI/GuiCrtSections.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiVideoSection.h"
#include "GUI/HeadlessGui.h"
#include "Render/TextureCache.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using Util::Config::Node;

namespace
{
  // One table entry: a label printed with failures, and a draw function over the settings tree;
  // the captureless lambdas below convert to this plain function pointer.
  struct SectionCase
  {
    const char* name;
    void (*draw)(Node&);
  };

  // Each section is drawn once for each value of its in-game argument where it takes one; the
  // backdrop section gets nullptr as its second argument.
  const SectionCase kSections[] = {
    {"video", [](Node& t) { GuiVideoSection(t, false); }},
    {"video in game", [](Node& t) { GuiVideoSection(t, true); }},
    {"upscale", [](Node& t) { GuiUpscaleSection(t, false); }},
    {"upscale in game", [](Node& t) { GuiUpscaleSection(t, true); }},
    {"PowerPC mode", [](Node& t) { GuiPowerPcModeRow(t); }},
    {"HD textures", [](Node& t) { GuiHdTextureSection(t, false); }},
    {"HD textures in game", [](Node& t) { GuiHdTextureSection(t, true); }},
    {"CRT filter", [](Node& t) { GuiPostFxSection(t); }},
    {"light-gun border", [](Node& t) { GuiSindenBorderSection(t); }},
    {"backdrop", [](Node& t) { GuiBezelSection(t, nullptr); }},
    {"gamepad steering", [](Node& t) { GuiGamepadSteeringRows(t); }},
  };

  // Default settings with the Vulkan engine switch forced, so every section is drawn under both
  // engines.
  Node DefaultsWith(bool vulkan)
  {
    Node tree = BuildDefaultSettings();
    tree.StoreAt<bool>("Vulkan3DEngine", vulkan);
    return tree;
  }
}

// 11 sections, 2 engines, 2 flag values and 2 variants give 88 comparisons, each after three
// frames.
TEST(VideoSections, DrawingWithoutInputChangesNothingAndRestoresTheInGameFlag)
{
  CHeadlessGui gui;
  for (const SectionCase& section : kSections)
    for (bool vulkan : {false, true})
      for (bool flagBefore : {false, true})
      {
        // Built once per engine and flag; variant 1 stores its values on top of the variant 0
        // tree.
        Node tree = DefaultsWith(vulkan);
        // Every branch: CRT with mask and glow, border on, own backdrop image, low resolution.
        for (int variant = 0; variant < 2; ++variant)
        {
          // These values reach branches the defaults skip: CRT mode 2 with scanlines and glow, the
          // border on, backdrop mode 2 with a 2004-character image path, and the lowest internal
          // resolution.
          if (variant == 1)
          {
            tree.StoreAt<int>("PostCRT", 2);
            tree.StoreAt<int>("PostScanlines", 360);
            tree.StoreAt<int>("PostGlow", 20);
            tree.StoreAt<bool>("SindenBorder", true);
            tree.StoreAt<int>("BezelMode", 2);
            tree.StoreAt<std::string>("BezelImage", std::string(2000, 'p') + ".png");
            tree.StoreAt<int>("InternalResolution", 1);
            tree.StoreAt<int>("GamepadSteeringSmoothing", 0);
            tree.StoreAt<unsigned>("GamepadSteeringSensitivity", 10u);
            tree.StoreAt<int>("MSAA", 3);
            tree.StoreAt<bool>("WideBackground", true);
          }
          // Taken after the variant's own stores, so only writes made while drawing show up in the
          // comparison.
          const auto before = TreeValues(tree);
          GuiInGamePanelMode = flagBefore;
          // No mouse input is queued, so any value stored during these frames is the section's own
          // write, not a pick.
          for (int frame = 0; frame < 3; ++frame)
            gui.Frame([&] { section.draw(tree); });
          EXPECT_EQ(TreeValues(tree), before) << section.name << " vulkan " << vulkan << " variant " << variant;
          // GuiInGamePanelMode is a global the sections may read; drawing must leave it as it was
          // set just above.
          EXPECT_EQ(GuiInGamePanelMode, flagBefore) << section.name;
        }
      }
  // Reset so tests run after this one start with the flag false.
  GuiInGamePanelMode = false;
}

TEST(VideoSections, PickingACrtPresetStoresItAndTheComboShowsItNextFrame)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  const int panel = CrtPanelHeight();
  auto draw = [&] { GuiPostFxSection(tree); };
  // Option 3 is preset 2: option 0 is "Custom (manual)", so preset n sits at option n + 1.
  ASSERT_TRUE(gui.PickComboOption("##PostPreset", 3, draw));
  EXPECT_EQ(tree["PostCRT"].ReadAs<int>(), 2);
  EXPECT_EQ(tree["PostMaskType"].ReadAs<int>(), 1);
  // Scanlines for a preset depend on the panel height, so the expected value is computed the same
  // way rather than written out.
  EXPECT_EQ(tree["PostScanlines"].ReadAs<int>(), CrtPresetScanlines(2, panel));
  // MatchCrtPreset finding preset 2 in the stored values is what lets the combo show it on the
  // next frame.
  EXPECT_EQ(MatchCrtPreset(tree, panel), 2);
  // Picking "Custom (manual)" stores nothing.
  const auto before = TreeValues(tree);
  ASSERT_TRUE(gui.PickComboOption("##PostPreset", 0, draw));
  EXPECT_EQ(TreeValues(tree), before);
}

TEST(VideoSections, PickingCrtModeStoresTheIndex)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  // For this combo the option index is the stored value.
  ASSERT_TRUE(gui.PickComboOption("##PostCRT", 1, [&] { GuiPostFxSection(tree); }));
  EXPECT_EQ(tree["PostCRT"].ReadAs<int>(), 1);
}

TEST(VideoSections, SteeringSmoothingOffStoresFullSensitivity)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  tree.StoreAt<unsigned>("GamepadSteeringSensitivity", 40u);
  // Sensitivity starts at 40; choosing smoothing option 0 must also store 100.
  ASSERT_TRUE(gui.PickComboOption("##GamepadSteeringSmoothing", 0, [&] { GuiVideoSection(tree, true); }));
  EXPECT_EQ(tree["GamepadSteeringSmoothing"].ReadAs<int>(), 0);
  EXPECT_EQ(tree["GamepadSteeringSensitivity"].ReadAs<unsigned>(), 100u);
  // The section was drawn as in-game, yet the global flag is false again afterwards.
  EXPECT_FALSE(GuiInGamePanelMode);
}

TEST(VideoSections, OutOfRangeSteeringValuesShowClampedAndStayStored)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  // Both values are out of range for their rows: the rows show them clamped, but drawing alone
  // must not write the clamped value back.
  tree.StoreAt<unsigned>("GamepadSteeringSensitivity", 150u);
  tree.StoreAt<int>("ChaseCameraStabilizer", 7);
  for (int frame = 0; frame < 2; ++frame)
    gui.Frame([&] { GuiGamepadSteeringRows(tree); });
  EXPECT_EQ(tree["GamepadSteeringSensitivity"].ReadAs<unsigned>(), 150u);
  EXPECT_EQ(tree["ChaseCameraStabilizer"].ReadAs<int>(), 7);
  // Picking a stabilizer stores the index shown.
  ASSERT_TRUE(gui.PickComboOption("##ChaseCameraStabilizer", 1, [&] { GuiGamepadSteeringRows(tree); }));
  EXPECT_EQ(tree["ChaseCameraStabilizer"].ReadAs<int>(), 1);
}

TEST(VideoSections, MsaaPickStoresTheValueNotTheIndex)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  // Option 2 stores 4 because the combo lists sample counts, not positions.
  ASSERT_TRUE(gui.PickComboOption("##MSAA", 2, [&] { GuiVideoSection(tree, false); }));
  EXPECT_EQ(tree["MSAA"].ReadAs<int>(), 4);
}

TEST(VideoSections, ReloadButtonRequestsAReloadAndLogsEachPress)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  CLogCapture capture;
  // The generation is a process-wide counter, so the test reads it first and expects exactly two
  // more after two presses.
  const uint32_t generation = Vulkan3D::HDTextureReloadGeneration();
  auto draw = [&] { GuiHdTextureSection(tree, true); };
  ASSERT_TRUE(gui.ClickItem("Reload HD textures##ReloadHDTextures", draw));
  ASSERT_TRUE(gui.ClickItem("Reload HD textures##ReloadHDTextures", draw));
  EXPECT_EQ(Vulkan3D::HDTextureReloadGeneration(), generation + 2);
  EXPECT_EQ(capture->CountLogged("HD textures: reload requested from the in-game panel."), 2);
}

TEST(VideoSections, BackdropModePickStoresAndLongPathStaysWhole)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  // 1 + 1500 + 8 = 1509 characters, longer than any fixed text buffer of 1024 or fewer bytes.
  const std::string longPath = "/" + std::string(1500, 'd') + "/art.png";
  tree.StoreAt<std::string>("BezelImage", longPath);
  auto draw = [&] { GuiBezelSection(tree, nullptr); };
  ASSERT_TRUE(gui.PickComboOption("##BezelMode", 2, draw));
  EXPECT_EQ(tree["BezelMode"].ReadAs<int>(), 2);
  // The field over the whole path: clicking into it and leaving keeps the path whole.
  ASSERT_TRUE(gui.ClickItem("##BezelImage", draw));
  // Click leaves the mouse at (-1000, -1000), so this press and release fall outside the field and
  // take focus from it.
  ImGui::GetIO().AddMouseButtonEvent(0, true);
  gui.Frame(draw);
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  gui.Frame(draw);
  EXPECT_EQ(tree["BezelImage"].ReadAs<std::string>(), longPath);
}

TEST(VideoSections, WidescreenGreysTheBackdropWithoutChangingIt)
{
  CHeadlessGui gui;
  Node tree = DefaultsWith(true);
  tree.StoreAt<bool>("WideScreen", true);
  const auto before = TreeValues(tree);
  // A click on the disabled combo opens nothing and picks nothing.
  gui.PickComboOption("##BezelMode", 2, [&] { GuiBezelSection(tree, nullptr); });
  EXPECT_EQ(TreeValues(tree), before);
}
