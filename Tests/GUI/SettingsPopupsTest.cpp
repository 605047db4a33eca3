// The bottom bar's popups drawn headless: each opens centred on the window with a title
// from the text tables (its id hidden), in English and in Chinese; the save popup names the
// settings file it writes; the read-me address, and a read-me that xdg-open cannot open
// reported with its path; a file dialog that cannot open asks for the path in a field of
// its own instead; "Saved" only once the file is written, and a failed save shown with its
// file and reason.

#include "GUI/BottomBarTestLayout.h"
#include "GUI/FailedFileDialog.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiLinkButton.h"
#include "GUI/GuiPathPrompt.h"
#include "GUI/GuiPopups.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiState.h"
#include "GUI/GuiVisitSaves.h"
#include "GUI/GuiTexts.h"
#include "GUI/HeadlessImGui.h"
#include "OSD/FileDialogHelper.h"
#include "Support/LogCapture.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

    void DrawBar()
    {
      OpenPendingPopup();
      const BottomBarLayout layout = WholeWindowBottomBarLayout();
      DrawBottomBar(layout, m_edited, m_selectedRow, m_start, m_commit, nullptr, m_inputs);
    }

    void Frame()
    {
      m_gui.Frame([&] { DrawBar(); });
    }

    // One frame, with the text it drew (ImGui's log of rendered text).
    std::string FrameText()
    {
      std::string text;
      m_gui.Frame([&] {
        ImGui::LogToBuffer();
        DrawBar();
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
      });
      return text;
    }

    // The popup the case's button opens, once it is placed.
    const ImGuiWindow* OpenPopupOf(const PopupCase& c)
    {
      Frame();
      const char* button = c.button[0] == '#' ? c.button : TranslateUi(c.button);
      CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), button));
      for (int i = 0; i < 4; ++i)
        Frame();
      return OpenPopupWindow();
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
    const ImGuiWindow* popup = OpenPopupOf(c);
    ASSERT_NE(popup, nullptr) << c.title;
    EXPECT_STREQ(popup->Name, GuiPopupName(c.title).c_str());
    // The title bar shows the part before "##".
    const std::string name = popup->Name;
    const std::string visible = name.substr(0, name.find("##"));
    const std::string title = c.title;
    EXPECT_EQ(name.substr(name.find("##")), "#" + title.substr(title.find("##"))) << "an id hidden in every language";
    if (GetParam() == 1)
    {
      EXPECT_EQ(visible, title.substr(0, title.find("##")));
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

// "Save to Default" writes the settings file the program read: the popup names it, wherever
// the settings folder is ($XDG_CONFIG_HOME/kestrel/ for an installed program).
TEST_P(SettingsPopupsTest, TheSavePopupNamesTheFileItWritesByDefault)
{
  CTempDir dir;
  const std::string file = (dir.Path() / "my config" / "kestrel" / "Kestrel.ini").string();
  const std::string saved = LastSettingsPath;
  LastSettingsPath = file;
  Frame();
  CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), TranslateUi("保存设置")));
  for (int i = 0; i < 4; ++i)
    Frame();
  const bool open = CHeadlessImGui::PopupOpen(GuiPopupName("保存设置##SaveSettings").c_str());
  const std::string text = FrameText();
  ImGui::ClosePopupToLevel(0, false);
  Frame();
  LastSettingsPath = saved;
  ASSERT_TRUE(open);
  EXPECT_NE(text.find(TranslateUi("默认位置（设置文件夹中的 Kestrel.ini）：")), std::string::npos) << text;
  EXPECT_NE(text.find(file), std::string::npos) << text;
  EXPECT_EQ(text.find("~/.config"), std::string::npos) << text;
}

// xdg-open tells that it found no program only by its exit status, which may come frames
// after the click: then the window says the read-me could not be opened and shows its path,
// as it does at once when there is no xdg-open at all.
TEST_P(SettingsPopupsTest, AReadmeThatXdgOpenCannotOpenIsReportedWithItsPath)
{
  struct Case
  {
    const char* name;
    const char* handler; // the script on PATH as xdg-open; none when null
    bool opens;
  };
  const Case cases[] = {
    {"a handler that opens it", "#!/bin/sh\nexit 0\n", true},
    {"a handler that finds no program", "#!/bin/sh\nexit 3\n", false},
    {"no handler", nullptr, false},
  };
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    const std::filesystem::path tools = dir.Path() / "tools";
    std::filesystem::create_directories(tools);
    std::filesystem::create_directories(dir.Path() / "read me");
    const std::string readme = (dir.Path() / "read me" / "README.md").string();
    std::ofstream(readme) << "# Kestrel\n";
    if (c.handler)
    {
      std::ofstream(tools / "xdg-open") << c.handler;
      std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", tools.c_str(), 1);
    CLogCapture log;
    std::string error;
    const std::string url = FileUrlOfPath(readme);
    const bool started = GuiOpenLink(url, error);
    setenv("PATH", savedPath.c_str(), 1);
    if (!c.handler)
    {
      EXPECT_FALSE(started);
      EXPECT_TRUE(log->Logged("E GUI: could not open '" + url + "': ")) << error;
      continue;
    }
    ASSERT_TRUE(started) << error;
    // Started is not opened: the verdict is the handler's.
    ASSERT_FALSE(log->HasInfo("GUI: opened '" + url + "'."));
    const std::string title = GuiPopupName("无法打开说明文档##LinkFailed");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!log->Logged("GUI: opened '" + url + "'.") && !log->Logged("GUI: could not open '" + url + "'") &&
           std::chrono::steady_clock::now() < limit)
    {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 3; ++i)
      Frame();
    const bool open = CHeadlessImGui::PopupOpen(title.c_str());
    const std::string text = FrameText();
    if (!ImGui::GetCurrentContext()->OpenPopupStack.empty())
      ImGui::ClosePopupToLevel(0, false);
    Frame();
    if (c.opens)
    {
      EXPECT_TRUE(log->HasInfo("GUI: opened '" + url + "'."));
      EXPECT_FALSE(open);
      continue;
    }
    EXPECT_TRUE(log->HasError("GUI: could not open '" + url +
                              "': xdg-open ended with status 3: it found no program to open the file."));
    EXPECT_FALSE(log->Logged("GUI: opened"));
    ASSERT_TRUE(open);
    EXPECT_NE(text.find(TranslateUi("xdg-open 未能用任何程序打开它（例如浏览器）。它的位置：")), std::string::npos) << text;
    EXPECT_NE(text.find(readme), std::string::npos) << text;
  }
}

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

// The interface language changes while a popup is open (the window follows another writer's
// UiLanguage): each popup stays open under its new title, and the typed-path field keeps
// what the player typed, since they are opened under ids that are the same in every language.
TEST_P(SettingsPopupsTest, APopupStaysOpenThroughALanguageSwitch)
{
  for (const PopupCase& c : kPopups)
  {
    const ImGuiWindow* popup = OpenPopupOf(c);
    ASSERT_NE(popup, nullptr) << c.title;
    const ImGuiID id = popup->ID;
    SetUiLanguage(1 - GetParam());
    for (int i = 0; i < 3; ++i)
      Frame();
    popup = OpenPopupWindow();
    ASSERT_NE(popup, nullptr) << c.title;
    EXPECT_EQ(popup->ID, id) << c.title;
    EXPECT_TRUE(popup->Active) << c.title;
    SetUiLanguage(GetParam());
    ImGui::ClosePopupToLevel(0, false);
    Frame();
  }

  CLogCapture log;
  ASSERT_TRUE(FailAFileDialog());
  ASSERT_TRUE(GuiPathPromptAfterDialog(PathPromptKind::RomFolder, ""));
  for (int i = 0; i < 3; ++i)
    Frame();
  ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPathPromptTitle().c_str()));
  ImGui::GetIO().AddInputCharactersUTF8("/media/usb-drive/roms");
  Frame();
  SetUiLanguage(1 - GetParam());
  for (int i = 0; i < 3; ++i)
    Frame();
  ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPathPromptTitle().c_str()));
  ImGui::GetIO().AddInputCharactersUTF8("/");
  Frame();
  SetUiLanguage(GetParam());
  for (int i = 0; i < 2; ++i)
    Frame();
  m_edited.StoreAt<std::string>("ROMPath", "");
  ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi("确定"), [&] { DrawBar(); }));
  EXPECT_EQ(m_edited.At("ROMPath").ReadAs<std::string>(), "/media/usb-drive/roms/");
}

// A dialog that cannot be shown is logged with the reason, and the path is then typed in a
// field of the window's own: SDL with no dialog driver by that name (as on a display with
// neither a portal nor zenity), and zenity (the one installed) with no display to show the
// dialog on, as for Kestrel on KMSDRM from a console: it exits as a cancel does and says why
// only on its error output.
TEST(FileDialogFailure, ADialogThatCannotOpenIsLoggedAndAsksForThePath)
{
  // Nor a Wayland compositor that may run on the machine.
  ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), backend("GDK_BACKEND", "x11");
  ScopedEnv driver("SDL_FILE_DIALOG_DRIVER", nullptr);
  const struct
  {
    const char* driver; // SDL's; null for zenity
    const char* error;  // empty for SDL's own words
  } cases[] = {
    { "none", "" },
    // Last, as without zenity the test ends there.
    { nullptr, "zenity: cannot open display" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.driver ? c.driver : "zenity");
    if (!c.driver && FindFileDialogHelper().empty())
      GTEST_SKIP() << "zenity is not installed";
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    if (c.driver)
      SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, c.driver);
    CLogCapture log;
    std::string path;
    EXPECT_FALSE(PickIniOpenPath(nullptr, path));
    EXPECT_TRUE(LastFileDialogFailed());
    if (*c.error)
      EXPECT_EQ(LastFileDialogError(), c.error);
    else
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
    std::string shown;
    gui.Frame([&] {
      ImGui::LogToBuffer();
      draw();
      shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    EXPECT_FALSE(GuiPathPromptPending());
    ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPathPromptTitle().c_str()));
    // An installed zenity that has no display says why; installing one is no answer then.
    const std::string install = TranslateUi("安装 zenity 或 xdg-desktop-portal 后即可使用文件对话框。");
    EXPECT_EQ(shown.find(install) != std::string::npos, c.driver != nullptr) << shown;
    if (!c.driver)
    {
      EXPECT_NE(shown.find(c.error), std::string::npos) << shown;
    }
    ASSERT_TRUE(gui.ClickPopupItem(TranslateUi("确定"), draw));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(kind, PathPromptKind::LoadSettings);
    EXPECT_EQ(typed, "/tmp/typed.ini");
  }
}

// zenity (here a script first on PATH) shows the dialogs: it is asked for the "Save as"
// dialog with its title, start and file kinds; its path is the answer, its cancel a plain
// false, and a zenity that cannot show the dialog (no display: a cancel's status, with GTK's
// line on its error output) asks for the path as a dialog that cannot open does.
TEST(FileDialogFailure, ZenityShowsTheDialogAndItsAnswerIsTaken)
{
  CTempDir dir;
  const std::filesystem::path tools = dir.Path() / "tools";
  std::filesystem::create_directories(tools);
  const std::string args = (dir.Path() / "args").string(), answer = (dir.Path() / "answer").string();
  std::ofstream(tools / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << "'\n. '" << answer << "'\n";
  std::filesystem::permissions(tools / "zenity", std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", (tools.string() + ":" + std::getenv("PATH")).c_str());
  ScopedEnv driver("SDL_FILE_DIALOG_DRIVER", nullptr);
  ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
  const struct
  {
    const char* answer;
    bool chosen;
    const char* path;
    const char* error; // empty: not failed
  } cases[] = {
    { "printf '/home/player/my settings/other.ini\\n'", true, "/home/player/my settings/other.ini", "" },
    { "exit 1", false, "", "" },
    { "printf '\\n(zenity:4242): Gtk-WARNING **: 23:36:48.269: cannot open display: :987\\n' >&2; exit 1", false, "",
      "zenity: cannot open display: :987" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.answer);
    std::ofstream(answer) << c.answer << "\n";
    CLogCapture log;
    std::string picked;
    EXPECT_EQ(PickIniSavePath(nullptr, picked), c.chosen);
    EXPECT_EQ(picked, c.path);
    EXPECT_EQ(LastFileDialogFailed(), *c.error != '\0');
    EXPECT_EQ(LastFileDialogError(), c.error);
    if (*c.error)
    {
      EXPECT_TRUE(log->HasError(std::string("GUI: the file dialog could not be opened (") + c.error +
                                "); the path can be typed instead."));
    }
    std::ifstream asked(args);
    const std::string askedText((std::istreambuf_iterator<char>(asked)), std::istreambuf_iterator<char>());
    EXPECT_EQ(askedText, std::string("--file-selection\n--save\n--confirm-overwrite\n--title=") + TranslateUi("设置另存为") +
                            "\n--filename=Kestrel.ini\n--file-filter=" + TranslateUi("Lumenforge 设置文件 (*.ini)") +
                            " | *.ini\n--file-filter=" + TranslateUi("所有文件 (*.*)") + " | *\n");
  }
  SDL_Quit();
}

// A typed "Save as" target that exists is replaced only after a second OK, as a file dialog
// asks before it overwrites; a new file needs one.
TEST(FileDialogFailure, ATypedSaveAsOverAnExistingFileAsksFirst)
{
  CTempDir dir;
  const std::string existing = (dir.Path() / "other.ini").string();
  std::ofstream(existing) << "[ Global ]\n";
  const std::string fresh = (dir.Path() / "new.ini").string();
  ASSERT_TRUE(FailAFileDialog());

  CHeadlessImGui gui(1280.0f, 800.0f);
  for (const std::string& target : { existing, fresh })
  {
    SCOPED_TRACE(target);
    PathPromptKind kind = PathPromptKind::RomFolder;
    std::string typed;
    bool confirmed = false;
    std::string shown;
    auto draw = [&] {
      ImGui::LogToBuffer();
      GuiPathPromptOpenPending();
      confirmed = GuiPathPromptDraw(kind, typed) || confirmed;
      shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
    };
    ASSERT_TRUE(GuiPathPromptAfterDialog(PathPromptKind::SaveSettingsAs, target));
    gui.Frame(draw);
    gui.Frame(draw);
    ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPathPromptTitle().c_str()));
    const std::string question = TranslateUi("该文件已存在。再按一次确定将用当前设置替换它。");
    EXPECT_EQ(shown.find(question), std::string::npos);
    ASSERT_TRUE(gui.ClickPopupItem(TranslateUi("确定"), draw));
    if (target == existing)
    {
      EXPECT_FALSE(confirmed);
      gui.Frame(draw);
      EXPECT_NE(shown.find(question), std::string::npos) << shown;
      ASSERT_TRUE(gui.ClickPopupItem(TranslateUi("确定"), draw));
    }
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(kind, PathPromptKind::SaveSettingsAs);
    EXPECT_EQ(typed, target);
  }
}

// "Save to Default" says "Saved" only once the file is written. A settings folder that takes
// no writes (also behind a linked settings file) gets "Not saved" and a popup with the file
// that would have been written, the system's reason and what became of the change; the
// terminal line has the same file and reason.
TEST_P(SettingsPopupsTest, SaveToDefaultSaysSavedOnlyOnceTheFileIsWritten)
{
  CTempDir dir;
  const std::filesystem::path folder = dir.Path() / "settings";
  std::filesystem::create_directories(folder);
  const std::string real = (folder / "Kestrel.ini").string();
  std::ofstream(real) << "[ Global ]\nVolume = 1\n";
  CTempDir links;
  const std::string link = links.File("Kestrel.ini");
  std::filesystem::create_symlink(real, link);
  const std::string linked = std::filesystem::weakly_canonical(real).string();
  const std::string saved = LastSettingsPath;
  const std::string savedWord = TranslateUi("已保存");
  const std::string notSavedWord = TranslateUi("未保存");

  // The status row's words after the count of ROMs, the popup's text, and the terminal. Each
  // save changes the setting: a save that changes nothing writes nothing and cannot fail.
  int volume = 7;
  auto saveOnce = [&](const std::string& path) {
    LastSettingsPath = path;
    m_edited.StoreAt("Volume", volume++);
    Frame();
    CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), TranslateUi("保存设置")));
    for (int i = 0; i < 4; ++i)
      Frame();
    std::string out;
    if (!m_gui.ClickPopupItem(TranslateUi("保存到默认位置"), [&] { DrawBar(); }))
      return std::string("the button was not found");
    out += std::string("before the write: ") + (FrameText().find(savedWord) == std::string::npos ? "-" : "Saved");
    CLogCapture log;
    testing::internal::CaptureStdout();
    CWaitingSettingsSave save;
    // Every setting of the page's tree is the player's.
    GuiState state;
    state.settingsPath = path;
    state.playerWord.Reset(Util::Config::Node("Global"));
    state.editedConfig = m_edited;
    GuiBeginRequestedSave(save, state);
    EXPECT_FALSE(save.Active());
    const std::string printed = testing::internal::GetCapturedStdout();
    Frame();
    Frame();
    const std::string after = FrameText();
    const bool failurePopup = CHeadlessImGui::PopupOpen(GuiPopupName("设置未保存##SaveFailed").c_str());
    ImGui::ClosePopupToLevel(0, false);
    Frame();
    out += std::string(" | after: ") + (after.find(notSavedWord) != std::string::npos ? "Not saved"
                                        : after.find(savedWord) != std::string::npos  ? "Saved"
                                                                                      : "-");
    out += failurePopup ? " | popup" : " | no popup";
    out += after.find(path == link ? linked : real) != std::string::npos ? " | shows the file" : "";
    out += path == link && after.find(link) != std::string::npos ? " | shows the link" : "";
    out += after.find("Read-only file system") != std::string::npos ? " | shows the reason" : "";
    out += printed.find("successfully saved") != std::string::npos ? " | printed success" : "";
    for (const std::string& line : log->errors)
      out += " | " + line;
    return out;
  };

  const std::string written = saveOnce(real);
  LastSettingsPath = saved;
  EXPECT_EQ(written, "before the write: - | after: Saved | no popup | printed success");

  const std::optional<std::string> text = InReadOnlyFolder(folder, [&] {
    std::string out = saveOnce(real) + "\n" + saveOnce(link) + "\n";
    LastSettingsPath = saved;
    return out;
  });
  LastSettingsPath = saved;
  if (!text)
    GTEST_SKIP() << "this machine cannot make a folder read-only";
  EXPECT_EQ(*text, "before the write: - | after: Not saved | popup | shows the file | shows the reason | Unable to "
                   "write to '" + real + "': Read-only file system. Configuration will not be saved.\n"
                   "before the write: - | after: Not saved | popup | shows the file | shows the reason | Unable to "
                   "write to '" + linked + "': Read-only file system. Configuration will not be saved.\n");
}

// "Save and Quit" whose write failed keeps the window with the failure, and lets the player
// quit without saving or go back.
TEST_P(SettingsPopupsTest, AFailedSaveAndQuitAsksWhetherToQuitWithoutSaving)
{
  Util::Config::IniSaveResult result;
  result.outcome = Util::Config::IniSaveResult::EOutcome::Busy;
  result.file = "/home/player/.config/kestrel/Kestrel.ini";
  for (const char* button : { "返回", "不保存并退出" })
  {
    SCOPED_TRACE(button);
    m_start = false;
    m_commit = true;
    m_selectedRow = 3;
    GuiTellSettingsSave(result, ESaveFailurePlace::Quit);
    Frame();
    Frame();
    ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPopupName("设置未保存##QuitSaveFailed").c_str()));
    const std::string text = FrameText();
    EXPECT_NE(text.find(TranslateUi("设置没有保存。另一个 Kestrel 正在使用这个设置文件：")), std::string::npos) << text;
    EXPECT_NE(text.find(result.file), std::string::npos) << text;
    ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi(button), [&] { DrawBar(); }));
    const bool quit = std::string(button) == "不保存并退出";
    EXPECT_EQ(m_start, quit);
    EXPECT_EQ(m_commit, !quit);
    EXPECT_EQ(m_selectedRow, quit ? -1 : 3);
    Frame();
    EXPECT_FALSE(CHeadlessImGui::PopupOpen(GuiPopupName("设置未保存##QuitSaveFailed").c_str()));
  }
}

// A save written without settings no line of the file can hold is told as a failed save
// is, naming each of them.
TEST_P(SettingsPopupsTest, ASaveWithoutSomeSettingsNamesThem)
{
  Util::Config::IniSaveResult result;
  result.outcome = Util::Config::IniSaveResult::EOutcome::Saved;
  result.file = "/home/player/Desktop/Copy.ini";
  result.leftOut = { "ROMPath", "scud/BezelImage" };
  GuiTellSettingsSave(result, ESaveFailurePlace::SettingsWindow);
  Frame();
  Frame();
  ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPopupName("部分设置未保存##SavedPartly").c_str()));
  const std::string text = FrameText();
  for (const std::string& part :
       { std::string(TranslateUi("设置已保存，但缺少以下设置：这个文件的任何一行都无法写下它们的值：")), result.file,
         std::string("ROMPath"), std::string("scud/BezelImage") })
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi("确定"), [&] { DrawBar(); }));
  Frame();
  EXPECT_FALSE(CHeadlessImGui::PopupOpen(GuiPopupName("部分设置未保存##SavedPartly").c_str()));
}

// A start whose write failed: the game read the file as it was, and the window, when it
// returns, says so with the file and the reason.
TEST_P(SettingsPopupsTest, AStartWhoseSaveFailedIsToldWhenTheWindowReturns)
{
  Util::Config::IniSaveResult result;
  result.outcome = Util::Config::IniSaveResult::EOutcome::Failed;
  result.file = "/home/player/.config/kestrel/Kestrel.ini";
  result.reason = "Permission denied";
  GuiTellSettingsSave(result, ESaveFailurePlace::GameStart);
  Frame();
  Frame();
  ASSERT_TRUE(CHeadlessImGui::PopupOpen(GuiPopupName("设置未保存##SaveFailed").c_str()));
  const std::string text = FrameText();
  for (const std::string& part : { std::string(TranslateUi("设置没有保存。无法写入这个文件：")), result.file,
                                   std::string(TranslateUi("原因：")) + result.reason,
                                   std::string(TranslateUi("这些更改没有保存，游戏使用的是文件中的设置。")) })
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi("确定"), [&] { DrawBar(); }));
  Frame();
  EXPECT_FALSE(CHeadlessImGui::PopupOpen(GuiPopupName("设置未保存##SaveFailed").c_str()));
}
