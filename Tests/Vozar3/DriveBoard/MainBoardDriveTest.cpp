// A game that declares a wheel board runs it with the main board: command bytes written by
// the PowerPC's bus reach the Z80 program, whose status comes back through the status
// port, single-threaded and on the "DriveBoard" thread, and through a save state.

#include "DriveFixture.h"
#include "Support/TempDir.h"
#include "Vozar3/Board/ProgramBoard.h"

#include <gtest/gtest.h>

namespace
{
  // Command bytes go to the first address on the PowerPC bus, and the drive status is read back
  // from the second; Frames uses each once per frame.
  constexpr uint32_t kCommandPort = 0xF0040010;
  constexpr uint32_t kStatusPort = 0xF004000C;
}

// The bool parameter is the MultiThreaded setting: false runs the drive board single-threaded and
// true runs it multi-threaded, as the suite names at the end show.
class MainBoardDriveTest : public ProgramBoardTest, public ::testing::WithParamInterface<bool>
{
protected:
  void SetUp() override
  {
    REQUIRE_DRIVE_PROGRAM("drive");
    const std::vector<uint8_t> program = ReadWholeFileBytes(DriveProgramPath("drive"));
    ROM drive;
    drive.data = std::shared_ptr<uint8_t[]>(new uint8_t[0x10000]());
    // The value-initialising new fills the buffer with zeros, and the copy does not check length,
    // so the program file must fit in the 0x10000 bytes.
    std::copy(program.begin(), program.end(), drive.data.get());
    drive.size = 0x10000;
    // The PowerPC program only branches to itself, so only the test drives the bus.
    m_roms.rom_by_region["crom"] = ProgramWords::ProgramROM({ ProgramWords::kBranchToSelf });
    m_roms.rom_by_region["driveboard_program"] = drive;
    Load(GetParam());
  }

  void Load(bool multiThreaded)
  {
    // The old board is destroyed before the configuration node it was built from is replaced.
    m_board.reset();
    m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
    m_config->StoreAt<bool>("MultiThreaded", multiThreaded);
    m_config->StoreAt<bool>("ForceFeedback", true);
    m_board = std::make_unique<CVozar3>(*m_config);
    // Init and LoadGame both return false when they succeed.
    ASSERT_FALSE(m_board->Init());
    Game game;
    game.name = "drivegame";
    game.title = "Drive";
    game.stepping = "2.0";
    game.drive_board = Game::DRIVE_BOARD_WHEEL;
    ASSERT_FALSE(m_board->LoadGame(game, m_roms));
    m_board->AttachRenderers(&m_render2D, &m_render3D, nullptr);
    m_board->Reset();
  }

  // Writes the bytes, one a frame, and gives the status after each frame.
  std::vector<uint8_t> Frames(const std::vector<uint8_t>& bytes)
  {
    std::vector<uint8_t> statuses;
    for (uint8_t byte : bytes)
    {
      // Each byte is written before the frame runs, so the status read afterwards is what the Z80
      // program reports after one frame with that byte.
      Bus().Write8(kCommandPort, byte);
      m_board->RunFrame(false);
      statuses.push_back(Bus().Read8(kStatusPort));
    }
    return statuses;
  }

  ROMSet m_roms;
};

TEST_P(MainBoardDriveTest, CommandsReachTheProgramAndStatusComesBack)
{
  CDriveBoard* drive = m_board->DriveBoard();
  ASSERT_NE(nullptr, drive);
  EXPECT_EQ(1, drive->GetType());
  EXPECT_TRUE(drive->IsAttached());
  EXPECT_FALSE(drive->IsInactive());
  EXPECT_EQ((std::vector<uint8_t>{ 0x00, 0xCC, 0x37, 0x58 }), Frames({ 0x04, 0xCC, 0x37, 0x58 }))
    << "the first byte picks the status port for the second; the others are echoed";
  EXPECT_TRUE(drive->IsReady());
}

TEST_P(MainBoardDriveTest, StateRoundTrip)
{
  Frames({ 0x04, 0xCC, 0x06 });
  CTempDir dir;
  const std::string path = dir.File("drive.st");
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Kestrel Save State", "test"));
    m_board->SaveState(&file);
    ASSERT_EQ(0, file.CloseFile());
  }
  // These are the statuses for three frames run on from the saved point; loading must rewind the
  // board so that the same three frames give them again.
  const std::vector<uint8_t> whole = Frames({ 0x06, 0x06, 0x06 });
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    m_board->LoadState(&file);
  }
  EXPECT_EQ(whole, Frames({ 0x06, 0x06, 0x06 })) << "NMI counts as status, continued from the state";
}

INSTANTIATE_TEST_SUITE_P(Threads, MainBoardDriveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("DriveBoardThread") : std::string("SingleThreaded");
                         });
