// What the game load reports: the game summary with its extra hardware and, in one line, the
// board the game got; a declared drive board without its program, unknown music boards; and
// the sound board's synchronisation chosen at construction.

#include "ProgramBoard.h"
#include "Games/InputGroupFlags.h"
#include "Support/LogCapture.h"
#include "Vozar3/DriveBoard/DriveBoard.h"

#include <algorithm>

namespace
{
  // Returns a ROM of `size` bytes, all zero; the tests use it where a region only has to exist
  // with a given size, not with any content.
  ROM Zeros(size_t size)
  {
    ROM rom;
    rom.data = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    memset(rom.data.get(), 0, size);
    rom.size = size;
    return rom;
  }

  // Holds the fields the summary lines draw on. Each test changes only the fields it checks, so
  // its expected lines differ from the plain case in just those.
  Game BaseGame()
  {
    Game game;
    game.name = "loadgame";
    game.title = "Load Check";
    game.manufacturer = "Kestrel";
    game.year = 1998;
    game.stepping = "2.0";
    return game;
  }

  // Holds only a crom whose reset-vector word is a branch to itself, so the processor never leaves
  // its first instruction.
  ROMSet BaseROMs()
  {
    ROMSet roms;
    roms.rom_by_region["crom"] = ProgramWords::ProgramROM({ ProgramWords::kBranchToSelf });
    return roms;
  }

  // The info lines from the summary's title line on.
  std::vector<std::string> Summary(const std::vector<std::string>& infos)
  {
    // rfind with position 0 matches only a prefix, so a line with 'Title:' elsewhere is not taken.
    // If no line matches, find_if returns end and the result is empty, so the comparisons fail
    // instead of reading past the log.
    auto title = std::find_if(infos.begin(), infos.end(),
                              [](const std::string& line) { return line.rfind("    Title:", 0) == 0; });
    return std::vector<std::string>(title, infos.end());
  }
}

// Keeps the config and the board as members so both outlive the test body. The config must also
// outlive the board built from it.
class BoardLoadGameTest : public ::testing::Test
{
protected:
  // A new board, initialised and ready for a load.
  CVozar3& NewBoard()
  {
    // The old board goes before its config is replaced, because a board keeps reading the node it
    // was built with until it is destroyed.
    m_board.reset();
    m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
    m_config->StoreAt<bool>("MultiThreaded", false);
    m_board = std::make_unique<CVozar3>(*m_config);
    // Init returns false on success, as LoadGame does. EXPECT rather than ASSERT lets this helper
    // still hand back the board.
    EXPECT_FALSE(m_board->Init());
    return *m_board;
  }

  std::unique_ptr<Util::Config::Node> m_config;
  std::unique_ptr<CVozar3> m_board;
};

TEST_F(BoardLoadGameTest, SummaryNamesTheExtraHardwareInOrder)
{
  Game game = BaseGame();
  game.version = "Rev. B";
  // A zero year makes the summary print year_text instead, as the expected 'Year: c. 1998' line
  // shows.
  game.year = 0;
  game.year_text = "c. 1998";
  game.audio = Game::QUAD_FRONT_REAR;
  game.inputs = GAME_INPUT_COMMON | GAME_INPUT_VEHICLE | GAME_INPUT_SHIFT4;
  // The key is what puts 'Security Board' on the Extra Hardware line; its value is not checked
  // here.
  game.encryption_key = 0x29234E96;
  game.netboard = true;
  game.mpeg_board = "DSB1";
  game.drive_board = Game::DRIVE_BOARD_WHEEL;
  ROMSet roms = BaseROMs();
  // Both programs are present here. Unlike DeclaredDriveBoardWithoutItsProgram, the drive board is
  // kept, so it appears on both lines.
  roms.rom_by_region["mpeg_program"] = Zeros(0x20000);
  roms.rom_by_region["driveboard_program"] = Zeros(0x10000);
  CVozar3& board = NewBoard();
  // The simulated net board links only the games it knows; this one is not among them.
  m_config->StoreAt<bool>("Network", false);
  CLogCapture log;
  ASSERT_FALSE(board.LoadGame(game, roms));
  // The Extra Hardware line lists what the game declares. The Board line reports what the board
  // configured, with the reason when a part is off.
  const std::vector<std::string> expected = {
    "    Title:          Load Check (Rev. B)",
    "    ROM Set:        loadgame",
    "    Developer:      Kestrel",
    "    Year:           c. 1998",
    "    Stepping:       2.0",
    "    Extra Hardware: Digital Sound Board (Type DSB1), Drive Board, Net Board, Security Board",
    "    Board:          stepping 2.0; sound board QuadFrontRear; MPEG board DSB1; inputs common, vehicle, shift4; "
    "drive board Wheel; net board off (the Network setting)",
    "",
  };
  EXPECT_EQ(expected, Summary(log->infos));
  EXPECT_EQ("loadgame", board.GetGame().name);
}

// With no extras the Extra Hardware line is left out entirely. The Board line falls back to Stereo
// sound and 'none' for every optional part.
TEST_F(BoardLoadGameTest, SummaryOfAPlainGame)
{
  CVozar3& board = NewBoard();
  CLogCapture log;
  ASSERT_FALSE(board.LoadGame(BaseGame(), BaseROMs()));
  const std::vector<std::string> expected = {
    "    Title:          Load Check", "    ROM Set:        loadgame", "    Developer:      Kestrel",
    "    Year:           1998",       "    Stepping:       2.0",
    "    Board:          stepping 2.0; sound board Stereo; MPEG board none; inputs none; drive board none; net board none",
    "",
  };
  EXPECT_EQ(expected, Summary(log->infos));
  EXPECT_TRUE(log->errors.empty());
}

TEST_F(BoardLoadGameTest, DeclaredDriveBoardWithoutItsProgram)
{
  // Each named type, plus 7, which is none of the named constants, takes the same path. The
  // missing program is logged once and an unconnected drive board is used instead.
  for (int32_t type : std::initializer_list<int32_t>{ Game::DRIVE_BOARD_WHEEL, Game::DRIVE_BOARD_JOYSTICK, Game::DRIVE_BOARD_BILLBOARD, 7 })
  {
    SCOPED_TRACE(type);
    Game game = BaseGame();
    game.drive_board = type;
    CVozar3& board = NewBoard();
    CLogCapture log;
    // The load still succeeds (false is success). Only the error line tells the user that the
    // drive board has no program.
    ASSERT_FALSE(board.LoadGame(game, BaseROMs())) << "the game runs with an unconnected drive board";
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_EQ("No 'driveboard_program' ROM for 'loadgame', which declares a drive board. Falling back to an "
              "unconnected one - the game will most likely stop at its hardware self-test. Check that the ROM set "
              "(or its parent set) contains the drive board program.",
              log->errors[0]);
    EXPECT_FALSE(board.DriveBoard()->IsAttached());
    std::vector<std::string> summary = Summary(log->infos);
    // No other extra hardware is declared, so with the drive board dropped the Extra Hardware line
    // disappears too.
    EXPECT_EQ(summary.end(), std::find_if(summary.begin(), summary.end(), [](const std::string& line) {
                return line.rfind("    Extra Hardware:", 0) == 0;
              }));
    EXPECT_NE(summary.end(), std::find_if(summary.begin(), summary.end(), [](const std::string& line) {
                return line.rfind("    Board:", 0) == 0 && line.find("; drive board none;") != std::string::npos;
              })) << "the board says what the game got, not what it asked for";
  }
}

// The music ROM is present but its board type is unknown or empty. Each case gives exactly one
// error, and the load goes on without music.
TEST_F(BoardLoadGameTest, MusicBoardTypesOtherThanDSB1AndDSB2)
{
  struct Case
  {
    const char* type;
    const char* error;
  };
  // An empty type gets its own message about the game XML, not the unknown-type one.
  const Case cases[] = {
    { "DSB3", "Unknown MPEG board type 'DSB3'. Only 'DSB1' and 'DSB2' are supported." },
    { "", "No MPEG board type defined in game XML for MPEG ROMs." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    Game game = BaseGame();
    game.mpeg_board = c.type;
    ROMSet roms = BaseROMs();
    roms.rom_by_region["mpeg_program"] = Zeros(0x20000);
    CVozar3& board = NewBoard();
    CLogCapture log;
    ASSERT_FALSE(board.LoadGame(game, roms)) << "the game runs without music";
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_EQ(c.error, log->errors[0]);
  }
}

TEST_F(BoardLoadGameTest, SoundBoardSynchronisationFromTheSettings)
{
  struct Case
  {
    bool async;
    int refreshRateMode;
    bool synced;
    bool told; // the info line that the asynchronous sound board is off
  };
  // Only an async request combined with refresh mode 2 is overridden: the sound board runs synced
  // and the info line is logged once. An async request with mode 0 stays unsynced. With async off,
  // the board is synced in every mode and nothing is logged.
  const Case cases[] = { { true, 0, false, false }, { true, 2, true, true }, { false, 0, true, false },
                         { false, 1, true, false } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.async) + " " + std::to_string(c.refreshRateMode));
    Util::Config::Node config = BuildDefaultSettings();
    config.StoreAt<bool>("MultiThreaded", false);
    config.StoreAt<bool>("AsyncSoundBoardThread", c.async);
    config.StoreAt<int>("RefreshRateMode", c.refreshRateMode);
    // The capture starts before construction because the synchronisation choice and its info line
    // are made in the constructor. No Init or LoadGame is needed.
    CLogCapture log;
    CVozar3 board(config);
    const std::string line = "Audio: async sound board disabled in high-refresh mode; SCSP/DSB run inside the fixed "
                             "logic step.";
    EXPECT_EQ(c.told ? 1 : 0, std::count(log->infos.begin(), log->infos.end(), line));
    // The spaces on both sides keep the search to the whole field, so a longer value such as
    // 'syncSnd=10' would not match.
    EXPECT_NE(std::string::npos, board.GetDebugStatus("c").find(c.synced ? " syncSnd=1 " : " syncSnd=0 "));
  }
}
