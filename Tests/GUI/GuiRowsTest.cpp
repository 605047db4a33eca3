// The data-driven rows drawn in a Dear ImGui context without a back end: a frame without
// input leaves every setting as it was, except a combo snapping a value that is not allowed.

#include "Core/DefaultSettings.h"
#include "GUI/GuiNetworkSection.h"
#include "GUI/HeadlessGui.h"
#include "GUI/GuiRows.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiSettingKeys.h"
#include "GUI/GuiSettingsWidgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>

using Util::Config::Node;

namespace
{
  class HeadlessRows : public ::testing::TestWithParam<float>
  {
  protected:
    void SetUp() override
    {
      ImGui::CreateContext();
      ImGuiIO& io = ImGui::GetIO();
      io.IniFilename = nullptr;
      io.DisplaySize = ImVec2(GetParam(), 600);
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      io.Fonts->AddFontDefault();
      io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    template <typename Draw>
    void Frame(Draw draw)
    {
      ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("page");
      draw();
      ImGui::End();
      ImGui::Render();
    }
  };

}

TEST_P(HeadlessRows, DrawingAGroupWithoutInputChangesNothingButTheSoundRateSnap)
{
  for (const char* group : {"Core", "Video", "Sound", "ForceFeedback", "Sensitivity", "Network"})
  {
    for (bool vulkan : {false, true})
    {
      Node tree = BuildDefaultSettings();
      tree.StoreAt<bool>("Vulkan3DEngine", vulkan);
      std::map<std::string, std::string> before = TreeValues(tree);
      for (int frame = 0; frame < 3; ++frame)
        Frame([&] {
          SettingsGroupSync(tree, group, true);
          GuiSettingsSection(tree, group);
          SettingsGroupSync(tree, group, false);
        });
      std::map<std::string, std::string> after = TreeValues(tree);
      if (std::string(group) == "Sound")
      {
        EXPECT_NEAR(tree["SoundFreq"].ReadAs<float>(), 57.52416f, 1e-4f);
        after.erase("SoundFreq");
        before.erase("SoundFreq");
      }
      EXPECT_EQ(after, before) << group;
      EXPECT_FALSE(GuiInGamePanelMode);
    }
  }
}

TEST_P(HeadlessRows, AnAllowedValueStaysAndAnOffListValueBecomesTheFirstOption)
{
  Node tree = BuildDefaultSettings();
  tree.StoreAt<int>("NbSoundChannels", 6);
  tree.StoreAt<std::string>("RecordWavFormat", "flac_pcm16");
  Frame([&] {
    SettingsGroupSync(tree, "Sound", true);
    GuiSettingsSection(tree, "Sound");
    SettingsGroupSync(tree, "Sound", false);
  });
  EXPECT_EQ(tree["NbSoundChannels"].ReadAs<int>(), 6);
  EXPECT_EQ(tree["RecordWavFormat"].ReadAs<std::string>(), "flac_pcm16");
  // A value of another type has lost its range and gets no row; a text of the same type
  // keeps it, so the combo snaps it.
  Node fresh = BuildDefaultSettings();
  fresh["RecordWavFormat"].Store<std::string>("mp3");
  Frame([&] {
    SettingsGroupSync(fresh, "Sound", true);
    GuiSettingsSection(fresh, "Sound");
    SettingsGroupSync(fresh, "Sound", false);
  });
  EXPECT_EQ(fresh["RecordWavFormat"].ReadAs<std::string>(), "wav_float32");
}

TEST_P(HeadlessRows, LongTextsAreNeitherShownNorStoredCut)
{
  std::string text(3000, 'a');
  text += "end";
  const std::string original = text;
  for (int frame = 0; frame < 2; ++frame)
    Frame([&] { EXPECT_FALSE(GuiInputTextGrowing("##long", text)); });
  EXPECT_EQ(text, original);
}

TEST_P(HeadlessRows, PanelModeScopeRestoresTheFlag)
{
  GuiInGamePanelMode = false;
  {
    GuiPanelModeScope scope(true);
    EXPECT_TRUE(GuiInGamePanelMode);
    Frame([] { GuiHelpMarker("x"); });
  }
  EXPECT_FALSE(GuiInGamePanelMode);
}

TEST_P(HeadlessRows, ConfigCheckboxAndComboWithoutInputReportNothing)
{
  Node tree = BuildDefaultSettings();
  const bool before = tree["Throttle"].ReadAs<bool>();
  Frame([&] {
    EXPECT_FALSE(GuiConfigCheckbox(tree, "Frame Limit##Throttle", "Throttle"));
    int index = 1;
    const char* options[] = {"a", "b"};
    EXPECT_FALSE(GuiCombo("A long label that may move above##combo", &index, options, 2));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(GuiCombo("none", &index, options, 0));
  });
  EXPECT_EQ(tree["Throttle"].ReadAs<bool>(), before);
}

TEST_P(HeadlessRows, NetworkSectionWithoutInputChangesNothingAndKeepsLongAddresses)
{
  Node tree = BuildDefaultSettings();
  const std::string longAddress(400, 'h');
  tree.StoreAt<std::string>("AddressOut", longAddress);
  std::map<std::string, std::string> before = TreeValues(tree);
  for (int frame = 0; frame < 3; ++frame)
    Frame([&] { GuiNetworkSection(tree); });
  EXPECT_EQ(TreeValues(tree), before);
  EXPECT_EQ(tree["AddressOut"].ReadAs<std::string>(), longAddress);
}

// A wide page keeps labels beside their widgets, a narrow one moves them above.
INSTANTIATE_TEST_SUITE_P(Widths, HeadlessRows, ::testing::Values(900.0f, 160.0f));

// The listen address has its labelled row beside the local port, typed into like the peer
// address; the "Debug output" rows no longer show it as a raw field.
TEST(NetworkSection, TheListenAddressHasItsOwnLabelledRow)
{
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  auto draw = [&] { GuiNetworkSection(tree); };
  ImVec2 at;
  ASSERT_TRUE(gui.FindItem("Local address##AddressIn", draw, at));
  gui.Click(at, draw);
  ImGui::GetIO().AddInputCharactersUTF8("10.0.0.2");
  gui.Frame(draw);
  gui.Frame(draw);
  EXPECT_EQ(tree["AddressIn"].ReadAs<std::string>(), "10.0.0.2");
  EXPECT_EQ(tree["AddressOut"].ReadAs<std::string>(), "127.0.0.1");
  // Once the field is left, a value arriving from elsewhere shows on the next frame.
  ImGui::ClearActiveID();
  gui.Frame(draw);
  tree.StoreAt<std::string>("AddressIn", "");
  gui.Frame(draw);
  EXPECT_EQ(tree["AddressIn"].ReadAs<std::string>(), "");
  EXPECT_TRUE(SettingKeyHasNoRow("AddressIn"));
}

// The "(?)" sign goes beside its item while the line has room for it, else whole under it:
// never wrapped into a column of single characters at the page's edge.
TEST(HelpMarker, StaysOnOneLineBesideOrUnderItsItem)
{
  CHeadlessGui gui(320.0f, 300.0f);
  struct Case
  {
    const char* label;
    bool sameLine;
  } cases[] = {{"Short", true},
               {"A label long enough to run past the right edge of this narrow page", false}};
  for (const Case& c : cases)
  {
    ImRect label, sign, page;
    gui.Frame([&] {
      ImGui::TextUnformatted(c.label);
      label = ImGui::GetCurrentContext()->LastItemData.Rect;
      GuiHelpMarker("help");
      sign = ImGui::GetCurrentContext()->LastItemData.Rect;
      page = ImGui::GetCurrentWindow()->InnerClipRect;
    });
    EXPECT_LE(sign.GetHeight(), ImGui::GetFontSize() + 0.5f) << c.label;
    EXPECT_LE(sign.Max.x, page.Max.x + 0.5f) << c.label;
    if (c.sameLine)
      EXPECT_EQ(sign.Min.y, label.Min.y) << c.label;
    else
      EXPECT_GE(sign.Min.y, label.Max.y) << c.label;
  }
}
