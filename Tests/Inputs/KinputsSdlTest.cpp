// kinputs over the SDL systems on an X display of its own: XTest keys, pointer, buttons
// and wheel, SDL virtual joysticks and pipe mice.
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace
{
  // kinputs' exit status when its watchdog ends a run that makes no progress.
  constexpr int kStalledExit = 70;

  class KinputsSdlTest : public ::testing::Test
  {
  protected:
    std::string Run(const std::string& script, const std::string& arguments)
    {
      return RunAll({ { script, arguments } }).front();
    }
    // Each run on a display of its own, all at once.
    std::vector<std::string> RunAll(const std::vector<std::pair<std::string, std::string>>& runs)
    {
      std::vector<std::future<CommandResult>> results;
      for (size_t i = 0; i < runs.size(); i++)
      {
        const std::string path = dir.File("script" + std::to_string(i) + ".txt");
        std::ofstream(path) << runs[i].first;
        const std::string command = "KESTREL_DISPLAY_SCREEN=1024x768x24 " +
                                    ShellQuoted(std::string(KESTREL_SOURCE_DIR) + "/Tests/Support/with-display.sh") + " " +
                                    ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kinputs") + " " + ShellQuoted(path) + " " +
                                    runs[i].second;
        results.push_back(std::async(std::launch::async, [command] {
          // An X server on a loaded machine can stall a run for good (kinputs then ends
          // itself, naming the step): such a run is tried once more, and said so.
          CommandResult result = RunCommand(command);
          if (result.exitCode == kStalledExit)
          {
            fprintf(stderr, "kinputs stalled; running it once more. Its output:\n%s\n", result.output.c_str());
            result = RunCommand(command);
          }
          return result;
        }));
      }
      std::vector<std::string> outputs;
      for (auto& future : results)
      {
        const CommandResult result = future.get();
        EXPECT_EQ(0, result.exitCode) << result.output;
        outputs.push_back(result.output);
      }
      return outputs;
    }
    static bool Has(const std::string& output, const std::string& text)
    {
      return output.find(text) != std::string::npos;
    }
    // A light-gun axis in pointer mode: the pointer p measured from the middle of the
    // picture (origin, size), scaled to min/off/max.
    static int Gun(int p, int origin, int size, int minValue, int offValue, int maxValue)
    {
      const int half = size / 2;
      const int d = p - origin - half;
      if (d < 0)
        return offValue + static_cast<int>(std::max(d, -half) / static_cast<double>(half) * (offValue - minValue));
      const int top = size - half - 1;
      return offValue + static_cast<int>(std::min(d, top) / static_cast<double>(top) * (maxValue - offValue));
    }
    static std::string GunText(const char* x, const char* y, int px, int py, int left, int top, int width, int height)
    {
      return std::string(x) + "=" + std::to_string(Gun(px, left, width, 150, 400, 651)) + " " + y + "=" +
             std::to_string(Gun(py, top, height, 80, 272, 465));
    }

    CTempDir dir;
  };

  TEST_F(KinputsSdlTest, KeysPointerButtonsAndWheel)
  {
    // Every key of the table with the X key that Xvfb's keyboard sends for it. Left out:
    // CLEAR and F13-F15 (no such keys), LEFTPAREN and RIGHTPAREN (shifted keys), SYSREQ
    // (sent as the Print key) and MENU (which SDL reads as the Application key).
    const std::pair<const char*, const char*> keys[] = {
      { "BACKSPACE", "BackSpace" }, { "TAB", "Tab" }, { "RETURN", "Return" }, { "PAUSE", "Pause" },
      { "ESCAPE", "Escape" }, { "SPACE", "space" }, { "QUOTE", "apostrophe" }, { "COMMA", "comma" },
      { "MINUS", "minus" }, { "PERIOD", "period" }, { "SLASH", "slash" }, { "0", "0" }, { "1", "1" }, { "2", "2" },
      { "3", "3" }, { "4", "4" }, { "5", "5" }, { "6", "6" }, { "7", "7" }, { "8", "8" }, { "9", "9" },
      { "SEMICOLON", "semicolon" }, { "EQUALS", "equal" }, { "LEFTBRACKET", "bracketleft" },
      { "BACKSLASH", "backslash" }, { "RIGHTBRACKET", "bracketright" }, { "BACKQUOTE", "grave" }, { "A", "a" },
      { "B", "b" }, { "C", "c" }, { "D", "d" }, { "E", "e" }, { "F", "f" }, { "G", "g" }, { "H", "h" }, { "I", "i" },
      { "J", "j" }, { "K", "k" }, { "L", "l" }, { "M", "m" }, { "N", "n" }, { "O", "o" }, { "P", "p" }, { "Q", "q" },
      { "R", "r" }, { "S", "s" }, { "T", "t" }, { "U", "u" }, { "V", "v" }, { "W", "w" }, { "X", "x" }, { "Y", "y" },
      { "Z", "z" }, { "DEL", "Delete" }, { "KEYPAD0", "KP_0" }, { "KEYPAD1", "KP_1" }, { "KEYPAD2", "KP_2" },
      { "KEYPAD3", "KP_3" }, { "KEYPAD4", "KP_4" }, { "KEYPAD5", "KP_5" }, { "KEYPAD6", "KP_6" },
      { "KEYPAD7", "KP_7" }, { "KEYPAD8", "KP_8" }, { "KEYPAD9", "KP_9" }, { "KEYPADPERIOD", "KP_Decimal" },
      { "KEYPADDIVIDE", "KP_Divide" }, { "KEYPADMULTIPLY", "KP_Multiply" }, { "KEYPADMINUS", "KP_Subtract" },
      { "KEYPADPLUS", "KP_Add" }, { "KEYPADENTER", "KP_Enter" }, { "KEYPADEQUALS", "KP_Equal" }, { "UP", "Up" },
      { "DOWN", "Down" }, { "RIGHT", "Right" }, { "LEFT", "Left" }, { "INSERT", "Insert" }, { "HOME", "Home" },
      { "END", "End" }, { "PGUP", "Prior" }, { "PGDN", "Next" }, { "F1", "F1" }, { "F2", "F2" }, { "F3", "F3" },
      { "F4", "F4" }, { "F5", "F5" }, { "F6", "F6" }, { "F7", "F7" }, { "F8", "F8" }, { "F9", "F9" },
      { "F10", "F10" }, { "F11", "F11" }, { "F12", "F12" }, { "RIGHTSHIFT", "Shift_R" }, { "LEFTSHIFT", "Shift_L" },
      { "RIGHTCTRL", "Control_R" }, { "LEFTCTRL", "Control_L" }, { "RIGHTALT", "Alt_R" }, { "LEFTALT", "Alt_L" },
      { "RIGHTMETA", "Super_R" }, { "LEFTMETA", "Super_L" }, { "ALTGR", "Mode_switch" }, { "HELP", "Help" },
      { "POWER", "XF86PowerOff" }, { "UNDO", "Undo" },
    };
    std::string script;
    for (const auto& [name, keysym] : keys)
      script += std::string("map Start1 KEY_") + name + "\nxkey " + keysym + " down\nframe\nxkey " + keysym +
                " up\nframe\n";
    script += "xmove 10 20\nxbutton 3 down\nframe\nxbutton 3 up\nxwheel 1\nframe\nframe\nxwheel -2\nframe\n";
    const std::string out = Run(script, "--system sdl --groups common --print Start1,Coin1,Start2,Coin2 --set "
                                         "InputCoin1=MOUSE_RIGHT_BUTTON --set InputStart2=MOUSE_WHEEL_UP "
                                         "--set InputCoin2=MOUSE_WHEEL_DOWN --set InputStart1=NONE");
    for (unsigned i = 0; i < std::size(keys); i++)
    {
      EXPECT_TRUE(Has(out, "F" + std::to_string(2 * i + 1) + " Start1=1 ")) << keys[i].first << "\n" << out;
      EXPECT_TRUE(Has(out, "F" + std::to_string(2 * i + 2) + " Start1=0")) << keys[i].first;
    }
    const unsigned f = 2 * std::size(keys);
    EXPECT_TRUE(Has(out, "F" + std::to_string(f + 1) + " Start1=0 Coin1=1 Start2=0 Coin2=0")) << out;
    EXPECT_TRUE(Has(out, "F" + std::to_string(f + 2) + " Start1=0 Coin1=0 Start2=1 Coin2=0")) << out;
    EXPECT_TRUE(Has(out, "F" + std::to_string(f + 3) + " Start1=0 Coin1=0 Start2=0 Coin2=0")) << out;
    EXPECT_TRUE(Has(out, "F" + std::to_string(f + 4) + " Start1=0 Coin1=0 Start2=0 Coin2=1")) << out;
  }

  // A click handled in one batch with the window's focus event still counts: SDL would
  // take it for the click that gave the focus and drop it, which on a busy machine lost
  // clicks sent long after the focus.
  TEST_F(KinputsSdlTest, AClickRightAfterTheFocusCounts)
  {
    const std::string out = Run("xmove 10 20\nxfocus\nxbutton 1 down\nframe\nxbutton 1 up\nframe\n",
                                "--system sdl --groups common --print Coin1 --set InputCoin1=MOUSE_LEFT_BUTTON");
    EXPECT_TRUE(Has(out, "F1 Coin1=1")) << out;
    EXPECT_TRUE(Has(out, "F2 Coin1=0")) << out;
  }

  TEST_F(KinputsSdlTest, GamepadsHotPlugFamilyAndRumble)
  {
    const std::string script = "family\n"
                               "joy add Xbox_Series_X_Controller gamepad 6 15 1 rumble\n"
                               "joy add Logitech_G29_Driving_Force_Racing_Wheel joystick 3 20 1\n"
                               "frame\nfamily\n"
                               "joy 1 button 10 down\njoy 2 button 1 down\nframe\n"
                               "ffb Start1 3 0.5\n"
                               "joy 1 remove\nframe\n"
                               "joy 2 button 1 up\nframe\n";
    const std::string out =
      Run(script, "--system sdlgamepad --groups common --print Start1,Start2 --set InputStart1=JOY1_BUTTON5 "
                  "--set InputStart2=JOY2_BUTTON1");
    EXPECT_TRUE(Has(out, "family |||0\n")) << out;
    EXPECT_TRUE(Has(out, "family Xbox Series X Controller|xboxseries|sdlgamepad|1\n")) << out;
    EXPECT_TRUE(Has(out, "log: Input: joystick 1 'Xbox Series X Controller' - 6 axes, 15 buttons, 1 hat(s), game "
                         "controller, haptic no, rumble yes."))
      << out;
    // Raw button 10 (SDL's left shoulder) is BUTTON5 of the gamepad layout.
    EXPECT_TRUE(Has(out, "F2 Start1=1 Start2=1")) << out;
    // A button is no force-feedback target: the gate drops it.
    EXPECT_TRUE(Has(out, "ffb Start1 -> 0")) << out;
    // After the first pad left, the wheel is joystick 1.
    EXPECT_TRUE(Has(out, "log: Joystick removed: Xbox Series X Controller.")) << out;
    EXPECT_TRUE(Has(out, "F3 Start1=0 Start2=0")) << out;
  }

  TEST_F(KinputsSdlTest, RumbleReachesTheDevice)
  {
    const std::string out = Run("joy add Pad gamepad 6 15 1 rumble\nframe\nffb SteeringLeft 3 0.8\nffb SteeringLeft 0 0.5\n"
                                "ffb SteeringLeft -1 0\nframe\n",
                                "--system sdlgamepad --groups vehicle --set InputSteeringLeft=JOY1_XAXIS_NEG");
    EXPECT_TRUE(Has(out, "rumble 1 52428 52428\n")) << out;
    EXPECT_TRUE(Has(out, "rumble 1 32768 32768\n")) << out;
    EXPECT_TRUE(Has(out, "rumble 1 0 0\n")) << out;
  }

  TEST_F(KinputsSdlTest, PerDeviceMiceFromTheMouseThread)
  {
    const std::string script = "frame\nmice\n"
                               "evdev 1 abs 300 1000\nevdev 1 button left down\n"
                               "evdev 2 rel 5 7\nevdev 2 rel 3 -2\nevdev 2 button side down\nframe\nmice\n"
                               "evdev 1 button left up\nframe\n";
    const std::string out = Run(script, "--system sdl --window 400x300+100+50 --evdev Gun_One@0:1000:0:1000 --evdev "
                                        "Gun_Two --groups gun1 --print Trigger --set InputTrigger=MOUSE1_LEFT_BUTTON");
    EXPECT_TRUE(Has(out, "log: Input: per-device raw mouse input active (absolute light guns are seen separately).")) << out;
    EXPECT_TRUE(Has(out, "log: Input: mouse 1 'Gun One' - id 4097; bindings use MOUSE1_...")) << out;
    EXPECT_TRUE(Has(out, "log: Input: mouse 2 'Gun Two' - id 4098; bindings use MOUSE2_...")) << out;
    // 300 of 0..1000 is pixel 306 of the 1024-pixel desktop, in the window at 100:
    // 206; the bottom edge is clamped to the window's last row.
    EXPECT_TRUE(Has(out, "mouse 1 Gun One 206 299 1\n")) << out;
    EXPECT_TRUE(Has(out, "F2 Trigger=1")) << out;
    EXPECT_TRUE(Has(out, "F3 Trigger=0")) << out;
    EXPECT_TRUE(Has(out, "mouse 2 Gun Two ")) << out;
    EXPECT_TRUE(Has(out, " 8\n")) << "the side button of the second gun";
  }

  // One ordinary mouse on the evdev path: the gun is where the system pointer is after
  // every move, raw motion or not, in a window or over the whole screen, at any window
  // size and offset of the picture. The pointer is given in the window's own coordinates.
  TEST_F(KinputsSdlTest, OnePlainMouseFollowsThePointer)
  {
    const struct
    {
      const char* mappings;
      const char* window;
      int left, top, width, height;
    } cases[] = {
      { "", "--window 496x384+100+50", 0, 0, 496, 384 },
      { "--set InputGunX=MOUSE1_XAXIS --set InputGunY=MOUSE1_YAXIS", "--window 496x384+100+50", 0, 0, 496, 384 },
      { "", "--window 800x600+40+30 --picture 600x450+100+75", 100, 75, 600, 450 },
      { "--set InputGunX=MOUSE1_XAXIS --set InputGunY=MOUSE1_YAXIS", "--window 640x400+300+200 --picture 496x384+72+8",
        72, 8, 496, 384 },
      // The window covers the whole screen, as in full screen, with the picture letterboxed.
      { "", "--window 1024x768+0+0 --picture 896x672+64+48", 64, 48, 896, 672 },
    };
    const int moves[][2] = { { -1, -1 }, { 100, 300 }, { 0, 0 }, { 10, 20 }, { -1, -1 } };
    std::vector<std::pair<std::string, std::string>> runs;
    std::vector<std::vector<std::pair<int, int>>> expectations;
    for (const auto& c : cases)
    {
      const int centreX = c.left + c.width / 2, centreY = c.top + c.height / 2;
      std::string script = "xmove " + std::to_string(centreX) + " " + std::to_string(centreY) + "\nframe\n";
      std::vector<std::pair<int, int>> expected = { { centreX, centreY }, { centreX, centreY } };
      script += "evdev 1 rel 40 -30\nframe\n";
      for (const auto& move : moves)
      {
        const int x = move[0] < 0 ? c.left + c.width - 1 : move[0];
        const int y = move[1] < 0 ? c.top + c.height - 1 : move[1];
        script += "xmove " + std::to_string(x) + " " + std::to_string(y) + "\nframe\nevdev 1 rel 7 5\nframe\n";
        expected.insert(expected.end(), { { x, y }, { x, y } });
      }
      runs.emplace_back(script, std::string("--system sdl --evdev Plain_Mouse --groups gun1 --print GunX,GunY ") +
                                  c.window + " " + c.mappings);
      expectations.push_back(expected);
    }
    const std::vector<std::string> outputs = RunAll(runs);
    for (size_t n = 0; n < std::size(cases); n++)
    {
      const auto& c = cases[n];
      for (size_t i = 0; i < expectations[n].size(); i++)
      {
        const auto& [x, y] = expectations[n][i];
        const std::string line =
          "F" + std::to_string(i + 1) + " " + GunText("GunX", "GunY", x, y, c.left, c.top, c.width, c.height) + "\n";
        EXPECT_TRUE(Has(outputs[n], line)) << c.window << " " << c.mappings << ": " << line << outputs[n];
      }
    }
  }

  TEST_F(KinputsSdlTest, AnAbsoluteGunShootsWhereItPointsBeforeItsFirstMotion)
  {
    // The gun's axes hold 250 and 300 of 0..1000 when it is opened; its first report is
    // the trigger. On the 1024 x 768 screen that is pixel 255, 230: 155, 180 in the window.
    const std::string out =
      Run("xmove 10 20\nframe\nevdev 1 button left down\nframe\nmice\n",
          "--system sdl --window 400x300+100+50 --evdev Gun@0:1000:0:1000=250,300 --evdev Mouse --groups gun1 "
          "--print GunX,GunY,Trigger --set InputGunX=MOUSE1_XAXIS --set InputGunY=MOUSE1_YAXIS "
          "--set InputTrigger=MOUSE1_LEFT_BUTTON");
    // Before its first report the gun stands at the pointer, not at the corner.
    EXPECT_TRUE(Has(out, "F1 " + GunText("GunX", "GunY", 10, 20, 0, 0, 400, 300) + " Trigger=0\n")) << out;
    EXPECT_TRUE(Has(out, "F2 " + GunText("GunX", "GunY", 155, 180, 0, 0, 400, 300) + " Trigger=1\n")) << out;
    EXPECT_TRUE(Has(out, "mouse 1 Gun 155 180 1\n")) << out;
  }

  TEST_F(KinputsSdlTest, ALostReleaseLeavesNoTriggerHeld)
  {
    const std::string out =
      Run("evdev 1 button left down\nframe\nevdev 1 lost button left up\nframe\nevdev 1 button left down\nframe\n"
          "evdev 1 button left up\nevdev 1 lost button left down\nframe\n",
          "--system sdl --evdev Mouse --groups gun1 --print Trigger --set InputTrigger=MOUSE_LEFT_BUTTON");
    EXPECT_TRUE(Has(out, "F1 Trigger=1\nF2 Trigger=0\nF3 Trigger=1\nF4 Trigger=1\n")) << out;
  }

  // Two mice for two players: each gun reads its own device, and each starts at the
  // pointer, not at the window's corner. A gun mapped to any mouse follows the pointer.
  TEST_F(KinputsSdlTest, TwoMiceForTwoPlayers)
  {
    const std::string script = "xmove 200 150\nframe\nevdev 1 rel 30 -20\nframe\nevdev 2 rel -50 40\n"
                               "evdev 2 button left down\nframe\nxmove 10 10\nframe\n";
    const std::string devices = "--system sdl --window 400x300+100+50 --evdev Mouse_A --evdev Mouse_B ";
    const std::vector<std::string> outputs = RunAll({
      { script, devices + "--groups gun1,gun2 --print GunX,GunY,Trigger,GunX2,GunY2,Trigger2 "
                          "--set InputGunX=MOUSE1_XAXIS --set InputGunY=MOUSE1_YAXIS "
                          "--set InputTrigger=MOUSE1_LEFT_BUTTON --set InputGunX2=MOUSE2_XAXIS "
                          "--set InputGunY2=MOUSE2_YAXIS --set InputTrigger2=MOUSE2_LEFT_BUTTON" },
      { script, devices + "--groups gun1 --print GunX,GunY --set InputGunX=MOUSE_XAXIS --set InputGunY=MOUSE_YAXIS" },
    });
    const std::string& out = outputs[0];
    const std::string& any = outputs[1];
    for (const auto& [n, x, y] : { std::tuple{ 1, 200, 150 }, { 2, 200, 150 }, { 3, 200, 150 }, { 4, 10, 10 } })
    {
      const std::string line = "F" + std::to_string(n) + " " + GunText("GunX", "GunY", x, y, 0, 0, 400, 300) + "\n";
      EXPECT_TRUE(Has(any, line)) << line << any;
    }
    auto frame = [](int n, int x1, int y1, int t1, int x2, int y2, const char* t2) {
      return "F" + std::to_string(n) + " " + GunText("GunX", "GunY", x1, y1, 0, 0, 400, 300) +
             " Trigger=" + std::to_string(t1) + " " + GunText("GunX2", "GunY2", x2, y2, 0, 0, 400, 300) +
             " Trigger2=" + t2 + "\n";
    };
    EXPECT_TRUE(Has(out, frame(1, 200, 150, 0, 200, 150, "0"))) << out;
    EXPECT_TRUE(Has(out, frame(2, 230, 130, 0, 200, 150, "0"))) << out;
    EXPECT_TRUE(Has(out, frame(3, 230, 130, 0, 150, 190, "1"))) << out;
    EXPECT_TRUE(Has(out, frame(4, 230, 130, 0, 150, 190, "1"))) << out;
  }

  TEST_F(KinputsSdlTest, OutputsFromPortWrites)
  {
    const std::string out = Run("portw 0x1C 84\nframe\n", "--system sdl --outputs net");
    EXPECT_TRUE(Has(out, "log: Network outputs are not available in the SDL3 build; outputs are disabled.")) << out;
  }
}
