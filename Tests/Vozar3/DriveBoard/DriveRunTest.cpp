// drive-run with our own Z80 programs: the traces of statuses, force-feedback commands
// and outputs that the boards produce, the split run through a save state, and the
// harness's own errors.

#include "DriveFixture.h"
#include "Support/Command.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
  std::string DriveRun() { return ShellQuoted(std::string(KESTREL_BIN_DIR) + "/drive-run"); }

  struct Trace
  {
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output only
  };

  // Standard error goes away: the trace is standard output alone.
  Trace RunTrace(const std::string& args)
  {
    CommandResult result = RunCommand("timeout " + ProgramLimitSeconds() + " " + DriveRun() + " " + args + " 2>/dev/null");
    Trace trace;
    trace.exitCode = result.exitCode;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
      trace.lines.push_back(line);
    return trace;
  }

  std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& part)
  {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (line.find(part) == std::string::npos)
        kept.push_back(line);
    return kept;
  }

  std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& part)
  {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos)
        kept.push_back(line);
    return kept;
  }

  std::vector<int> Statuses(const std::vector<std::string>& lines)
  {
    std::vector<int> statuses;
    for (const std::string& line : Only(lines, " status "))
      statuses.push_back(int(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16)));
    return statuses;
  }

  const std::string kFF = " --set ForceFeedback=1";
}

class DriveRunTest : public ::testing::Test
{
protected:
  void SetUp() override { REQUIRE_DRIVE_PROGRAM("drive"); }
  // The programs as words of the tool's command line.
  std::string Drive() const { return ShellQuoted(DriveProgramPath("drive")); }
  std::string Billboard() const { return ShellQuoted(DriveProgramPath("billboard")); }
};

// Command 0xFE's data bytes become the constant latch; each frame sends its value scaled by
// the servo strength, and only when it changed.
TEST_F(DriveRunTest, WheelConstantForceAndServoScaling)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 20" + kFF + " --write 0:01,FE,02,80,02,20,02,60,02,A0,02,F0" +
                         " --write 12:01,FB,02,C0,01,FE,02,F0");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<std::string>{
              "-1 ff Steering stop 0.000000",          // the reset's stop
              "5 ff Steering constant 1.000000",       // 0x20: 127
              "7 ff Steering constant 0.488189",       // 0x60: 62 / 127
              "9 ff Steering constant -0.484375",      // 0xA0: -62 / 128
              "11 ff Steering constant -1.000000",     // 0xF0: -128
              "15 ff Steering constant -0.500000",     // servo 64: trunc(-128 * 64 / 127) = -64
            }),
            Without(trace.lines, " status "))
    << "0x80 (latch 0) sends nothing, nor does the same latch again";
}

TEST_F(DriveRunTest, WheelSelfCentreVibrationAndStop)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 20" + kFF +
                         " --write 0:01,FC,02,34,02,84,02,11,02,A2,02,03 --write 12:01,FF,02,00,02,00");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<std::string>{
              "-1 ff Steering stop 0.000000",
              "3 ff Steering selfcenter 0.435294",     // 0x34: 0x6F
              "5 ff Steering selfcenter 0.000000",     // bit 7: 0
              "11 ff Steering vibrate 0.372549",       // A 0x10, B 0x0A: 95 / 255
              "15 ff Steering stop 0.000000",          // the second 02,00 is the same pair: once
            }),
            Without(trace.lines, " status "));
}

TEST_F(DriveRunTest, WheelVibrationNibbleOfZeroStopsTheVibration)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 14" + kFF +
                         " --write 0:01,FC,02,11,02,A2,02,03,02,01,02,03");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<std::string>{ "-1 ff Steering stop 0.000000", "7 ff Steering vibrate 0.372549",
                                       "11 ff Steering vibrate 0.000000" }),
            Without(trace.lines, " status "));
}

// Eight reads of port 0x25 give the centre before the program reports ready, the wheel
// afterwards; a ninth read is 0xFF; the main board's 0xCB takes the wheel away again.
TEST_F(DriveRunTest, WheelADCBeforeAndAfterReady)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 14" + kFF + " --input 0:Steering=0x3A" +
                         " --write 0:07,25,04,CC,07,25,08,24 --write 9:CB --write 10:07,25,07,24,07,26,07,27");
  ASSERT_EQ(0, trace.exitCode);
  const std::vector<int> expected = { 0x00, 0x80, 0x80, 0xCC, 0xCC, 0x3A, 0xFF, 0x24, 0x24, 0xCB,
                                      0xCB, 0x80, 0x80, 0x00 };
  EXPECT_EQ(expected, Statuses(trace.lines));
}

TEST_F(DriveRunTest, SteeringStrengthInTheDIPSwitches)
{
  struct Case
  {
    int strength;
    int bank1;
  };
  for (Case c : { Case{ 1, 0xDF }, Case{ 5, 0xCF }, Case{ 8, 0xC3 } })
  {
    Trace trace = RunTrace("wheel " + Drive() + " --frames 2" + kFF + " --set ForceFeedbackStrength=" +
                           std::to_string(c.strength) + " --write 0:09,0A");
    ASSERT_EQ(0, trace.exitCode);
    EXPECT_EQ((std::vector<int>{ c.bank1, 0xFF }), Statuses(trace.lines)) << "strength " << c.strength;
  }
}

// The program's timer runs at 488 Hz: 16,393 cycles apart, eight or nine a frame.
TEST_F(DriveRunTest, NMIRateOfTheTimer)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 60" + kFF + " --write 0:06");
  ASSERT_EQ(0, trace.exitCode);
  std::vector<int> statuses = Statuses(trace.lines);
  ASSERT_EQ(60u, statuses.size());
  int eights = 0, nines = 0;
  for (size_t i = 2; i < statuses.size(); i++)
  {
    const int step = (statuses[i] - statuses[i - 1]) & 0xFF;
    EXPECT_TRUE(step == 8 || step == 9) << "frame " << i << ": " << step;
    (step == 8 ? eights : nines)++;
  }
  // 139,072 / 16,393 = 8.48 NMIs a frame.
  EXPECT_NEAR(0.48, double(nines) / double(eights + nines), 0.05);
}

// A counter on the falling edge has no rate: the timer stops, and the frames still end.
TEST_F(DriveRunTest, TimerWithoutARateStopsTheNMIs)
{
  Trace trace = RunTrace("wheel " + Drive() + " --frames 12" + kFF + " --write 0:06,05,45,05,10 --write 9:77");
  ASSERT_EQ(0, trace.exitCode);
  std::vector<int> statuses = Statuses(trace.lines);
  ASSERT_EQ(12u, statuses.size());
  // The timer was switched on inside frame 0's single slice: its first NMI ends that frame.
  EXPECT_EQ(0, statuses[0]);
  EXPECT_EQ(9, statuses[1]) << "NMIs before the change";
  for (size_t i = 2; i < 9; i++)
    EXPECT_EQ(statuses[1], statuses[i]) << "frame " << i;
  EXPECT_EQ(0x77, statuses[9]);
  EXPECT_EQ(0x77, statuses[11]);
}

TEST_F(DriveRunTest, CommandQueue)
{
  // Repeats are queued once; one byte a frame; an empty queue keeps the last command.
  Trace trace = RunTrace("wheel " + Drive() + " --frames 4" + kFF + " --write 0:10,10,10,20");
  EXPECT_EQ((std::vector<int>{ 0x10, 0x20, 0x20, 0x20 }), Statuses(trace.lines));
  // Twenty different bytes without a frame between them: the last sixteen stay.
  std::string bytes;
  for (int b = 0x30; b < 0x44; b++)
  {
    char hex[4];
    snprintf(hex, sizeof(hex), "%02X", b);
    bytes += (bytes.empty() ? "" : ",") + std::string(hex);
  }
  trace = RunTrace("wheel " + Drive() + " --frames 17" + kFF + " --write 0:" + bytes);
  std::vector<int> statuses = Statuses(trace.lines);
  ASSERT_EQ(17u, statuses.size());
  EXPECT_EQ(0x34, statuses[0]);
  EXPECT_EQ(0x43, statuses[15]);
  EXPECT_EQ(0x43, statuses[16]);
}

TEST_F(DriveRunTest, JoystickMotorCommands)
{
  Trace trace = RunTrace("joystick " + Drive() + " --frames 30" + kFF +
                         " --write 0:01,EE,03,81,02,7F,02,80,02,BF,02,00 --write 12:01,CE,02,7F,03,20,03,81" +
                         " --write 20:01,FF,02,FF,03,FE,03,FF");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<std::string>{
              "-1 ff AnalogJoyX stop 0.000000",
              "-1 ff AnalogJoyY stop 0.000000",
              "3 ff AnalogJoyX constant 0.015748",      // A 0x00: 2
              "3 ff AnalogJoyY constant -0.031250",     // B 0x81: -4
              "5 ff AnalogJoyX constant 0.000000",      // A 0x7F: 0
              "5 ff AnalogJoyX selfcenter 1.000000",
              "5 ff AnalogJoyY selfcenter 1.000000",
              "7 ff AnalogJoyX constant 0.015748",      // A 0x80: 2
              "7 ff AnalogJoyX selfcenter 0.000000",
              "7 ff AnalogJoyY selfcenter 0.000000",
              "9 ff AnalogJoyX constant -1.000000",     // A 0xBF: -128
              "11 ff AnalogJoyX constant 0.015748",     // A 0x00: 2
              "15 ff AnalogJoyX selfcenter 1.000000",   // 0xCE, A 0x7F, B 0x81: centred
              "15 ff AnalogJoyY selfcenter 1.000000",
              "17 ff AnalogJoyX constant 0.503937",     // 0xCE, B 0x20: 0x40
              // B 0x81 again at 19: no constant, and the spring is already on.
              "27 ff AnalogJoyX stop 0.000000",         // 0xFF with A and B 0xFF; B 0xFE did nothing
              "27 ff AnalogJoyY stop 0.000000",
            }),
            Without(trace.lines, " status "));
}

TEST_F(DriveRunTest, JoystickADC)
{
  Trace trace = RunTrace("joystick " + Drive() + " --frames 10" + kFF +
                         " --input 0:AnalogJoyX=0x21 --input 0:AnalogJoyY=0xE4 --write 0:07,25,04,CB,07,24,07,25,07,26");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<int>{ 0x00, 0x80, 0x80, 0xCB, 0xCB, 0xE4, 0xE4, 0x21, 0x21, 0x80 }), Statuses(trace.lines));
}

TEST_F(DriveRunTest, SkiStartUpQueriesAndVibration)
{
  Trace trace = RunTrace("ski " + Drive() + " --frames 26" + kFF + " --write 22:4F,4F,10,11,D1 --write 24:D2");
  ASSERT_EQ(0, trace.exitCode);
  std::vector<int> expected;
  for (int frame = 0; frame < 19; frame++)
    expected.push_back(0xCF - (frame + 1) / 5);  // frames counted before each read
  expected.insert(expected.end(), { 0x80, 0x00, 0x01, 0xCF, 0xCF, 0xFF, 0xFF });
  EXPECT_EQ(expected, Statuses(trace.lines));
  EXPECT_EQ((std::vector<std::string>{ "22 ff SkiX vibrate 1.000000", "22 ff SkiX vibrate 0.000000" }),
            Without(trace.lines, " status "));
}

TEST_F(DriveRunTest, SkiVibrationLevels)
{
  Trace trace = RunTrace("ski " + Drive() + " --frames 2" + kFF + " --write 1:41,A5,A6,A7,D0,4A,30,10");
  EXPECT_EQ((std::vector<std::string>{ "1 ff SkiX vibrate 0.066667", "1 ff SkiX vibrate 0.333333",
                                       "1 ff SkiX vibrate 0.000000", "1 ff SkiX vibrate 0.666667",
                                       "1 ff SkiX vibrate 0.000000" }),
            Without(trace.lines, " status "));
}

TEST_F(DriveRunTest, ForceFeedbackOffLeavesTheBoardsSilent)
{
  for (const char* type : { "wheel", "joystick", "ski" })
  {
    Trace trace = RunTrace(std::string(type) + " " + Drive() + " --frames 6 --write 0:01,FE,02,20,4F,04,CC");
    ASSERT_EQ(0, trace.exitCode) << type;
    for (int status : Statuses(trace.lines))
      EXPECT_EQ(0xFF, status) << type;
    for (const std::string& line : Without(trace.lines, " status "))
      EXPECT_TRUE(line.rfind("-1 ff ", 0) == 0 && line.find(" stop ") != std::string::npos) << type << ": " << line;
  }
}

TEST_F(DriveRunTest, BillboardDigitsAndFrameInterrupt)
{
  REQUIRE_DRIVE_PROGRAM("billboard");
  Trace trace = RunTrace("billboard " + Billboard() + " --frames 5 --write 2:39");
  ASSERT_EQ(0, trace.exitCode);
  EXPECT_EQ((std::vector<std::string>{ "0 out BillDigit2 0F", "0 status 0F", "1 out BillDigit1 01",
                                       "1 out BillDigit5 55", "1 status 55", "2 out BillDigit1 02",
                                       "2 out BillDigit3 39", "2 status 39", "3 out BillDigit1 03", "3 status 55",
                                       "4 out BillDigit1 04", "4 status 55" }),
            trace.lines);
}

// A run split by a save and a load gives the frames of the whole run.
TEST_F(DriveRunTest, SplitRunEqualsTheWholeRun)
{
  REQUIRE_DRIVE_PROGRAM("billboard");
  CTempDir dir;
  struct Case
  {
    std::string type, program, firstHalf, secondHalf;
  };
  const std::vector<Case> cases = {
    { "wheel", Drive(), " --write 0:04,CC,06", " --write 5:01,FE,02,30,01,FC,02,34" },
    { "joystick", Drive(), " --write 0:04,CB,06", " --write 5:01,EE,02,10,03,30" },
    { "billboard", Billboard(), " --write 3:21", " --write 2:44" },
  };
  for (const Case& c : cases)
  {
    const std::string state = dir.File(c.type + ".st");
    Trace first = RunTrace(c.type + " " + c.program + " --frames 20" + kFF + c.firstHalf + " --save-state " + state);
    ASSERT_EQ(0, first.exitCode) << c.type;
    Trace second = RunTrace(c.type + " " + c.program + " --frames 20" + kFF + " --load-state " + state + c.secondHalf);
    ASSERT_EQ(0, second.exitCode) << c.type;
    // The whole run: the second half's writes 20 frames later.
    std::string shifted = c.secondHalf;
    const size_t colon = shifted.find(':');
    const size_t space = shifted.rfind(' ', colon);
    shifted = shifted.substr(0, space + 1) + std::to_string(std::stoi(shifted.substr(space + 1)) + 20) +
              shifted.substr(colon);
    Trace whole = RunTrace(c.type + " " + c.program + " --frames 40" + kFF + c.firstHalf + shifted);
    ASSERT_EQ(0, whole.exitCode) << c.type;

    // The second process's output channel is new: its first write of a digit is always
    // sent, so the digit written at every interrupt is left out.
    whole.lines = Without(whole.lines, "BillDigit5");
    second.lines = Without(second.lines, "BillDigit5");
    std::vector<std::string> expected;
    for (const std::string& line : whole.lines)
    {
      const long frame = std::stol(line.substr(0, line.find(' ')));
      if (frame >= 20)
        expected.push_back(std::to_string(frame - 20) + line.substr(line.find(' ')));
    }
    std::vector<std::string> got;
    for (const std::string& line : second.lines)
      if (line.rfind("-1 ", 0) != 0)
        got.push_back(line);
    EXPECT_EQ(expected, got) << c.type;
  }
}

TEST_F(DriveRunTest, HarnessErrors)
{
  CTempDir dir;
  EXPECT_EQ(2, RunTrace("").exitCode);
  EXPECT_EQ(2, RunTrace("train " + Drive()).exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --frames").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --frames -3").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --write 0:1FF").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --write x:10").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --input 0:Steering").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --input 0:Throttle2=3").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --set =1").exitCode);
  EXPECT_EQ(2, RunTrace("wheel " + Drive() + " --bogus 1").exitCode);
  EXPECT_EQ(1, RunTrace("wheel " + dir.File("missing.bin")).exitCode);
  WriteWholeFile(dir.File("big.bin"), std::string(0x10001, '\0'));
  EXPECT_EQ(1, RunTrace("wheel " + dir.File("big.bin")).exitCode);
  EXPECT_EQ(1, RunTrace("wheel " + Drive() + " --frames 1 --load-state " + dir.File("missing.st")).exitCode);
  EXPECT_EQ(1, RunTrace("wheel " + Drive() + " --frames 1 --save-state " + dir.File("no/such/folder.st")).exitCode);

  CommandResult message = RunCommand(DriveRun() + " wheel " + dir.File("missing.bin"));
  EXPECT_NE(std::string::npos, message.output.find("drive-run: unable to read ROM '" + dir.File("missing.bin") + "'"))
    << message.output;
}
