// Save blocks of the drive boards: their layout, the messages for missing, short and
// mismatched blocks, and corrupt values that must neither stall nor crash a frame.

#include "DriveFixture.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Vozar3/Board/StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
  const std::vector<uint8_t> kSpin = { 0xF3, 0x18, 0xFE };

  // Offsets in "DriveBoard.2" of an active board that runs its processor.
  constexpr size_t kFlagsAt = 2 + 8192;
  // kFlagsAt is 8,194: two bytes (active, simulated) and 8,192 bytes of RAM; the five flag bytes
  // then put the 32-bit countdown at 8,199.
  constexpr size_t kCountdownAt = kFlagsAt + 5;

  // The blocks of a written state, the file's own header block left out.
  std::vector<StateBlock> Blocks(const std::string& path)
  {
    // The first block read is the file's own header; an empty list is returned as it is.
    std::vector<StateBlock> blocks = ReadBlocks(ReadWholeFile(path));
    if (!blocks.empty())
      blocks.erase(blocks.begin());
    return blocks;
  }

  // Returns the first block with that name, or null; the pointer points into the vector and holds
  // only while the vector is unchanged.
  StateBlock* Find(std::vector<StateBlock>& blocks, const std::string& name)
  {
    for (StateBlock& block : blocks)
      if (block.name == name)
        return &block;
    return nullptr;
  }

  // Writes the blocks back in order, with their names, comments and data, under the same title
  // Save uses; a failed ASSERT here returns from this helper only.
  void Rewrite(const std::string& path, const std::vector<StateBlock>& blocks)
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Kestrel Save State", "test"));
    for (const StateBlock& block : blocks)
    {
      file.StartBlock(block.name, block.comment);
      file.WriteBytes(block.data.data(), uint32_t(block.data.size()));
    }
    ASSERT_EQ(0, file.CloseFile());
  }

  // Takes the list by value and removes every block of that name, so the caller's list stays whole
  // for later cases.
  std::vector<StateBlock> Dropping(std::vector<StateBlock> blocks, const std::string& name)
  {
    std::erase_if(blocks, [&](const StateBlock& block) { return block.name == name; });
    return blocks;
  }

  // The first %s is the setting the state was saved with, the second the session's.
  const char* const kHalted = "Drive board halted: the save state was recorded with it %s, this session started with "
                              "it %s. Force feedback and wheel vibration stay off for this session - start a new game, "
                              "or load a state saved with the same Force feedback setting.";

  std::string Halted(const char* saved, const char* session)
  {
    char text[512];
    snprintf(text, sizeof(text), kHalted, saved, session);
    return text;
  }
}

class DriveStateTest : public ::testing::Test
{
protected:
  CTempDir dir;
  std::string State(const char* name = "state.st") const { return dir.File(name); }
};

// Sets ready, servo 64, one ADC read, a 488 Hz timer and status 0xCC, then checks where each lands
// in the blocks.
TEST_F(DriveStateTest, WheelBlocks)
{
  DriveRig rig(1, kSpin);
  rig.board->Reset();
  rig.board->IOWrite8(0x2E, 0xFB);
  rig.board->IOWrite8(0x2A, 0xC0);  // servo 64
  // Selecting port 0x26 and reading one bit leaves seven: the WheelBoard block holds 0x26 at
  // offset 3 and 7 at offset 5.
  rig.board->IOWrite8(0x26, 0);
  rig.board->IORead8(0x26);
  rig.board->IOWrite8(0x11, 0xA5);
  rig.board->IOWrite8(0x11, 0x40);
  rig.board->IOWrite8(0x29, 0xCC);
  ASSERT_TRUE(rig.Save(State()));
  std::vector<StateBlock> blocks = Blocks(State());
  ASSERT_EQ(4u, blocks.size());
  EXPECT_EQ("DriveBoard.2", blocks[0].name);
  EXPECT_EQ("Src/Vozar3/DriveBoard/DriveBoard", blocks[0].comment);
  // 2 + 8,192 + 5 + 4 + 48 = 8,251 bytes; channel 1's control word sits 12 bytes past the four
  // countdown bytes.
  ASSERT_EQ(2u + 8192 + 5 + 4 + 48, blocks[0].data.size());
  EXPECT_EQ(std::string("\x01\x00", 2), blocks[0].data.substr(0, 2)) << "active, not simulated";
  EXPECT_EQ(std::string("\x01\x01\x00\x00\xCC", 5), blocks[0].data.substr(kFlagsAt, 5))
    << "ready, timer, INT request, command, status";
  EXPECT_EQ(16393u, Le32(blocks[0].data, kCountdownAt));
  EXPECT_EQ(0xA5, uint8_t(blocks[0].data[kCountdownAt + 4 + 12])) << "channel 1's control word";
  EXPECT_EQ("DriveBoard Z80", blocks[1].name);
  EXPECT_EQ(38u, blocks[1].data.size());
  EXPECT_EQ("WheelBoard", blocks[2].name);
  EXPECT_EQ("Src/Vozar3/DriveBoard/WheelBoard", blocks[2].comment);
  EXPECT_EQ(std::string("\x00\xCF\xFF\x26\x00\x07\x00\x00", 8), blocks[2].data);
  EXPECT_EQ("WheelBoardServo", blocks[3].name);
  EXPECT_EQ(std::string("\x40", 1), blocks[3].data);
}

// With force feedback off, the base block is a single 0 and no Z80 block is written; a ski board
// with it on saves only its two-byte base block.
TEST_F(DriveStateTest, InactiveBoardSavesOneByte)
{
  DriveRig rig(1, kSpin, false);
  rig.board->Reset();
  ASSERT_TRUE(rig.Save(State()));
  std::vector<StateBlock> blocks = Blocks(State());
  ASSERT_EQ(3u, blocks.size()) << "the wheel's own blocks follow whether active or not";
  EXPECT_EQ("DriveBoard.2", blocks[0].name);
  EXPECT_EQ(std::string(1, '\0'), blocks[0].data);
  EXPECT_EQ("WheelBoard", blocks[1].name);

  DriveRig ski(3, kSpin);
  ski.board->Reset();
  ASSERT_TRUE(ski.Save(State("ski.st")));
  blocks = Blocks(State("ski.st"));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(std::string("\x01\x01", 2), blocks[0].data) << "active and simulated";
}

// A force-feedback setting that differs from the session's logs the halted message both ways
// round; the enabled board goes inactive, reads 0xFF and sends a steering stop.
TEST_F(DriveStateTest, MismatchedForceFeedbackHaltsTheBoard)
{
  CLogCapture log;
  DriveRig off(1, kSpin, false);
  off.board->Reset();
  ASSERT_TRUE(off.Save(State("off.st")));
  DriveRig on(1, kSpin, true);
  on.board->Reset();
  ASSERT_TRUE(on.Save(State("on.st")));

  // Clears the events of construction and reset, so only the load's lines are compared.
  on.Events();
  ASSERT_TRUE(on.Load(State("off.st")));
  EXPECT_TRUE(log->HasError(Halted("disabled", "enabled")));
  EXPECT_TRUE(on.board->IsInactive());
  EXPECT_EQ(0xFF, on.board->Read());
  EXPECT_EQ((std::vector<std::string>{ "-1 ff Steering stop 0.000000" }), on.Events()) << "the disable stops the wheel";

  log->Clear();
  ASSERT_TRUE(off.Load(State("on.st")));
  EXPECT_TRUE(log->HasError(Halted("enabled", "disabled")));

  // The same setting loads cleanly, and an inactive state matches an inactive ski board.
  log->Clear();
  DriveRig skiOff(3, kSpin, false);
  skiOff.board->Reset();
  ASSERT_TRUE(skiOff.Save(State("ski.st")));
  ASSERT_TRUE(skiOff.Load(State("ski.st")));
  DriveRig again(1, kSpin, true);
  again.board->Reset();
  ASSERT_TRUE(again.Load(State("on.st")));
  EXPECT_FALSE(again.board->IsInactive());
  EXPECT_TRUE(log->errors.empty()) << log->errors.front();
}

// Saves status 0x42, then loads each damaged copy into a fresh wheel: the base block missing or
// short halts the board, and a missing Z80 block logs an error but leaves it running.
TEST_F(DriveStateTest, MissingAndShortBlocks)
{
  DriveRig source(1, kSpin);
  source.board->Reset();
  source.board->IOWrite8(0x29, 0x42);
  ASSERT_TRUE(source.Save(State()));
  const std::vector<StateBlock> blocks = Blocks(State());

  struct Case
  {
    const char* what;
    std::vector<StateBlock> blocks;
    std::string error;
    bool disabled;
  };
  std::vector<StateBlock> shortBase = blocks;
  // 100 bytes is far short of the 8,251 the base block holds.
  shortBase[0].data.resize(100);
  std::vector<StateBlock> unexpected = blocks;
  // The wheel saves 0 in this first byte; a 1 there is taken as unexpected data and halts the
  // board.
  unexpected[2].data[0] = 1;
  const std::vector<Case> cases = {
    { "no base block", Dropping(blocks, "DriveBoard.2"), "Unable to load base drive board state. Save state file is corrupt.",
      true },
    { "short base block", shortBase, "Unable to load base drive board state. Save state file is corrupt.", true },
    { "no wheel block", Dropping(blocks, "WheelBoard"), "", false },
    { "simulated wheel", unexpected, "Save state contains unexpected data. Halting drive board emulation.", true },
    { "no Z80 block", Dropping(blocks, "DriveBoard Z80"), "Unable to load Z80 state. Save state file is corrupt.", false },
  };
  for (const Case& c : cases)
  {
    CLogCapture log;
    Rewrite(State("case.st"), c.blocks);
    DriveRig rig(1, kSpin);
    rig.board->Reset();
    // A status unlike the saved 0x42, so a case that loads nothing still reads 0x17.
    rig.board->IOWrite8(0x29, 0x17);
    ASSERT_TRUE(rig.Load(State("case.st")));
    if (c.error.empty())
      EXPECT_TRUE(log->errors.empty()) << c.what;
    else
      EXPECT_TRUE(log->HasError(c.error)) << c.what;
    EXPECT_EQ(c.disabled, rig.board->IsInactive()) << c.what;
    if (std::string(c.what) == "no wheel block")
    {
      EXPECT_EQ(0x17, rig.board->Read()) << "nothing of the state was loaded";
    }
  }
}

// Without its WheelBoardServo block, the servo strength goes from the 64 set before to 127; a
// saved 0xFF is held at 127.
TEST_F(DriveStateTest, WheelServoDefaultsWithoutItsBlock)
{
  DriveRig source(1, kSpin);
  source.board->Reset();
  ASSERT_TRUE(source.Save(State()));
  std::vector<StateBlock> blocks = Blocks(State());
  Rewrite(State("noservo.st"), Dropping(blocks, "WheelBoardServo"));
  // blocks still has the servo block, since Dropping worked on a copy.
  Find(blocks, "WheelBoardServo")->data = std::string(1, '\xFF');
  Rewrite(State("bigservo.st"), blocks);

  DriveRig rig(1, kSpin);
  CWheelBoard& wheel = static_cast<CWheelBoard&>(*rig.board);
  wheel.Reset();
  wheel.IOWrite8(0x2E, 0xFB);
  wheel.IOWrite8(0x2A, 0xC0);
  ASSERT_EQ(64, wheel.GetServoStrength());
  ASSERT_TRUE(rig.Load(State("noservo.st")));
  EXPECT_EQ(127, wheel.GetServoStrength());
  ASSERT_TRUE(rig.Load(State("bigservo.st")));
  EXPECT_EQ(127, wheel.GetServoStrength()) << "a servo strength past 127 is held at full";
}

// When the joystick's 8-byte block is missing, the base state loads, an error is logged and the
// board halts. When the billboard's one byte is missing, an error is logged but the board stays
// active.
TEST_F(DriveStateTest, JoystickAndBillboardBlocks)
{
  DriveRig joystick(2, kSpin);
  joystick.board->Reset();
  ASSERT_TRUE(joystick.Save(State("joy.st")));
  std::vector<StateBlock> blocks = Blocks(State("joy.st"));
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ("JoystickBoard", blocks[2].name);
  EXPECT_EQ("Src/Vozar3/DriveBoard/JoystickBoard", blocks[2].comment);
  EXPECT_EQ(std::string("\x00\xCF\xFF\x00\x00\x00\x00\x00", 8), blocks[2].data);
  Rewrite(State("nojoy.st"), Dropping(blocks, "JoystickBoard"));
  {
    CLogCapture log;
    ASSERT_TRUE(joystick.Load(State("nojoy.st")));
    EXPECT_TRUE(log->HasError("Unable to load joystick drive board state. Save state file is corrupt."));
    EXPECT_TRUE(joystick.board->IsInactive()) << "the base state loads, then the board stops";
  }

  DriveRig billboard(4, kSpin);
  billboard.board->Reset();
  ASSERT_TRUE(billboard.Save(State("bill.st")));
  blocks = Blocks(State("bill.st"));
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ("BillBoard", blocks[2].name);
  EXPECT_EQ(std::string("\x0F", 1), blocks[2].data);
  Rewrite(State("nobill.st"), Dropping(blocks, "BillBoard"));
  {
    CLogCapture log;
    // 0x3C is unlike the saved 0x0F, so the switch shows whether the billboard block was applied.
    billboard.board->SetDIPSwitch(0x3C);
    ASSERT_TRUE(billboard.Load(State("nobill.st")));
    EXPECT_TRUE(log->HasError("Unable to load billboard state. Save state file is corrupt."));
    EXPECT_EQ(0x3C, billboard.board->GetDIPSwitch());
    EXPECT_FALSE(billboard.board->IsInactive());
    ASSERT_TRUE(billboard.Load(State("bill.st")));
    EXPECT_EQ(0x0F, billboard.board->GetDIPSwitch());
  }
}

// A countdown already spent, a timer on with no rate behind it, or too many ADC bits left:
// every frame still ends, and the ADC reads nothing past its byte.
TEST_F(DriveStateTest, CorruptValuesNeitherStallNorCrash)
{
  DriveRig source(1, kSpin);
  source.board->Reset();
  // Timer on at 16,393 cycles, port 0x25 selected and all eight bits read: the state has a live
  // countdown and no ADC bit left.
  source.board->IOWrite8(0x11, 0xA5);
  source.board->IOWrite8(0x11, 0x40);
  source.board->IOWrite8(0x25, 0);
  for (int bit = 0; bit < 8; bit++)
    source.board->IORead8(0x25);
  ASSERT_TRUE(source.Save(State()));
  const std::vector<StateBlock> blocks = Blocks(State());

  // Copies the value's four bytes, in the host's order, over the countdown.
  auto withCountdown = [&](int32_t countdown) {
    std::vector<StateBlock> changed = blocks;
    memcpy(changed[0].data.data() + kCountdownAt, &countdown, 4);
    return changed;
  };
  std::vector<StateBlock> noRate = withCountdown(100);
  noRate[0].data[kCountdownAt + 4 + 12 + 5] = 1;  // channel 1 in counter mode, falling edge
  std::vector<StateBlock> adcBits = blocks;
  // Offset 5 of the WheelBoard block counts the ADC bits left, 7 after one read; 200 is far past a
  // byte's eight.
  adcBits[2].data[5] = char(200);

  const std::vector<std::pair<const char*, std::vector<StateBlock>>> cases = {
    { "countdown 0", withCountdown(0) },
    { "negative countdown", withCountdown(-5000000) },
    { "lowest countdown", withCountdown(INT32_MIN) },
    { "timer without a rate", noRate },
    { "ADC bits 200", adcBits },
  };
  for (const auto& [what, changed] : cases)
  {
    Rewrite(State("case.st"), changed);
    DriveRig rig(1, kSpin);
    rig.board->Reset();
    ASSERT_TRUE(rig.Load(State("case.st")));
    ASSERT_FALSE(rig.board->IsInactive()) << what;
    // Three frames must return in each case, even with a countdown of 0 or below.
    for (int frame = 0; frame < 3; frame++)
      rig.board->RunFrame();
    EXPECT_EQ(0xFF, rig.board->IORead8(0x25)) << what << ": no ADC bit is left to read";
    if (std::string(what) == "timer without a rate")
      EXPECT_FALSE(rig.board->IsTimerEnabled()) << what;
    else
      EXPECT_GT(rig.board->GetTimerCountdown(), 0) << what;
  }
}

// Vibration set after the save must not outlive the load: 0x48 sends 0.533333, and loading the
// earlier state sends 0 and leaves level 0.
TEST_F(DriveStateTest, SkiLoadStopsTheVibration)
{
  DriveRig ski(3, kSpin);
  ski.board->Reset();
  ASSERT_TRUE(ski.Save(State()));
  ski.board->Write(0x48);
  ASSERT_TRUE(ski.Load(State()));
  EXPECT_EQ((std::vector<std::string>{ "-1 ff SkiX vibrate 0.533333", "-1 ff SkiX vibrate 0.000000" }), ski.Events());
  EXPECT_EQ(0, static_cast<CSkiBoard&>(*ski.board).GetVibrationLevel());
}
