// The board's own save block field by field, the order of all blocks, a board block cut
// short, and the frame a load leaves waiting for the renderers.

#include "Core/BlockFile.h"
#include "ProgramBoard.h"
#include "StateBlocks.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <algorithm>

using ProgramWords::kBranchToSelf;

class BoardStateLayoutTest : public ProgramBoardTest
{
protected:
  std::string Save()
  {
    std::string path = m_dir.File("state.st");
    CNamedBlockFile file;
    EXPECT_EQ(0, file.OpenForWriting(path, "Kestrel Save State", ""));
    m_board->SaveState(&file);
    EXPECT_EQ(0, file.CloseFile());
    return ReadWholeFile(path);
  }

  void Load(const std::string& path)
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    m_board->LoadState(&file);
  }

  CTempDir m_dir;
};

TEST_F(BoardStateLayoutTest, BoardBlockFieldsAndBlockOrder)
{
  Build("2.1", { kBranchToSelf });
  m_board->RunFrame(false);
  Bus().Write32(0x1000, 0x11223344);
  Bus().Write32(0xF00C0010, 0x55667788);       // backup RAM
  Bus().Write32(0xF0180020, 0x99AABBCC);       // security RAM
  Bus().Write8(0xF0100008, 0xFD);              // CROM bank 2
  Bus().Write8(0xF0080004, 0x25);              // sound control byte
  EXPECT_EQ(0xFFFF0000u, Bus().Read32(0xF01A001C)); // the one-shot read disarms

  std::vector<StateBlock> blocks = ReadBlocks(Save());
  std::vector<std::string> names;
  for (const StateBlock& block : blocks)
    names.push_back(block.name);
  ASSERT_GE(blocks.size(), 12u);
  EXPECT_EQ("Kestrel Save State", names[0]);
  // Blocks the board writes in a fixed order; the sound and drive boards' own blocks
  // sit between "Real3D" and "JTAG2", the net board's after it.
  const std::vector<std::string> order = { "Vozar 3", "PowerPC",        "IRQ",    "MPC10x",      "53C810", "53C810 PCI",
                                           "93C46",   "Tile Generator", "Real3D", "Sound Board", "JTAG2" };
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 9),
            std::vector<std::string>(names.begin() + 1, names.begin() + 10));
  EXPECT_EQ("Sound Board", names[10]);
  auto jtag = std::find(names.begin(), names.end(), "JTAG2");
  ASSERT_NE(names.end(), jtag);
  EXPECT_LE(names.end() - jtag, 2) << "at most the net board's block follows the JTAG chain";
  EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "Sega 315-5881")) << "no key, no security block";

  const StateBlock& board = blocks[1];
  EXPECT_EQ("Src\\Vozar3\\Vozar3", board.comment);
  ASSERT_EQ(0x840015u, board.data.size());
  EXPECT_EQ(0xFDu, Le32(board.data, 8)) << "CROM bank register";
  EXPECT_EQ(0u, Le32(board.data, 12)) << "reserved";
  EXPECT_EQ(0x11223344u, Le32(board.data, 16 + 0x1000)) << "RAM words as stored";
  EXPECT_EQ(0x55667788u, Le32(board.data, 0x800010 + 0x10)) << "backup RAM";
  EXPECT_EQ(0x99AABBCCu, Le32(board.data, 0x820010 + 0x20)) << "security RAM";
  EXPECT_EQ(0x25, uint8_t(board.data[0x840010])) << "sound control byte";
  EXPECT_EQ(0u, Le32(board.data, 0x840011)) << "the one-shot flag was used";
}

TEST_F(BoardStateLayoutTest, ShortBoardBlockChangesNothing)
{
  Build("2.1", { kBranchToSelf });
  Bus().Write32(0x1000, 0x11223344);
  Bus().Write8(0xF0100008, 0xFE);
  std::string path = m_dir.File("short.st");
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Kestrel Save State", ""));
    file.StartBlock("Vozar 3", "Src\\Vozar3\\Vozar3");
    std::string bytes(0x840014, char(0xAA)); // one byte short
    file.WriteBytes(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(0, file.CloseFile());
  }
  CLogCapture log;
  Load(path);
  ASSERT_EQ(1u, log->errors.size()) << "nothing else was loaded";
  EXPECT_EQ("Unable to load Vozar 3 core state. Save state file is corrupt.", log->errors[0]);
  EXPECT_EQ(0x11223344u, Bus().Read32(0x1000));
  EXPECT_EQ(0xFEu, Bus().Read8(0xF0100008));
}

TEST_F(BoardStateLayoutTest, LoadLeavesANewFrameForTheRenderers)
{
  Build("2.1", { kBranchToSelf });
  m_board->RunFrame();
  EXPECT_EQ(1, m_render3D.prepares);
  std::string path = m_dir.File("state.st");
  WriteWholeFile(path, Save());
  m_board->RenderFrameInterpolated(0.5, false);
  m_board->PrepareRenderFrame();
  EXPECT_EQ(1, m_render3D.prepares) << "no new frame yet";
  Load(path);
  m_board->PrepareRenderFrame();
  EXPECT_EQ(2, m_render3D.prepares) << "the loaded state is a new frame";
}

TEST_F(BoardStateLayoutTest, ClearedNVRAM)
{
  Build("2.1", { kBranchToSelf });
  Bus().Write32(0xF00C0000, 0x12345678);
  Bus().Write32(0xF00DFFFC, 0x9ABCDEF0);
  m_board->ClearNVRAM();
  const uint8_t* backup = m_board->BackupRAM();
  EXPECT_TRUE(std::all_of(backup, backup + CVozar3::kBackupRAMSize, [](uint8_t b) { return b == 0; }));
}

TEST_F(BoardStateLayoutTest, LoadDebugStatusLinesAroundSaveAndLoad)
{
  Build("2.1", { kBranchToSelf });
  setenv("TSLR_LOAD_DEBUG", "", 1); // its presence is enough
  std::string path = m_dir.File("state.st");
  std::vector<std::string> infos;
  {
    CLogCapture log;
    WriteWholeFile(path, Save());
    Load(path);
    infos = log->infos;
  }
  unsetenv("TSLR_LOAD_DEBUG");
  // The sound board adds lines of its own when the variable was set at its first look
  // (once per process, so it depends on which tests ran before in this process).
  std::vector<std::string> board;
  for (const std::string& line : infos)
    if (line.find("LoadDebug sound") != 0)
      board.push_back(line);
  ASSERT_EQ(2u, board.size());
  EXPECT_EQ(0u, board[0].find("LoadDebug save game=progboard simInFlight=0 mt=0 ")) << board[0];
  EXPECT_EQ(0u, board[1].find("LoadDebug after-load game=progboard simInFlight=0 mt=0 ")) << board[1];

  CLogCapture quiet;
  Save();
  Load(path);
  // The sound board looks at the variable once per process, so its lines may go on.
  for (const std::string& line : quiet->infos)
    EXPECT_EQ(0u, line.find("LoadDebug sound")) << "no status lines of the board without the variable: " << line;
}
