// The bottom bar's popups drawn headless: each opens centred on the window with a title
// from the text tables (its id hidden), in English and in Chinese; the read-me address; a
// file dialog that cannot open asks for the path in a field of its own instead.

#include "GUI/GuiBottomBar.h"
#include "GUI/GuiLinkButton.h"
#include "GUI/GuiPathPrompt.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiTexts.h"
#include "GUI/HeadlessImGui.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
  struct PopupCase
  {
    const char* button;  // the bar's button (interface text) or the badge's id
    const char* title;   // the popup's title key
    const char* english; // its visible English title
  };

  const PopupCase kPopups[] = {
    {"开始游戏", "未选择游戏##NoGame", "No Game Selected"},
    {"保存设置", "保存设置##SaveSettings", "Save Settings"},
    {"载入设置", "载入设置##LoadSettings", "Load Settings"},
    {"恢复默认", "恢复默认##ConfirmDefaults", "Restore Defaults"},
    {"退出", "退出##ConfirmExit", "Quit"},
    {"##about_legal_badge", "关于与许可##AboutLegalModal", "About & licence"},
  };

  class SettingsPopupsTest : public ::testing::TestWithParam<int>
  {
  protected:
    void SetUp() override
    {
      m_language = GetUiLanguage();
      SetUiLanguage(GetParam());
    }
    void TearDown() override { SetUiLanguage(m_language); }

    void Frame()
    {
      m_gui.Frame([&] {
        OpenPendingPopup();
        BottomBarLayout layout;
        layout.s = 1.0f;
        layout.sp = ImGui::GetStyle().ItemSpacing.x;
        layout.fh = ImGui::GetFrameHeight();
        layout.rh = 30.0f;
        layout.W = ImGui::GetContentRegionAvail().x;
        layout.H = ImGui::GetContentRegionAvail().y;
        layout.B = layout.rh + layout.fh + 2.0f * layout.sp + 28.0f;
        layout.pad = 16.0f;
        layout.base = ImGui::GetCursorPos();
        DrawBottomBar(layout, m_edited, m_selectedRow, m_start, m_commit, nullptr, m_inputs);
      });
    }

    const ImGuiWindow* OpenPopupWindow() const
    {
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }

    CHeadlessImGui m_gui{1280.0f, 800.0f};
    Util::Config::Node m_edited{"Global"};
    int m_selectedRow = -1;
    bool m_start = false;
    bool m_commit = false;
    std::shared_ptr<CInputs> m_inputs;
    int m_language = 0;
  };
}

TEST_P(SettingsPopupsTest, EachPopupOpensCentredWithItsTranslatedTitle)
{
  for (const PopupCase& c : kPopups)
  {
    Frame();
    const char* button = c.button[0] == '#' ? c.button : TranslateUi(c.button);
    CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), button));
    for (int i = 0; i < 4; ++i)
      Frame();
    const ImGuiWindow* popup = OpenPopupWindow();
    ASSERT_NE(popup, nullptr) << c.title;
    EXPECT_STREQ(popup->Name, TranslateUi(c.title));
    // The title bar shows the part before "##".
    const std::string name = popup->Name;
    const std::string visible = name.substr(0, name.find("##"));
    if (GetParam() == 1)
    {
      EXPECT_EQ(name, c.title);
      for (char ch : visible)
        EXPECT_FALSE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) << "English in Chinese mode: " << visible;
    }
    else
      EXPECT_EQ(visible, c.english);
    const float cx = popup->Pos.x + 0.5f * popup->Size.x;
    const float cy = popup->Pos.y + 0.5f * popup->Size.y;
    EXPECT_NEAR(cx, 640.0f, 1.0f) << c.title;
    EXPECT_NEAR(cy, 400.0f, 1.0f) << c.title;
    ImGui::ClosePopupToLevel(0, false);
    Frame();
    EXPECT_FALSE(m_start) << "no popup ends the visit by opening";
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingsPopupsTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == 1 ? "Chinese" : "English");
                         });

TEST(ReadmeLink, TheAddressIsAFileUrlWithUnsafeBytesEscaped)
{
  EXPECT_EQ(FileUrlOfPath("/opt/kestrel/README.md"), "file:///opt/kestrel/README.md");
  EXPECT_EQ(FileUrlOfPath("/home/a b/K#1/%/读我.md"),
            "file:///home/a%20b/K%231/%25/%E8%AF%BB%E6%88%91.md");
  const std::string url = GuiReadmeUrl();
  EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.size() - 10), "/README.md") << url;
}

TEST(ReadmeLink, AMissingReadmeIsReportedAndLogged)
{
  CTempDir dir;
  CLogCapture log;
  std::string error;
  const std::string url = FileUrlOfPath((dir.Path() / "no such" / "README.md").string());
  EXPECT_FALSE(GuiOpenLink(url, error));
  EXPECT_EQ(error, "there is no file '" + (dir.Path() / "no such" / "README.md").string() + "'");
  EXPECT_TRUE(log->HasError("GUI: could not open '" + url + "': " + error + "."));
}

TEST(FileDialogFailure, ADialogThatCannotOpenIsLoggedAndAsksForThePath)
{
  ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
  // No dialog driver by that name: SDL answers as on a display without portal or zenity.
  SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
  CLogCapture log;
  std::string path;
  EXPECT_FALSE(PickIniOpenPath(nullptr, path));
  EXPECT_TRUE(LastFileDialogFailed());
  EXPECT_FALSE(LastFileDialogError().empty());
  EXPECT_TRUE(log->HasError("GUI: the file dialog could not be opened (" + LastFileDialogError() +
                            "); the path can be typed instead."));
  EXPECT_TRUE(GuiPathPromptAfterDialog(PathPromptKind::LoadSettings, "/tmp/typed.ini"));
  SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  SDL_Quit();

  CHeadlessImGui gui(1280.0f, 800.0f);
  PathPromptKind kind = PathPromptKind::RomFolder;
  std::string typed;
  bool confirmed = false;
  auto draw = [&] {
    GuiPathPromptOpenPending();
    confirmed = GuiPathPromptDraw(kind, typed) || confirmed;
  };
  gui.Frame(draw);
  gui.Frame(draw);
  EXPECT_FALSE(GuiPathPromptPending());
  ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPathPromptTitle()));
  ASSERT_TRUE(gui.ClickPopupItem(TranslateUi("确定"), draw));
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(kind, PathPromptKind::LoadSettings);
  EXPECT_EQ(typed, "/tmp/typed.ini");
}
