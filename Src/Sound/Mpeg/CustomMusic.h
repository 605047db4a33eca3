#pragma once
// The player's own music files standing in for a game's MPEG ROM tracks, as listed in
// "Music.xml": one table per process, rebuilt at every game launch and read by the
// stream player whenever a board starts or loops a ROM range.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Game;

using MusicTrackData = std::shared_ptr<const std::vector<uint8_t>>;

struct CustomMusicTrack
{
  MusicTrackData data;            // the whole file
  uint32_t size = 0;              // its length in bytes
  int64_t fileStartOffset = 0;    // where playing starts, 0 when not given
};

struct MusicTrackFile
{
  MusicTrackData data;  // none when the file could not be read
  uint32_t size = 0;
};

// Rebuilds the table for the game from the file at path.
void LoadCustomMusic(const std::string& path, const Game& game);
MusicTrackFile LoadMusicTrackFile(const std::string& path);

// The track listed at exactly this MPEG ROM offset; false when there is none.
bool FindCustomMusicTrack(uint32_t offset, CustomMusicTrack& track);
void ClearCustomMusic();
size_t CustomMusicTrackCount();
