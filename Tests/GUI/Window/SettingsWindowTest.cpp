// The settings window of the program under a display of its own with the software Vulkan
// device: its size, theme and language on screen, closing it as a window manager does,
// committing through "Save and Quit", and starting the board boot program from it.

#include "ProgramWindowTest.h"
#include "SettingsWindowPlaces.h"
#include "Support/FolderLockHolder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  using namespace SettingsWindowPlaces;
  struct Pixel
  {
    int r = -1, g = -1, b = -1;
    int Sum() const { return r + g + b; }
  };

  constexpr const char* kReady = "Splash: replaced by the first presented frame";
  constexpr const char* kGameShown = "Window: shown once the first frame had been presented.";
  // Places in a 1280 x 800 window at scale 1 (window coordinates).
  constexpr int kStartX = 133;
  // The Controls tab, its second row ("P2 Start" while no game is selected), and the
  // binding editor's "Rebind" and, with one binding listed, its "Done" and "Rebind".
  constexpr int kControlsTabX = 962;
  constexpr int kTabY = 63;
  constexpr int kKeyRowX = 900;
  constexpr int kSecondKeyRowY = 172;
  constexpr int kEditorButtonX = 597;
  constexpr int kRebindY = 415;
  constexpr int kDoneAfterCaptureY = 537;
  constexpr int kRebindOneBindingY = 381;
  // The editor's left edge beside its buttons, the game list behind it while the editor is
  // closed (no page of the right half reaches it); the editor's first binding; the line
  // under the bindings that holds the capture's prompt with one binding listed (the second
  // binding with two).
  constexpr WindowArea kEditorLeftEdge{528, 402, 36, 26};
  constexpr WindowArea kEditorFirstBinding{616, 284, 84, 22};
  constexpr WindowArea kEditorPromptLine{538, 330, 120, 20};
  // A strip above the quit confirmation's place that the failure popup of "Save and Quit",
  // taller, covers.
  constexpr WindowArea kFailurePopupTop{560, 330, 160, 8};
  // The bottom panel's status row after the count of ROMs.
  constexpr WindowArea kStatusRow{140, 742, 700, 22};

  class SettingsWindowTest : public CProgramWindowTest
  {
  protected:
    void Prepare(const std::string& settings)
    {
      if (!PrepareProgramFolder(settings))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    std::string Settings() const { return ReadWholeFile((Root() / "Data/Config/Kestrel.ini").string()); }
    // The settings themselves, after the file's commented preamble.
    std::string GlobalSection() const
    {
      std::string text = Settings();
      std::erase(text, '\r');
      const size_t at = text.find("[ Global ]");
      return at == std::string::npos ? std::string() : text.substr(at);
    }

    // A hand edit of two keys and another copy's save of a third while the window is open.
    void EditWhileOpen()
    {
      std::string text = Settings();
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"CRTcolors = 0", "CRTcolors = 3"},
                                     {"SoundVolume = 100", "SoundVolume = 40"}})
      {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), to);
      }
      WriteWholeFile((Root() / "Data/Config/Kestrel.ini").string(), text + "XResolution = 1282\n");
    }
    static void ExpectEditsKept(const std::string& settings)
    {
      EXPECT_THAT(settings, HasSubstr("CRTcolors = 3\n"));
      EXPECT_THAT(settings, HasSubstr("SoundVolume = 40\n"));
      EXPECT_THAT(settings, HasSubstr("XResolution = 1282\n"));
      EXPECT_THAT(settings, Not(HasSubstr("CRTcolors = 0")));
      EXPECT_THAT(settings, Not(HasSubstr("SoundVolume = 100")));
    }

    // The window's size as the X server has it.
    std::pair<int, int> WindowSize() const
    {
      const std::string out = RunCommand("xwininfo -id " + WindowId()).output;
      int width = 0, height = 0;
      const size_t w = out.find("Width: ");
      const size_t h = out.find("Height: ");
      if (w != std::string::npos)
        width = std::stoi(out.substr(w + 7));
      if (h != std::string::npos)
        height = std::stoi(out.substr(h + 8));
      return {width, height};
    }

    // "Quit", and once its confirmation is on screen (a slow frame could otherwise take the
    // keys before it), Tab to its first button, "Save and Quit", and Return. A click lost
    // while the window was not yet back on screen is made again.
    bool SaveAndQuit()
    {
      return ClickUntilAreaChanges(kQuitX, kButtonY, kConfirmationButton, { "Tab", "Return" });
    }

    // A tab reacts only to a pointer that rested on it for a frame, which a slow frame can
    // skip (the move and the click taken together): the click is made again until the
    // Controls page has made its input system, as it does when first drawn.
    bool OpenControlsPage()
    {
      for (int tries = 0; tries < 4; ++tries)
      {
        Click(kControlsTabX, kTabY);
        if (WaitForLog("Input: gamepad steering sensitivity", 45))
          return true;
        std::printf("The Controls page did not open; its tab is clicked again.\n");
      }
      return false;
    }

    // A double click on a row of the Controls page opens its binding editor; the click pair
    // is made again when the frames came too far apart for a double click. The editor's
    // left edge covers only the game list, which nothing on the Controls page changes, so
    // that its look before is the look to come back once the editor is closed.
    bool OpenBindingEditor(int x, int y)
    {
      m_editorClosed = SettledArea(kEditorLeftEdge);
      for (int tries = 0; tries < 4; ++tries)
      {
        DoubleClick(x, y);
        if (!WaitForAreaChange(kEditorLeftEdge, m_editorClosed, 45).empty())
          return true;
        std::printf("The binding editor did not open; the double click is made again.\n");
      }
      return false;
    }

    // "Rebind" at the given height, until the capture's prompt shows. Then the window holds
    // still while the capture runs (three frames after the prompt first shows), and the
    // binding and the prompt line are what a taken key or Escape will change.
    struct CaptureLook
    {
      std::vector<uint32_t> binding, prompt;
    };
    CaptureLook StartCapture(int rebindY)
    {
      const std::vector<uint32_t> before = QuietArea(kEditorPromptLine);
      for (int tries = 0; tries < 4 && !before.empty(); ++tries)
      {
        Click(kEditorButtonX, rebindY);
        if (!WaitForAreaChange(kEditorPromptLine, before, 45).empty())
          return {QuietArea(kEditorFirstBinding), QuietArea(kEditorPromptLine)};
        std::printf("No capture started; \"Rebind\" is clicked again.\n");
      }
      return {};
    }

    // The key pressed in the capture until the editor's first binding shows something new.
    // Through XTest, as a keyboard types: the capture reads the keyboard's state, which
    // events sent to the window alone need not change, so each press is held past the
    // capture's polling period; the capture takes the key once it is released. A key held
    // while the capture starts is ignored by that capture, which Escape then cancels (the
    // binding stays cleared). Escape, held as long, is pressed until the prompt has gone: a
    // click made before the window is drawn again would reach the capture instead. Then
    // "Rebind", now with one binding listed, starts another capture.
    bool CaptureKey(const std::string& key)
    {
      int rebindY = kRebindY;
      for (int capture = 0; capture < 3; ++capture)
      {
        const CaptureLook capturing = StartCapture(rebindY);
        if (capturing.binding.empty() || capturing.prompt.empty())
          return false;
        for (int presses = 1; presses <= 8; ++presses)
        {
          RunCommand("xdotool keydown " + key + " sleep 0.5 keyup " + key);
          if (WaitUntil([&] { return DifferingPixels(capturing.binding, ReadArea(kEditorFirstBinding)) > 0; },
                        std::chrono::seconds(5), std::chrono::milliseconds(50)))
            return !SettledArea(kEditorFirstBinding).empty();
        }
        std::printf("No key taken after 8 presses; Escape and \"Rebind\" start another capture.\n");
        bool cancelled = false;
        for (int tries = 0; tries < 8 && !cancelled; ++tries)
        {
          RunCommand("xdotool keydown Escape sleep 0.5 keyup Escape");
          cancelled = !WaitForAreaChange(kEditorPromptLine, capturing.prompt, 5).empty();
        }
        if (!cancelled)
          return false;
        rebindY = kRebindOneBindingY;
      }
      return false;
    }

    // "Done" until the game list behind the editor looks as before it opened, the
    // background's fade over.
    bool CloseBindingEditor()
    {
      for (int tries = 0; tries < 4; ++tries)
      {
        Click(kEditorButtonX, kDoneAfterCaptureY);
        if (WaitUntil([&] { return DifferingPixels(m_editorClosed, ReadArea(kEditorLeftEdge)) == 0; }, std::chrono::seconds(45),
                      std::chrono::milliseconds(100)))
          return true;
        std::printf("The binding editor did not close; \"Done\" is clicked again.\n");
      }
      return false;
    }

    // A pixel of a screenshot read back.
    static Pixel PixelAt(const std::string& png, int x, int y)
    {
      const std::string out =
        RunCommand("convert '" + png + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                   "}.r)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.g)] %[fx:int(255*p{" +
                   std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:")
          .output;
      Pixel pixel;
      std::sscanf(out.c_str(), "%d %d %d", &pixel.r, &pixel.g, &pixel.b);
      return pixel;
    }

  private:
    std::vector<uint32_t> m_editorClosed;
  };

  void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts)
  {
    size_t at = 0;
    for (const std::string& part : parts)
    {
      const size_t found = text.find(part, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part;
      at = found + part.size();
    }
  }

}

TEST_F(SettingsWindowTest, OpensLightAndClosingWritesOnlyTheWindowKeys)
{
  Prepare("PostScanlines = 12\nCRTcolors = 0\nSoundVolume = 100\n");
  Start("");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  EXPECT_EQ(WindowSize(), std::make_pair(1280, 800));
  const std::string shot = Capture("light.png");
  // With the window open, the player edits the file by hand and another copy saves.
  EditWhileOpen();
  CloseWindow();
  EXPECT_EQ(Finish(), 0);

  ExpectInOrder(Log(), {"GUI window: 1280x800 (saved 0x0, display DPI scale 1.00, usable area 1920x1080).",
                        "GUI: window created", "Vulkan: settings window context is on \"",
                        "GUI: renderer context ready", "GUI: interface font '",
                        "GUI: settings window on Vulkan (1280x800, ", "GUI: interface ready",
                        "GUI: 1 ROM(s) listed, 0 title(s) translated for the current language, 0 with no identifiable set.",
                        "GUI: game list restored (set '<none>', scroll 0.0 px, filter '').", kReady,
                        "Program terminated normally."});
  // The light theme's bottom panel over its clear colour: warm and bright.
  const Pixel panel = PixelAt(shot, 640, 780);
  EXPECT_GT(panel.Sum(), 600) << panel.r << "," << panel.g << "," << panel.b;
  EXPECT_GE(panel.r, panel.b);

  EXPECT_THAT(Settings(), HasSubstr("Updated window size."));
  const std::string settings = GlobalSection();
  EXPECT_THAT(settings, HasSubstr("GuiWindowWidth = 1280\n"));
  EXPECT_THAT(settings, HasSubstr("GuiWindowHeight = 800\n"));
  EXPECT_THAT(settings, HasSubstr("GuiGameListFilter = \n"));
  EXPECT_THAT(settings, HasSubstr("GuiLastSelectedGame"));
  EXPECT_THAT(settings, HasSubstr("PostScanlines = 12"));
  ExpectEditsKept(settings);
  // Nothing of the edited tree but the window keys.
  EXPECT_THAT(settings, Not(HasSubstr("AutoLaunchGame")));
  EXPECT_THAT(settings, Not(HasSubstr("Vulkan3DEngine")));
  EXPECT_THAT(settings, Not(HasSubstr("MusicVolume")));
}

// The saved size is used, and Chinese labels change the picture of the same place.
TEST_F(SettingsWindowTest, SavedSizeAndChineseLabels)
{
  Prepare("");
  Start("");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  const std::string english = Capture("english.png");
  CloseWindow();
  ASSERT_EQ(Finish(), 0);

  WriteWholeFile((Root() / "Data/Config/Kestrel.ini").string(),
                 "[ Global ]\nROMPath = \"" + Root().string() + "\"\nGuiWindowWidth = 1400\nGuiWindowHeight = 800\nUiLanguage = 1\n");
  fs::remove(Root() / "Data/Kestrel.log");
  Start("-gui");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  EXPECT_EQ(WindowSize(), std::make_pair(1400, 800));
  const std::string chinese = Capture("chinese.png");
  CloseWindow();
  EXPECT_EQ(Finish(), 0);
  EXPECT_THAT(Log(), HasSubstr("GUI: interface language = 中文 (UiLanguage = 1)."));
  EXPECT_THAT(Log(), HasSubstr("GUI window: 1400x800 (saved 1400x800, display DPI scale 1.00, usable area 1920x1080)."));
  EXPECT_THAT(GlobalSection(), HasSubstr("GuiWindowWidth = 1400\n"));

  // The "Start Game" button: the same place and colours, other letters.
  const std::string crop = " -crop 200x30+34+697 +repage ";
  RunCommand("convert '" + english + "'" + crop + "'" + (Root() / "a.png").string() + "'");
  RunCommand("convert '" + chinese + "'" + crop + "'" + (Root() / "b.png").string() + "'");
  const std::string differing =
    RunCommand("compare -metric AE '" + (Root() / "a.png").string() + "' '" + (Root() / "b.png").string() + "' null:").output;
  EXPECT_GT(std::atoi(differing.c_str()), 100) << differing;
  // Outside the labels the two agree: the button's left edge.
  EXPECT_EQ(PixelAt(english, 40, 712).Sum(), PixelAt(chinese, 40, 712).Sum());
}

// A click on the row and on "Start Game" runs the game; the window returns after the
// session, and "Quit" with "Save and Quit" commits what the player changed, into the file
// as it is then: a hand edit made after the window came back stays.
TEST_F(SettingsWindowTest, StartGameRunsTheBootProgramAndSaveAndQuitCommits)
{
  Prepare("Vulkan3DEngine = 0\nUITheme = 1\nCRTcolors = 0\nSoundVolume = 100\n");
  Start("-gui -no-sound");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  // The dark theme's bottom panel: dark and warm.
  const Pixel panel = PixelAt(Capture("dark.png"), 640, 780);
  EXPECT_LT(panel.Sum(), 200) << panel.r << "," << panel.g << "," << panel.b;
  Click(kRowX, kFirstRowY);
  Click(kStartX, kButtonY);
  ASSERT_TRUE(WaitForLog(kGameShown)) << Log();
  CloseWindow(true);
  ASSERT_TRUE(WaitForLog("Session: returned with code")) << Log();
  // The second visit shows the window again.
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  EditWhileOpen();
  ASSERT_TRUE(SaveAndQuit()) << Log();
  EXPECT_EQ(Finish(), 0) << Log();
  ExpectInOrder(Log(), {kReady, "Configuration successfully saved", "kboot.zip' resolves to set 'kboot'",
                        "Session: returned with code 0", "Program terminated normally."});
  EXPECT_THAT(Settings(), HasSubstr("Updated from GUI."));
  const std::string settings = GlobalSection();
  EXPECT_THAT(settings, HasSubstr("GuiLastSelectedGame = kboot\n"));
  ExpectEditsKept(settings);
  // The window edits with the Vulkan engine on whatever the file says; that is no change of
  // the player's, and neither are the defaults it shows.
  EXPECT_THAT(settings, HasSubstr("Vulkan3DEngine = 0\n"));
  EXPECT_THAT(settings, Not(HasSubstr("MusicVolume")));
}

TEST_F(SettingsWindowTest, AutostartRunsTheBootProgramAndTheWindowReturns)
{
  Prepare("");
  Start("-gui -no-sound", "TSLR_AUTOSTART=kboot TSLR_GUI_EXIT_AFTER=20");
  ASSERT_TRUE(WaitForLog(kGameShown)) << Log();
  CloseWindow(true);
  EXPECT_EQ(Finish(), 0) << Log();
  ExpectInOrder(Log(), {"GUI: interface ready", "Configuration successfully saved", "kboot.zip' resolves to set 'kboot'",
                        "Session: returned with code 0", "Program terminated normally."});
  EXPECT_THAT(GlobalSection(), HasSubstr("GuiLastSelectedGame = kboot\n"));
}

// The Common page, shown first, writes an out-of-range output size back clamped on every
// frame, and "Save and Quit" takes that to the file with the window's own keys; a
// shared-axis brake binding and the keys of pages never shown stay as they were, and so do
// the player's comments, unknown keys and game sections: only the lines of changed values
// change, and no default the window shows is added.
TEST_F(SettingsWindowTest, SaveAndQuitWritesTheClampedSizeAndLeavesTheBrakeAndUnshownPages)
{
  Prepare("XResolution = 100   ; my output\nYResolution = 5000\nInputSystem = \"sdlgamepad\"\n"
          "InputBrake = \"KEY_DOWN,JOY1_ZAXIS_POS\"\n; my brake, keep it\nPostGlow = 7\nNbSoundChannels = 4\n"
          "MyFrontEndKey = 42\n\n; my game\n[ kboot ]\nWideScreen = 1 ; wide\n");
  Start("-gui -no-sound");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  ASSERT_TRUE(SaveAndQuit()) << Log();
  EXPECT_EQ(Finish(), 0) << Log();
  const std::string settings = GlobalSection();
  EXPECT_THAT(settings, HasSubstr("XResolution = 160   ; my output\nYResolution = 4320\n"));
  EXPECT_THAT(settings, HasSubstr("InputBrake = \"KEY_DOWN,JOY1_ZAXIS_POS\"\n; my brake, keep it\nPostGlow = 7\n"));
  EXPECT_THAT(settings, HasSubstr("NbSoundChannels = 4\nMyFrontEndKey = 42\n"));
  // The window's keys follow the file's last global setting; the game's section stays.
  EXPECT_THAT(settings, HasSubstr("MyFrontEndKey = 42\nGui"));
  EXPECT_THAT(settings, Not(HasSubstr("GameXMLFile")));
  EXPECT_THAT(settings, HasSubstr("\n\n; my game\n[ kboot ]\nWideScreen = 1 ; wide\n"));
  EXPECT_THAT(Settings(), HasSubstr(";;\n;; Kestrel Configuration File\n;; Updated from GUI.\n;; Written at: "));
}

// A key captured on the Controls page reaches the file through "Save and Quit", and the
// keys of pages never shown keep the file's values (an off-list sound rate among them).
TEST_F(SettingsWindowTest, ABindingCapturedOnTheControlsPageReachesTheFileThroughSaveAndQuit)
{
  Prepare("SoundFreq = 57.6\nInputJoy2XDeadZone = 150\n");
  Start("-gui");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  ASSERT_TRUE(OpenControlsPage()) << Log();
  ASSERT_TRUE(OpenBindingEditor(kKeyRowX, kSecondKeyRowY)) << Log();
  ASSERT_TRUE(CaptureKey("q")) << Log();
  ASSERT_TRUE(CloseBindingEditor()) << Log();
  ASSERT_TRUE(SaveAndQuit()) << Log();
  EXPECT_EQ(Finish(), 0) << Log();
  EXPECT_THAT(Settings(), HasSubstr("Updated from GUI."));
  const std::string settings = GlobalSection();
  EXPECT_THAT(settings, HasSubstr("\nInputStart2 = KEY_Q\n"));
  EXPECT_THAT(settings, Not(HasSubstr("InputStart1")));
  EXPECT_THAT(settings, HasSubstr("\nSoundFreq = 57.6\n"));
  EXPECT_THAT(settings, HasSubstr("\nInputJoy2XDeadZone = 150\n"));
  EXPECT_THAT(settings, Not(HasSubstr("InputJoy1XMinVal")));
}

// "Save and Quit" while another copy keeps the settings file (stopped with Ctrl+Z, say): the
// save waits with the window still drawn, its status row saying so, then gives up after its
// wait; the window stays and says so, and its first button quits without saving; the file is
// as it was.
TEST_F(SettingsWindowTest, ASaveAndQuitThatCannotSaveKeepsTheWindowUntilThePlayerQuitsWithoutSaving)
{
  Prepare("PostScanlines = 12\n");
  Start("-gui -no-sound");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  const std::string before = Settings();
  const std::string file = (Root() / "Data/Config/Kestrel.ini").string();
  const std::string busy = "Another copy of Kestrel is using the settings file '" + file + "'. Configuration will not be saved.";
  // A strip above the quit confirmation that only the taller failure popup covers.
  const std::vector<uint32_t> plain = SettledArea(kFailurePopupTop);
  const std::vector<uint32_t> plainStatus = SettledArea(kStatusRow);
  {
    const CFolderLockHolder holder(Root() / "Data/Config");
    ASSERT_TRUE(holder.Holding());
    ASSERT_TRUE(SaveAndQuit()) << Log();
    ASSERT_TRUE(WaitForLog("Settings: another copy of Kestrel is using the settings file '" + file +
                           "'; the save waits for it."))
      << Log();
    // Frames drawn during the wait show the sign; a machine too slow to draw one before the
    // wait is over cannot tell.
    const std::vector<uint32_t> waiting = SettledArea(kStatusRow);
    const bool stillWaiting = Log().find(busy) == std::string::npos;
    if (stillWaiting)
      EXPECT_GT(DifferingPixels(plainStatus, waiting), 0) << "no sign of the wait on the status row";
    else
      std::printf("The wait was over before the status row could be read; its sign is not checked.\n");
    ASSERT_TRUE(WaitForLog(busy)) << Log();
    ASSERT_TRUE(WaitForLog("GUI: the settings were not saved; the window shows why.")) << Log();
    ASSERT_FALSE(WaitForAreaChange(kFailurePopupTop, plain).empty()) << Log();
    EXPECT_THAT(Log(), Not(HasSubstr("Program terminated")));
    // Reached by the keys, the popup has its first button, "Quit Without Saving", chosen.
    Key("Return");
    // The quit's own write of the window's size meets the same lock, and gives up too.
    ASSERT_TRUE(WaitForLog("Program terminated normally.")) << Log();
  }
  EXPECT_EQ(Finish(), 0) << Log();
  ExpectInOrder(Log(), {kReady, busy, "GUI: the settings were not saved; the window shows why.", busy,
                        "Program terminated normally."});
  EXPECT_EQ(Settings(), before);
}
