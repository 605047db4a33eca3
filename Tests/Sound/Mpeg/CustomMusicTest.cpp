// "Music.xml": which tracks a game gets, and the messages for the ones it does not.

#include "Sound/Mpeg/CustomMusic.h"
#include "Games/Game.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
  // Each test starts and ends with an empty custom-music table, because the table is reached
  // through free functions and outlives any one fixture.
  class CustomMusicTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      game.name = "scud";
      game.mpeg_board = "DSB1";
      // The two files differ in length, ten bytes and five, so a loaded track's size tells which
      // file it came from.
      WriteWholeFile(dir.File("a.mp3"), "AAAAAAAAAA");
      WriteWholeFile(dir.File("b.mp3"), "BBBBB");
      ClearCustomMusic();
    }
    void TearDown() override { ClearCustomMusic(); }

    std::string WriteXml(const std::string& body)
    {
      const std::string path = dir.File("Music.xml");
      WriteWholeFile(path, "<games>" + body + "</games>");
      return path;
    }
    // Builds a track with both required attributes; extra adds further attributes, such as
    // file_start_offset, inside the same tag.
    std::string Track(const std::string& offset, const std::string& file, const std::string& extra = "")
    {
      return "<track mpeg_rom_start_offset=\"" + offset + "\" filepath=\"" + dir.File(file) + "\" " + extra + "/>";
    }

    CTempDir dir;
    Game game;
  };
}

TEST_F(CustomMusicTest, TracksOfTheGameAreListedByOffset)
{
  // Offsets are spelt as 0x hex, plain decimal (2097152 is 0x200000) and 0X hex, and all three are
  // accepted; the track under the game named other is never loaded.
  const std::string path = WriteXml("<game name=\"scud\">" + Track("0x100000", "a.mp3") + Track("2097152", "b.mp3") +
                                    Track("0X300000", "a.mp3", "file_start_offset=\"0x4\"") +
                                    "</game><game name=\"other\">" + Track("0x400000", "b.mp3") + "</game>");
  CLogCapture log;
  LoadCustomMusic(path, game);
  EXPECT_EQ(CustomMusicTrackCount(), 3u);
  CustomMusicTrack a, b, a2, none;
  ASSERT_TRUE(FindCustomMusicTrack(0x100000, a));
  ASSERT_TRUE(FindCustomMusicTrack(0x200000, b));
  ASSERT_TRUE(FindCustomMusicTrack(0x300000, a2));
  EXPECT_FALSE(FindCustomMusicTrack(0x400000, none));
  // Lookup is by exact start offset: one byte past a track's offset finds nothing.
  EXPECT_FALSE(FindCustomMusicTrack(0x100001, none));
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(a.fileStartOffset, 0);
  EXPECT_EQ(a2.fileStartOffset, 4);
  // One file named twice is read once and shared.
  EXPECT_EQ(a.data, a2.data);
  EXPECT_EQ(log->CountLogged("Loaded custom track: " + dir.File("a.mp3") + "."), 1);
  EXPECT_TRUE(log->HasInfo("Loaded custom track: " + dir.File("b.mp3") + "."));
  EXPECT_TRUE(log->errors.empty());
}

TEST_F(CustomMusicTest, AttributesMayBeChildElements)
{
  // Here the game's name and every track attribute come as child elements, and the game element
  // has no name attribute at all.
  const std::string path = WriteXml("<game><name>scud</name><track><mpeg_rom_start_offset>0x10</mpeg_rom_start_offset>"
                                    "<filepath>" + dir.File("b.mp3") + "</filepath><file_start_offset>-3</file_start_offset>"
                                    "</track></game>");
  LoadCustomMusic(path, game);
  CustomMusicTrack track;
  ASSERT_TRUE(FindCustomMusicTrack(0x10, track));
  // A negative file start offset is kept as given.
  EXPECT_EQ(track.fileStartOffset, -3);
}

TEST_F(CustomMusicTest, FaultyTracksAreSkippedWithTheirMessages)
{
  // In order: a track without an offset, one without a path, two tracks on 0x20, one whose file
  // does not exist, and a valid one on 0x40 that reuses b.mp3 from the rejected duplicate.
  const std::string path = WriteXml("<game name=\"scud\">"
                                    "<track filepath=\"" + dir.File("a.mp3") + "\"/>"
                                    "<track mpeg_rom_start_offset=\"0x10\"/>" +
                                    Track("0x20", "a.mp3") + Track("0x20", "b.mp3") + Track("0x30", "missing.mp3") +
                                    Track("0x40", "b.mp3") + "</game>");
  CLogCapture log;
  LoadCustomMusic(path, game);
  EXPECT_EQ(CustomMusicTrackCount(), 2u);
  CustomMusicTrack track;
  ASSERT_TRUE(FindCustomMusicTrack(0x20, track));
  EXPECT_EQ(track.size, 10u);  // the first track for an offset wins
  EXPECT_FALSE(FindCustomMusicTrack(0x30, track));
  // b.mp3 still loads for 0x40 although its earlier track on 0x20 was dropped.
  EXPECT_TRUE(FindCustomMusicTrack(0x40, track));
  // Errors come in document order; the duplicate's offset is printed as eight hex digits, and the
  // missing-file message names the track file rather than Music.xml.
  const std::vector<std::string> expected = {
    path + ": Track in 'scud' is missing 'mpeg_rom_start_offset' attribute and will be ignored.",
    path + ": Track in 'scud' is missing 'filepath' attribute and will be ignored.",
    path + ": Multiple tracks defined for 'scud' MPEG ROM offset 0x00000020. Only the first will be used.",
    "Unable to load music track from disk: " + dir.File("missing.mp3") + ".",
  };
  EXPECT_EQ(log->errors, expected);
}

TEST_F(CustomMusicTest, UnreadableTrackFilesAreSkipped)
{
  // A folder opens but cannot be read as a file.
  std::filesystem::create_directory(dir.File("folder.mp3"));
  const std::string path = WriteXml("<game name=\"scud\">" + Track("0x10", "folder.mp3") + Track("0x20", "a.mp3") +
                                    "</game>");
  CLogCapture log;
  LoadCustomMusic(path, game);
  // The folder's track is dropped with an error while a.mp3 on 0x20 still loads, leaving one
  // track.
  EXPECT_EQ(CustomMusicTrackCount(), 1u);
  EXPECT_TRUE(log->HasError("Unable to load music track from disk: " + dir.File("folder.mp3") + "."));
}

TEST_F(CustomMusicTest, OnlyTheGameOfThatExactNameCounts)
{
  // Matching on the game name is case-sensitive: SCUD does not select scud.
  const std::string path = WriteXml("<game name=\"SCUD\">" + Track("0x10", "a.mp3") + "</game>");
  LoadCustomMusic(path, game);
  EXPECT_EQ(CustomMusicTrackCount(), 0u);
}

TEST_F(CustomMusicTest, AGameWithoutAMusicBoardClearsTheTable)
{
  const std::string path = WriteXml("<game name=\"scud\">" + Track("0x10", "a.mp3") + "</game>");
  LoadCustomMusic(path, game);
  ASSERT_EQ(CustomMusicTrackCount(), 1u);
  Game plain = game;
  plain.mpeg_board.clear();
  CLogCapture log;
  // A game without an MPEG board empties the table filled by the first load, although the XML
  // lists a track for that name, and nothing is logged.
  LoadCustomMusic(path, plain);
  EXPECT_EQ(CustomMusicTrackCount(), 0u);
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(CustomMusicTest, AMissingFileIsNoErrorAndABrokenOneIsReported)
{
  CLogCapture log;
  // A file that does not exist is quietly treated as having no custom music.
  LoadCustomMusic(dir.File("absent.xml"), game);
  EXPECT_TRUE(log->lines.empty());
  // An unterminated document loads no tracks and reports that the game's own tracks will be used.
  WriteWholeFile(dir.File("broken.xml"), "<games><game name=\"scud\">");
  LoadCustomMusic(dir.File("broken.xml"), game);
  EXPECT_EQ(CustomMusicTrackCount(), 0u);
  EXPECT_TRUE(log->HasError("Custom music configuration file could not be loaded. Original game tracks will be used."));
}
