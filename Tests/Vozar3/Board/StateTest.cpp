// Save states of the whole board: a state lacking one device's block, and truncated or
// corrupt state files.

#include "BootFixture.h"
#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/GameLoader.h"
#include "RecordingRenderers.h"
#include "StateBlocks.h"
#include "Support/LogCapture.h"
#include "Vozar3/Vozar3.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace
{
  // Rebuilds a state file from parsed blocks, dropping every block with the given name. The file's
  // first block has a different name, so it is kept. Blocks that ReadBlocks stopped before are not
  // included.
  std::string WithoutBlock(const std::vector<StateBlock>& blocks, const std::string& name)
  {
    std::string out;
    for (const StateBlock& block : blocks)
      if (block.name != name)
        out += block.bytes;
    return out;
  }

  // Returns the first block with that name, or nullptr. The pointer points into `blocks` and is
  // valid only while that vector lives.
  const StateBlock* Find(const std::vector<StateBlock>& blocks, const std::string& name)
  {
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const StateBlock& b) { return b.name == name; });
    return it == blocks.end() ? nullptr : &*it;
  }
}

class BoardStateTest : public BootFixture
{
protected:
  // When BootFixture marks the test skipped, SetUp returns before building anything, so the tests
  // must not run their bodies either.
  void SetUp() override
  {
    BootFixture::SetUp();
    if (IsSkipped())
      return;
    m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
    m_config->StoreAt<bool>("MultiThreaded", false);
    GameLoader loader(XmlPath());
    // Load returns false on success, like Init and LoadGame below.
    ASSERT_FALSE(loader.Load(m_game, m_romSet, ZipPath()));
    m_board = std::make_unique<CVozar3>(*m_config);
    ASSERT_FALSE(m_board->Init());
    ASSERT_FALSE(m_board->LoadGame(m_game, m_romSet));
    m_board->AttachRenderers(&m_render2D, &m_render3D, nullptr);
    m_board->Reset();
  }

  void RunFrames(int count)
  {
    for (int i = 0; i < count; i++)
      m_board->RunFrame();
  }

  // Writes the state to a file in the temp directory and returns the file's bytes. Tests then
  // compare whole files or parse them with ReadBlocks.
  std::string Save(const std::string& name)
  {
    std::string path = m_dir.File(name);
    CNamedBlockFile file;
    EXPECT_EQ(0, file.OpenForWriting(path, "Lumenforge Save State", ""));
    m_board->SaveState(&file);
    EXPECT_EQ(0, file.CloseFile());
    return ReadWholeFile(path);
  }

  // Goes through a file because LoadState reads a CNamedBlockFile. Every call overwrites the same
  // load.st.
  void Load(const std::string& bytes)
  {
    std::string path = m_dir.File("load.st");
    WriteWholeFile(path, bytes);
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    m_board->LoadState(&file);
  }

  std::unique_ptr<Util::Config::Node> m_config;
  Game m_game;
  ROMSet m_romSet;
  CRecordingRender2D m_render2D;
  CRecordingRender3D m_render3D;
  std::unique_ptr<CVozar3> m_board;
};

TEST_F(BoardStateTest, StateWithoutADeviceBlockLeavesThatDeviceAsItWas)
{
  // 20 frames in, so this early state differs from the later states the loop saves.
  RunFrames(20);
  const std::vector<StateBlock> saved = ReadBlocks(Save("early.st"));
  ASSERT_NE(nullptr, Find(saved, "Vozar 3"));
  ASSERT_EQ(nullptr, Find(saved, "Sega 315-5881")) << "a game without a key saves no security block";

  struct Case
  {
    const char* block;
    const char* message;
  };
  const Case cases[] = {
    { "PowerPC", "Unable to load PowerPC state. Save state file is corrupt." },
    { "IRQ", "Unable to load IRQ controller state. Save state file is corrupt." },
    { "MPC10x", "Unable to load MPC106 state. Save state file is corrupt." },
    { "53C810", "Unable to load 53C810 state. Save state file is corrupt." },
    { "93C46", "Unable to load EEPROM state. File is corrupt." },
    { "Tile Generator", "Unable to load tile generator state. Save state file is corrupt." },
    { "Real3D", "Unable to load Real3D GPU state. Save state file is corrupt." },
    { "JTAG2", "Unable to load JTAG state. Save state file is corrupt." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.block);
    // Three more frames per case move the machine on, so 'before' differs from 'saved'. A device
    // block that did load would show up in the comparison.
    RunFrames(3);
    const std::vector<StateBlock> before = ReadBlocks(Save("before.st"));
    {
      CLogCapture log;
      Load(WithoutBlock(saved, c.block));
      EXPECT_NE(std::find(log->errors.begin(), log->errors.end(), c.message), log->errors.end());
      // Exactly one error: every device whose block is present loads without a message.
      EXPECT_EQ(1u, log->errors.size());
    }
    const std::vector<StateBlock> after = ReadBlocks(Save("after.st"));
    ASSERT_NE(nullptr, Find(after, c.block));
    EXPECT_TRUE(Find(after, c.block)->bytes == Find(before, c.block)->bytes) << "the device kept its state";
    // Compared with the early state rather than 'before', which shows that the board block was
    // restored even though a device block was missing.
    EXPECT_TRUE(Find(after, "Vozar 3")->bytes == Find(saved, "Vozar 3")->bytes) << "the board's own block loaded";
  }
}

TEST_F(BoardStateTest, StateWithoutTheBoardBlockChangesNothing)
{
  RunFrames(10);
  const std::vector<StateBlock> saved = ReadBlocks(Save("early.st"));
  RunFrames(5);
  const std::string before = Save("before.st");
  {
    CLogCapture log;
    // Without the board's own block nothing is loaded, so a save taken afterwards matches 'before'
    // byte for byte.
    Load(WithoutBlock(saved, "Vozar 3"));
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_EQ("Unable to load Vozar 3 core state. Save state file is corrupt.", log->errors[0]);
  }
  EXPECT_TRUE(Save("after.st") == before);
}

TEST_F(BoardStateTest, TruncatedAndCorruptStatesNeverCrash)
{
  RunFrames(10);
  const std::string saved = Save("good.st");
  std::vector<std::string> damaged;
  // Cuts at 0 and 7 leave no complete 12-byte header; the others end partway through some block.
  for (size_t cut : { size_t(0), size_t(7), size_t(40), saved.size() / 3, saved.size() / 2, saved.size() - 1 })
    damaged.push_back(saved.substr(0, cut));
  std::string garbage = saved;
  // Starting at byte 12 leaves the first header's three length fields intact. The step of 4099
  // spreads the damage over many blocks.
  for (size_t i = 12; i < garbage.size(); i += 4099)
    garbage[i] = char(0xFF);
  damaged.push_back(garbage);
  std::string hugeLengths = saved;
  // Sets the first header's total, name and comment sizes to 0xFFFFFFFF, so the first block claims
  // far more than the file holds.
  for (const size_t offset : { size_t(0), size_t(4), size_t(8) })
    memset(hugeLengths.data() + offset, 0xFF, 4);
  damaged.push_back(hugeLengths);

  for (size_t i = 0; i < damaged.size(); i++)
  {
    SCOPED_TRACE(i);
    CLogCapture log;
    Load(damaged[i]);
    // Frames run after each damaged load to check that the machine keeps going on whatever partial
    // state it was left with.
    RunFrames(2);
  }
  // A good state still restores the machine afterwards.
  Load(saved);
  // A full good load after all the damage restores every block, so a new save matches the good
  // file byte for byte.
  EXPECT_TRUE(Save("again.st") == saved);
}

TEST_F(BoardStateTest, NVRAMRoundTripAndClear)
{
  RunFrames(60);
  std::string path = m_dir.File("nvram.bin");
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Lumenforge NVRAM State", ""));
    m_board->SaveNVRAM(&file);
    ASSERT_EQ(0, file.CloseFile());
  }
  std::vector<StateBlock> blocks = ReadBlocks(ReadWholeFile(path));
  // The file's name block, then the EEPROM block, then backup RAM.
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ("93C46", blocks[1].name);
  EXPECT_EQ("Backup RAM", blocks[2].name);

  // Cleared, then reloaded from the file and saved again. Identical files show that both memories
  // were restored.
  m_board->ClearNVRAM();
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    m_board->LoadNVRAM(&file);
  }
  std::string again = m_dir.File("again.bin");
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(again, "Lumenforge NVRAM State", ""));
    m_board->SaveNVRAM(&file);
    ASSERT_EQ(0, file.CloseFile());
  }
  EXPECT_TRUE(ReadWholeFile(again) == ReadWholeFile(path)) << "the boot program's EEPROM word survives";

  CLogCapture log;
  // The file holds its name block and the EEPROM only, so the missing backup RAM block gives
  // exactly one error.
  WriteWholeFile(again, blocks[0].bytes + blocks[1].bytes);
  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(again));
  m_board->LoadNVRAM(&file);
  ASSERT_EQ(1u, log->errors.size());
  EXPECT_EQ("Unable to load Vozar 3 backup RAM. NVRAM file is corrupt.", log->errors[0]);
}
