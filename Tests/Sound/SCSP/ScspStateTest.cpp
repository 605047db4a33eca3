// The block "SCSP x 2": layout, round trip and damaged files.

#include "Sound/SCSP/ScspFixture.h"
#include "Support/LogCapture.h"
#include "Support/SingleBlockState.h"
#include "Vozar3/Devices/StateFile.h"

#include <string>

// Adds a scripted playback and a helper that returns the raw bytes of the "SCSP x 2" block, so
// tests compare whole saved states.
class ScspStateTest : public ScspFixture
{
protected:
  // Drives both chips away from their reset state before a save: looping slots, both LFOs, a
  // running timer, a coefficient word, a ring setting and a queued MIDI byte, then 123 samples.
  void Play()
  {
    for (int i = 0; i < 200; i++)
      PutWord(0, 2 * i, int16_t(i * 100));
    SetupLoop16(0, 3, 0, 10, 200);
    SlotWrite(0, 3, 0x12, 0x5000 | 2 << 5 | 3); // both LFOs
    KeyOn(0, 3);
    SetupLoop16(1, 30, 0, 0, 100);
    KeyOn(1, 30);
    ScspWrite16(0, 0x418, 0x0300);
    ScspWrite16(0, 0x700, 0x1111);
    ScspWrite16(1, 0x402, 0x0105);
    ScspMidiIn(0x55);
    ScspUpdate(123);
  }
  std::string SavedBlock(CStateFile& state)
  {
    state.Write([](CNamedBlockFile* file) { ScspSaveState(file); });
    const size_t at = state.DataOffset("SCSP x 2", "Src\\Sound\\SCSP");
    // An absent block gives an empty string, so a later comparison fails rather than reading out
    // of range.
    if (at == std::string::npos)
      return {};
    return state.Bytes().substr(at, state.DataSize("SCSP x 2", "Src\\Sound\\SCSP"));
  }
  CTempDir m_dir;
};

TEST_F(ScspStateTest, SavedStateLoadsBackToTheSameBytes)
{
  Play();
  CStateFile first;
  const std::string saved = SavedBlock(first);
  ASSERT_EQ(ScspSaveBlockSize, saved.size());

  // The state is changed after saving, so the reload is tested: the second save must match the
  // first byte for byte.
  ScspUpdate(500);
  ScspMidiIn(0x66);
  first.Read([](CNamedBlockFile* file) { ScspLoadState(file); });
  CStateFile second;
  EXPECT_EQ(saved, SavedBlock(second));

  // Playing on from the loaded state gives what playing on from the saved one gave.
  ScspUpdate(50);
  const std::vector<float> afterLoad(m_out[0].begin(), m_out[0].begin() + 50);
  // Reloading the same file and playing 50 samples must repeat the earlier output exactly, so
  // nothing from before the load carries over.
  first.Read([](CNamedBlockFile* file) { ScspLoadState(file); });
  ScspUpdate(50);
  EXPECT_EQ(afterLoad, std::vector<float>(m_out[0].begin(), m_out[0].begin() + 50));
}

TEST_F(ScspStateTest, MissingOrShortBlockChangesNothing)
{
  Play();
  CStateFile before;
  const std::string saved = SavedBlock(before);
  // One file lacks the block and one holds only its first 5000 bytes; each must log the error and
  // leave every saved byte unchanged.
  for (const auto& [name, bytes] : { std::pair<std::string, std::string>{ "Other", std::string(20, '\0') },
                                     std::pair<std::string, std::string>{ "SCSP x 2", saved.substr(0, 5000) } })
  {
    const std::string path = m_dir.File("damaged.st");
    ASSERT_TRUE(WriteSingleBlockState(path, name, bytes));
    CLogCapture log;
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    ScspLoadState(&file);
    EXPECT_TRUE(log->HasError("Unable to load SCSP state. Save state file is corrupt.")) << name;
    CStateFile after;
    EXPECT_EQ(saved, SavedBlock(after)) << name;
  }
}

TEST_F(ScspStateTest, OutOfRangeFieldsAreBroughtIntoRange)
{
  const std::string path = m_dir.File("corrupt.st");
  // Every byte 0xFF puts each field at its maximum; the load must bring the fields into the ranges
  // checked below and keep chip 0 as the only master.
  ASSERT_TRUE(WriteSingleBlockState(path, "SCSP x 2", std::string(ScspSaveBlockSize, '\xFF')));
  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(path));
  ScspLoadState(&file);
  for (const ScspChip& chip : g_scsp.Chips)
  {
    EXPECT_LT(chip.RingPos, 64u);
    EXPECT_LE(chip.Dsp.LastStep, 128);
    for (const ScspSlot& slot : chip.Slots)
    {
      EXPECT_LE(slot.Volume, 0x3FF0000);
      EXPECT_GE(slot.Volume, 0);
      EXPECT_LE(slot.State, 3);
      EXPECT_LE(slot.Base, 0xFFFFFu);
    }
  }
  EXPECT_LE(g_scsp.LevelA, 7);
  EXPECT_TRUE(g_scsp.Chips[0].Master);
  EXPECT_FALSE(g_scsp.Chips[1].Master);
  // Every slot active with every register bit set: it plays without leaving its memory.
  ScspUpdate(300);
  for (uint32_t address = 0x400; address < 0x430; address += 2)
    ScspRead16(0, address);
}

TEST_F(ScspStateTest, RecomputedLevelCoversBothChips)
{
  ScspWrite16(0, 0x424, 0x0080);
  ScspWrite16(0, 0x426, 0x0080); // timers B and C: level 3
  // Only chip 1 has timer C enabled and pending, while only chip 0 holds level bits. The result 3
  // shows that the recompute also takes chip 1's pending bit.
  ScspWrite16(1, 0x41E, 0x0100);
  ScspWrite16(1, 0x420, 0x0100); // only the second chip shows timer C pending
  // -1 is no valid level, so the check also shows that the callback was called.
  s_level = -1;
  ScspRecomputeIRQ();
  EXPECT_EQ(3, s_level);
}
