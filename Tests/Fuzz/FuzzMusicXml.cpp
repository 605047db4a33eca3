// Music.xml, the custom music table of a game, and the track files it names.
#include "FuzzSupport.h"
#include "Games/Game.h"
#include "Sound/Mpeg/CustomMusic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("Music.xml", data, size);
  Game game;
  game.name = "scud";
  game.title = "Fuzz";
  LoadCustomMusic(path, game);
  CustomMusicTrack track;
  for (uint32_t offset : { 0u, 0x1000u, 0x80000u })
    (void)FindCustomMusicTrack(offset, track);
  (void)LoadMusicTrackFile(path);
  ClearCustomMusic();
  return 0;
}
