// kinputs runs: catalogue, values and ports, captures, calibration and the menu, driven
// by scripts.
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
  // Fixture that runs kinputs straight on a script file, with no display of its own; each test
  // checks the printed text or the exit code.
  class KinputsTest : public ::testing::Test
  {
  protected:
    // Each call writes the script to the same script.txt, replacing the previous one, so several
    // runs in one test never see each other's scripts. The arguments are added unquoted, so the
    // shell splits them into words. The exit code is not checked here.
    CommandResult Run(const std::string& script, const std::string& arguments = "")
    {
      const std::string path = dir.File("script.txt");
      // The stream is a temporary, closed at the end of this statement, so the script is on disk
      // before kinputs starts.
      std::ofstream(path) << script;
      return RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kinputs") + " " + ShellQuoted(path) + " " + arguments);
    }
    // The output without the two steering lines every load logs.
    std::string Output(const std::string& script, const std::string& arguments = "")
    {
      CommandResult result = Run(script, arguments);
      EXPECT_EQ(0, result.exitCode) << result.output;
      std::string kept;
      size_t pos = 0;
      // The output is split into whole lines, each keeping its newline; a last line without one is
      // kept as it is.
      while (pos < result.output.size())
      {
        size_t end = result.output.find('\n', pos);
        end = end == std::string::npos ? result.output.size() : end + 1;
        const std::string line = result.output.substr(pos, end - pos);
        // rfind from position 0 is a prefix test. For example, "log: Input: gamepad steering
        // ...\nF1\n" keeps only "F1\n".
        if (line.rfind("log: Input: gamepad steering", 0) != 0)
          kept += line;
        pos = end;
      }
      return kept;
    }

    // One step of a calibration: Return pressed and released, the axis held for the samples.
    static std::string Step(int value, int secondValue)
    {
      // Each "frame N" runs N frames. Here the axis is held at value for 90 frames, then at
      // secondValue for 91.
      return "frame\nkey RETURN down\nframe\nkey RETURN up\njoy 1 axis X " + std::to_string(value) +
             "\nframe 90\njoy 1 axis X " + std::to_string(secondValue) + "\nframe 91\n";
    }
    // Presses and releases one key between frames, as used to answer a y/n prompt or pick a menu
    // command.
    static std::string Answer(const char* key)
    {
      return std::string("frame\nkey ") + key + " down\nframe\nkey " + key + " up\nframe\n";
    }

    // Temporary directory holding the script file for the fixture's lifetime.
    CTempDir dir;
  };

  TEST_F(KinputsTest, Catalogue)
  {
    // --list is run without a script. Each expected line is looked up with its newline as a
    // substring, so the order of lines and any other lines do not matter.
    const CommandResult result = RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kinputs") + " --list");
    ASSERT_EQ(0, result.exitCode);
    const char* lines[] = {
      "1 UIExit \"Exit UI\" switch 0x0 [KEY_ESCAPE]\n",
      "22 UIReloadHDTextures \"Reload HD Textures\" switch 0x0 [KEY_F3,KEY_SHIFT+KEY_F4]\n",
      "59 Steering \"Full Steering\" axis 0x2 [NONE] 0/128/255 SteeringLeft/SteeringRight\n",
      "69 GearShift \"Gear Shift\" gear 0x80 [NONE] GearShift1,GearShift2,GearShift3,GearShift4,GearShiftN,"
      "GearShiftUp,GearShiftDown\n",
      "117 AutoTrigger \"P1 Auto Trigger\" trigger 0x800 [NONE] Trigger,Offscreen\n",
      "132 AnalogGunY \"P1 Analog Gun Y-Axis\" axis 0x20000 [NONE] 255/128/0 AnalogGunUp/AnalogGunDown\n",
      "177 FishingTension \"Tension\" analog 0x200000 [NONE]\n",
    };
    for (const char* line : lines)
      EXPECT_NE(std::string::npos, result.output.find(line)) << line;
  }

  TEST_F(KinputsTest, ValuesAndPorts)
  {
    // "frame 2" prints F1 and F2 with the keys held. The an= second byte is the Accelerator in
    // hex: 7F=127, FF=255, BF=191. p04 reads EF only while Start1 is held. Nothing is printed for
    // the two frames after quit.
    const std::string out = Output("key 1 down\nkey UP down\nframe 2\nkey 1 up\nkey UP up\nframe\nquit\nframe\nframe\n",
                                   "--groups common,vehicle --set GamepadSteeringSmoothing=0 --print Start1,Accelerator "
                                   "--ports");
    // The pedal's key ramp moves at the poll and again at the re-poll of each frame.
    EXPECT_EQ("F1 Start1=1 Accelerator=127 p04=EF p08=FF p0C=FF an=80,7F,00,00,00,00,00,00\n"
              "F2 Start1=1 Accelerator=255 p04=EF p08=FF p0C=FF an=80,FF,00,00,00,00,00,00\n"
              "F3 Start1=0 Accelerator=191 p04=FF p08=FF p0C=FF an=80,BF,00,00,00,00,00,00\n"
              "F4 quit\n",
              out);
  }

  TEST_F(KinputsTest, HotkeyEdgesGearAndViews)
  {
    // Escape is held for F1 and F2, but the star appears only on F1. W moves GearShift from 1 to
    // 2, and D logs the view cycle before F5 sets view2 and view3.
    const std::string out = Output("key ESCAPE down\nframe 2\nkey W down\nframe\nkey W up\nframe\nkey D down\nframe\n",
                                   "--groups vr4,shift4 --set VRCycle=1 --print UIExit,GearShift,view2,view3");
    EXPECT_EQ("F1 UIExit=1* GearShift=1 view2=0 view3=0\n"
              "F2 UIExit=1 GearShift=1 view2=0 view3=0\n"
              "F3 UIExit=1 GearShift=2 view2=0 view3=0\n"
              "F4 UIExit=1 GearShift=2 view2=0 view3=0\n"
              "log: Input: view cycle -> VR4.\n"
              "F5 UIExit=1 GearShift=2 view2=1 view3=1\n",
              out);
  }

  TEST_F(KinputsTest, Parses)
  {
    // The pad is added first so that JOY1 names resolve. JOY3_BUTTON1, with only one pad present,
    // parses to NONE. parse-axis keeps only the full axis of "JOY1_XAXIS,KEY_A". KEY_SHIFT becomes
    // the or of both shift keys.
    const std::string out = Output("joy add Pad 6 12 1\nframe\nparse KEY_A+JOY1_XAXIS_POS\nparse-axis "
                                   "JOY1_XAXIS,KEY_A\nparse JOY3_BUTTON1\nparse KEY_SHIFT\nparse NONE\n");
    EXPECT_EQ("F1\nparse half and(KEY_A,JOY1_XAXIS_POS)\nparse full JOY1_XAXIS\nparse any NONE\n"
              "parse switch or(KEY_LEFTSHIFT,KEY_RIGHTSHIFT)\nparse - null\n",
              out);
  }

  TEST_F(KinputsTest, CapturesKeysInPressOrder)
  {
    // Return held from before the capture is never taken; Tab is never taken.
    const std::string out = Output("key RETURN down\ncapture Coin1\nframe\nkey RETURN up\nframe\nkey TAB down\nframe\n"
                                   "key TAB up\nkey A down\nframe\nkey B down\nframe\nkey A up\nkey B up\nframe\n"
                                   "mapping Coin1\n");
    // No frame lines are expected here. A then B, held together, are joined with + in press order,
    // and the capture becomes Coin1's mapping.
    EXPECT_EQ("capture Coin1 KEY_A+KEY_B\nmapping Coin1 KEY_A+KEY_B\n", out);
  }

  TEST_F(KinputsTest, CapturesAxes)
  {
    // Adds a pad with 6 axes, 12 buttons and 1 hat, then runs one frame so JOY1 exists before the
    // capture.
    const std::string join = "joy add Pad 6 12 1\nframe\n";
    const struct
    {
      std::string script;
      std::string expected;
    } cases[] = {
      { join + "capture Steering\nframe\njoy 1 button 1 down\nframe\njoy 1 axis X 32767\nframe\njoy 1 button 1 up\n"
               "joy 1 axis X 0\nframe\n",
        "capture Steering JOY1_BUTTON1+JOY1_XAXIS\n" },
      { join + "capture Steering\nframe\njoy 1 axis X 32767\nframe\njoy 1 button 1 down\nframe\njoy 1 button 1 up\n"
               "joy 1 axis X 0\nframe\n",
        "capture Steering JOY1_XAXIS\n" },
      { join + "capture Coin1\nframe\njoy 1 axis X -32768\nframe\njoy 1 axis X 0\nframe\n",
        "capture Coin1 JOY1_XAXIS_NEG\n" },
      { join + "capture Coin1\nframe\njoy 1 axis X -16000\nframe\njoy 1 axis X 0\nframe\nkey ESCAPE down\nframe\n"
               "key ESCAPE up\nframe\n",
        "capture Coin1 cancelled\n" },
      // The picture is the whole 496-pixel window, in the window's own coordinates: beyond
      // two thirds of the way from its centre to the right edge, then back to the centre.
      { "capture Coin1\nframe\nmouse 1 at 460 200\nframe\nmouse 1 at 248 200\nframe\n", "capture Coin1 MOUSE1_XAXIS_POS\n" },
      { "capture Coin1\nframe\nmouse 1 button 3 down\nframe\nmouse 1 button 3 up\nframe\n",
        "capture Coin1 MOUSE1_RIGHT_BUTTON\n" },
      { "capture Coin1 append\nframe\n", "capture Coin1 cancelled\n" },
    };
    // Scripts that add the pad print their own "F1" line; the others are given one here, so every
    // case compares against "F1\n" plus its expected text. Worked cases: a button and then an axis
    // gives both, joined with +; an axis first gives the axis alone; -16000 is not enough, and
    // Escape cancels.
    for (const auto& c : cases)
      EXPECT_EQ("F1\n" + c.expected, (c.script.rfind(join, 0) == 0 ? "" : "F1\n") + Output(c.script)) << c.script;
  }

  // Pointer positions are window coordinates, as the game's pointer is: the window's
  // centre is the centre of a picture that fills it, or of one placed inside it.
  TEST_F(KinputsTest, ThePointerIsMeasuredInTheWindowsOwnCoordinates)
  {
    // 248,192 is the centre of the 496x384 default window, 0,0 its first pixel and 495,383 its
    // last.
    const std::string script = "mouse 1 at 248 192\nframe\nmouse 1 at 0 0\nframe\nmouse 1 at 495 383\nframe\n";
    EXPECT_EQ("F1 GunX=400 GunY=272\nF2 GunX=150 GunY=80\nF3 GunX=651 GunY=465\n",
              Output(script, "--groups gun1 --print GunX,GunY"));
    // The picture 400x300 at 48,42 is centred at 48+200=248 and 42+150=192, so the centre reads
    // the same. 0,0 lies left of and above the picture, and 495,383 right of and below it, so both
    // clamp to the axis limits 150/80 and 651/465.
    EXPECT_EQ("F1 GunX=400 GunY=272\nF2 GunX=150 GunY=80\nF3 GunX=651 GunY=465\n",
              Output(script, "--groups gun1 --print GunX,GunY --window 640x480+300+200 --picture 400x300+48+42"));
  }

  TEST_F(KinputsTest, CalibrationWorkedNumbers)
  {
    // A pad with 2 axes, 4 buttons and no hats, then calibration of its X axis.
    const std::string join = "joy add Pad 2 4 0\nframe\ncalibrate 1 X\n";
    // The first step's value becomes Max, the second Min and the third Centre. Here that gives
    // 32767, -32768 and 0, with a 2 % dead zone from the 500/-500 wobble.
    std::string out = Output(join + Step(32767, 32767) + Step(-32768, -32768) + Step(500, -500) + Answer("Y") +
                             "store-system\n");
    EXPECT_NE(std::string::npos, out.find(" Min Value        = -32768\n Center/Off Value = 0\n Max Value        = 32767\n"
                                          " Dead Zone        = 2 %\n\nAccept these settings: y/n? Accepted\n"
                                          "calibrate 1\n"))
      << out;
    EXPECT_NE(std::string::npos, out.find("stored InputJoy1XDeadZone=2\n"));

    // The steps are reversed, with the centre at 32767, so Min and Max swap and both are stored as
    // such.
    out = Output(join + Step(-32768, -32768) + Step(32767, 32767) + Step(32767, 32767) + Answer("Y") + "store-system\n");
    EXPECT_NE(std::string::npos, out.find(" Min Value        = 32767\n Center/Off Value = 32767\n"
                                          " Max Value        = -32768\n Dead Zone        = 1 %\n"))
      << out;
    EXPECT_NE(std::string::npos, out.find("stored InputJoy1XMaxVal=-32768\nstored InputJoy1XMinVal=32767\n")) << out;

    // All three steps at 1000 give no range, so calibration fails; answering N cancels it.
    out = Output(join + Step(1000, 1000) + Step(1000, 1000) + Step(1000, 1000) + Answer("N"));
    EXPECT_NE(std::string::npos, out.find("There was a problem calibrating the axis.  This may be because the steps\n"
                                          "were not followed correctly or the joystick is sending invalid data.\n\n"
                                          "Try calibrating again: y/n? [Cancelled]\ncalibrate 0\n"))
      << out;

    // No pad was added, so the axis is refused at once.
    out = Output("calibrate 1 X\n");
    EXPECT_EQ("No such axis or joystick!\ncalibrate 0\n", out);
  }

  TEST_F(KinputsTest, ConfigurationMenu)
  {
    // Up on the first control reads again without a prompt; Down on the last ends the menu.
    std::string out = Output("configure\nframe\nkey UP down\nframe\nkey UP up\nframe\nframe\nkey DOWN down\nframe\n"
                             "key DOWN up\nframe\n",
                             "--groups handbrake");
    // The header is 57 characters: a 27-character title line, 27 dashes, each with its newline,
    // and one blank line.
    EXPECT_EQ("Configure Inputs for 'test'\n---------------------------\n\n", out.substr(0, 57));
    EXPECT_NE(std::string::npos, out.find("Racing Game Handbrake:\n Hand Brake [KEY_S,JOY1_POV1_DOWN]: "
                                          "Ret/c/s/a/r/Down/h/b/q/Esc? \n\n\nconfigure 1\n"))
      << out;

    // Clear, then leave with Escape: the mapping comes back.
    out = Output("configure\nframe\nkey C down\nframe\nkey C up\nframe\nframe\nkey ESCAPE down\nframe\n"
                 "key ESCAPE up\nframe\nmapping HandBrake\n",
                 "--groups handbrake");
    EXPECT_NE(std::string::npos, out.find("Cleared\n Hand Brake [NONE]: ")) << out;
    EXPECT_NE(std::string::npos, out.find("configure 0\nmapping HandBrake KEY_S,JOY1_POV1_DOWN\n")) << out;

    // With the exit hotkey bound to nothing only a quit cancels.
    out = Output("configure\nframe\nkey ESCAPE down\nframe\nkey ESCAPE up\nframe\n",
                 "--groups handbrake --set InputUIExit=NONE");
    EXPECT_NE(std::string::npos, out.find("configure 0\n")) << out;
  }

  // Twenty-two appends through the menu: every one that fits is shown and kept whole, every
  // one that does not is refused and said so, and the mapping kept holds only whole names.
  TEST_F(KinputsTest, ConfigurationMenuAppendsOnlyWhatFits)
  {
    const char* const keys[] = {"RIGHTSHIFT",  "LEFTSHIFT",     "RIGHTCTRL",    "LEFTCTRL",     "RIGHTALT",
                                "LEFTALT",     "RIGHTMETA",     "LEFTMETA",     "KEYPADMULTIPLY", "KEYPADDIVIDE",
                                "KEYPADPERIOD", "KEYPADEQUALS", "KEYPADENTER",  "KEYPADMINUS",  "KEYPADPLUS",
                                "BACKSPACE",   "KEYPAD7",       "KEYPAD8",    "LEFTBRACKET",  "RIGHTBRACKET",
                                "BACKSLASH",   "INSERT"};
    // Each press is followed by one extra frame, so the menu acts on the key before the next
    // press.
    const auto press = [](const std::string& key) {
      return "key " + key + " down\nframe\nkey " + key + " up\nframe\nframe\n";
    };
    std::string script = "configure\nframe\n";
    // HandBrake's default mapping, which each accepted append extends.
    std::string expected = "KEY_S,JOY1_POV1_DOWN";
    std::vector<std::string> answers;
    for (const char* key : keys)
    {
      script += press("A") + press(key);
      const std::string longer = expected + ",KEY_" + key;
      // A refused append leaves expected unchanged, so a later, shorter name may still fit. Each
      // key is checked on its own against 255 characters.
      if (longer.size() <= 255)
      {
        expected = longer;
        answers.push_back("Appending... " + expected + "\n");
      }
      else
        answers.push_back("[Not appended: the mapping would be longer than 255 characters]\n");
    }
    script += press("Q") + "mapping HandBrake\n";
    ASSERT_EQ(22u, std::size(keys));
    // Guards that the key list really reaches the limit, so that a refusal is exercised.
    ASSERT_NE(std::string::npos, answers.back().find("Not appended")) << "the last appends must not fit";

    const std::string out = Output(script, "--groups handbrake");
    // Answers must appear in order: each search starts where the previous match ended.
    size_t at = 0;
    for (const std::string& answer : answers)
    {
      const size_t found = out.find(answer, at);
      ASSERT_NE(std::string::npos, found) << answer << "\nin\n" << out;
      at = found + answer.size();
    }
    // Q ends the menu with configure 1, and the mapping kept is the last accepted one.
    EXPECT_NE(std::string::npos, out.find("configure 1\n", at)) << out;
    EXPECT_NE(std::string::npos, out.find("\nmapping HandBrake " + expected + "\n", at)) << out;
  }

  TEST_F(KinputsTest, ScriptErrors)
  {
    const struct
    {
      const char* script;
      const char* arguments;
    } cases[] = { { "bogus\n", "" },          { "key NOSUCH down\n", "" },  { "map NoSuchInput KEY_A\n", "" },
                  { "capture Coin1\nmap Coin1 KEY_A\n", "" }, { "frame\n", "--print NoSuchInput" },
                  { "frame\n", "--groups nosuchgroup" },     { "joy 1 axis W 5\n", "" } };
    // Run is used rather than Output, so no zero exit is expected. An unknown command, key, input,
    // group, axis letter or printed input, or a map during a capture, must each end kinputs with
    // exit code 1.
    for (const auto& c : cases)
      EXPECT_EQ(1, Run(c.script, c.arguments).exitCode) << c.script << c.arguments;
  }
}
