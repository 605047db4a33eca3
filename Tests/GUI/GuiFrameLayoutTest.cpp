// The settings window's column split with the interface font: at the start size and the
// minimum width every tab label shows whole, in each theme and language and on scaled
// displays, with no scroll arrows; and the split's own rules.

#include "GUI/GuiFonts.h"
#include "GUI/GuiFrameLayout.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace
{
  struct LayoutCase
  {
    int theme;
    int language;
    float width;
    float height;
    float scale = 1.0f;
  };

  std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info)
  {
    const LayoutCase& c = info.param;
    return "Theme" + std::to_string(c.theme) + (c.language == 1 ? "Chinese" : "English") + std::to_string(int(c.width)) +
           (c.scale != 1.0f ? "Scale" + std::to_string(int(c.scale * 100.0f)) : std::string());
  }

  class FrameLayoutTest : public ::testing::TestWithParam<LayoutCase>
  {
  protected:
    void SetUp() override
    {
      m_language = GetUiLanguage();
      m_context = ImGui::CreateContext();
      ImGuiIO& io = ImGui::GetIO();
      io.IniFilename = nullptr;
      // Glyphs are rasterised as text asks for them; nothing uploads them here.
      io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
      SetUiThemeIndex(GetParam().theme);
      GuiApplyTheme();
      SelectInterfaceFont(io, GetParam().scale);
      ImGui::GetStyle().FontSizeBase = 18.0f * GetParam().scale;
      SetUiLanguage(GetParam().language);
    }
    void TearDown() override
    {
      ImGui::DestroyContext(m_context);
      SetUiLanguage(m_language);
      SetUiThemeIndex(0);
    }

    // One frame laid out as the settings window's: the window's padding, the split, the
    // settings pane with its inset and padding, and the tab bar in it. The tab bar as it
    // was laid out.
    const ImGuiTabBar* Frame(float width, float height)
    {
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(width, height);
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("Lumenforge", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
      const ImGuiStyle& style = ImGui::GetStyle();
      const bool orig = GuiThemeIsClassic();
      const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
      const float W = ImGui::GetContentRegionAvail().x;
      ColumnSplitInput split;
      split.width = W;
      split.scale = s;
      split.spacing = style.ItemSpacing.x;
      split.inset = orig ? 0.0f : 16.0f * s;
      split.childPadding = style.WindowPadding.x;
      split.tabsWidth = GuiTabBarWidth(kSettingsTabLabels, 7);
      split.narrow = W < 1100.0f * s;
      const float L = GuiLeftColumnWidth(split);
      m_leftWidth = L;
      ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + L + split.spacing + split.inset, ImGui::GetCursorPosY()));
      const ImGuiTabBar* bar = nullptr;
      if (ImGui::BeginChild("Settings", ImVec2(std::max(1.0f, W - L - split.spacing - 2.0f * split.inset), 300.0f),
                            orig ? ImGuiChildFlags_Borders : ImGuiChildFlags_AlwaysUseWindowPadding))
      {
        if (ImGui::BeginTabBar("SettingsTabs", split.narrow ? ImGuiTabBarFlags_FittingPolicyScroll
                                                            : ImGuiTabBarFlags_FittingPolicyMixed))
        {
          for (const char* label : kSettingsTabLabels)
            if (ImGui::BeginTabItem(TranslateUi(label)))
              ImGui::EndTabItem();
          bar = ImGui::GetCurrentTabBar();
          ImGui::EndTabBar();
        }
      }
      ImGui::EndChild();
      ImGui::End();
      ImGui::Render();
      return bar;
    }

    ImGuiContext* m_context = nullptr;
    int m_language = 0;
    float m_leftWidth = 0.0f;
  };
}

TEST_P(FrameLayoutTest, EveryTabLabelIsWhole)
{
  const LayoutCase& c = GetParam();
  const ImGuiTabBar* bar = nullptr;
  for (int i = 0; i < 3; ++i)
    bar = Frame(c.width, c.height);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->Tabs.Size, 7);
  for (const ImGuiTabItem& tab : bar->Tabs)
    EXPECT_GE(tab.Width + 0.5f, tab.ContentWidth) << "a tab shrunk below its label";
  EXPECT_LE(bar->WidthAllTabsIdeal, bar->BarRect.GetWidth() + 0.5f) << "the tabs need scroll arrows";
  EXPECT_FALSE(bar->ScrollButtonEnabled);
  // The library keeps a useful width: 36 % of it, 30 % in the narrow layout.
  const float W = c.width - 2.0f * ImGui::GetStyle().WindowPadding.x;
  EXPECT_GE(m_leftWidth, (W < 1100.0f * c.scale ? 0.3f : 0.36f) * W - 0.5f);
}

INSTANTIATE_TEST_SUITE_P(StartAndMinimumSizes, FrameLayoutTest,
                         ::testing::Values(LayoutCase{0, 0, 1280, 800}, LayoutCase{1, 0, 1280, 800},
                                           LayoutCase{2, 0, 1280, 800}, LayoutCase{0, 1, 1280, 800},
                                           LayoutCase{1, 1, 1280, 720}, LayoutCase{2, 1, 1280, 720},
                                           LayoutCase{0, 0, 1600, 900}, LayoutCase{0, 0, 1280, 800, 1.25f},
                                           LayoutCase{1, 1, 1280, 800, 1.25f}, LayoutCase{0, 0, 1600, 1000, 1.5f}),
                         CaseName);

TEST(ColumnSplit, TheLibraryGivesWayToTheTabsDownToItsFloor)
{
  ColumnSplitInput in;
  in.width = 1264.0f;
  in.spacing = 10.0f;
  in.inset = 16.0f;
  in.childPadding = 18.0f;
  in.tabsWidth = 300.0f;
  // Room enough: the usual 52 %.
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), 0.52f * 1264.0f - 5.0f);
  // Wide tabs: the pane gets exactly their width.
  in.tabsWidth = 700.0f;
  const float L = GuiLeftColumnWidth(in);
  EXPECT_FLOAT_EQ(1264.0f - L - 10.0f - 32.0f - 36.0f, 700.0f);
  // Tabs wider still: the library keeps 36 %, and the tabs shrink.
  in.tabsWidth = 1000.0f;
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), 0.36f * 1264.0f);
  // Narrow: 40 %, at least 360 s, when even 30 % would leave the tabs too little room.
  in.narrow = true;
  in.width = 1000.0f;
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), 400.0f);
  in.width = 800.0f;
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), 360.0f);
  // Narrow on a scaled display: the library gives way so that the tabs fit.
  in.width = 1264.0f;
  in.scale = 1.25f;
  in.tabsWidth = 714.0f;
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), 1264.0f - 10.0f - 32.0f - 36.0f - 714.0f);
  // Tabs narrow enough for the usual share: the share stays.
  in.tabsWidth = 300.0f;
  EXPECT_FLOAT_EQ(GuiLeftColumnWidth(in), std::max(0.4f * 1264.0f, 360.0f * 1.25f));
}
