/*
 * Builds the table that maps an MPEG ROM start offset to a track read from disk, for the game
 * being launched. LoadCustomMusic empties the table, reads the XML file, and takes the track
 * entries under each games/game element whose name matches the game. It reads each listed file
 * through LoadMusicTrackFile and collects the results in a local map. It then swaps that map into
 * g_tracks under the lock. FindCustomMusicTrack copies a matching entry out under the same lock,
 * so a caller keeps the track's bytes alive through its shared pointer even if the table is
 * rebuilt.
 */
#include "Sound/Mpeg/CustomMusic.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/XmlFile.h"
#include "Games/Game.h"
#include "Games/ParseInteger.h"
#include "Core/TextUtil.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace
{
  // Filled at game launch while the boards are not running; the lock only keeps a
  // lookup from meeting a rebuild half-way.
  std::mutex g_tableMutex;
  std::map<uint32_t, CustomMusicTrack> g_tracks;
}

MusicTrackFile LoadMusicTrackFile(const std::string& path)
{
  MusicTrackFile result;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
  {
    LogError("Unable to load music track from disk: %s.", path.c_str());
    return result;
  }
  // The player measures positions in 32-bit signed bytes: a file it cannot measure, or
  // one longer than that, or one that does not read back whole is not used.
  long length = -1;
  if (fseek(file, 0, SEEK_END) == 0)
    length = ftell(file);
  // The file is rejected when fseek or ftell fails (length stays -1), when its length is over
  // INT32_MAX, or when it cannot seek back to the start.
  bool ok = length >= 0 && length <= long(INT32_MAX) && fseek(file, 0, SEEK_SET) == 0;
  std::vector<uint8_t> bytes;
  if (ok)
  {
    bytes.resize(size_t(length));
    ok = fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  fclose(file);
  if (!ok)
  {
    LogError("Unable to load music track from disk: %s.", path.c_str());
    return result;
  }
  result.size = uint32_t(length);
  result.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return result;
}

void ClearCustomMusic()
{
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_tracks.clear();
}

size_t CustomMusicTrackCount()
{
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return g_tracks.size();
}

bool FindCustomMusicTrack(uint32_t offset, CustomMusicTrack& track)
{
  std::lock_guard<std::mutex> lock(g_tableMutex);
  auto it = g_tracks.find(offset);
  if (it == g_tracks.end())
    return false;
  track = it->second;
  return true;
}

void LoadCustomMusic(const std::string& path, const Game& game)
{
  // Clearing first means every early return below leaves an empty table, not the previous game's
  // tracks.
  ClearCustomMusic();
  if (game.mpeg_board.empty())
    return;
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error)
  {
    LogError("Unable to check for custom music configuration file %s (%s). Original game tracks will be used.",
             path.c_str(), error.message().c_str());
    return;
  }
  if (!exists)
    return;

  Util::Config::Node root("xml");
  // A true result from LoadXmlFile is handled as a failure here.
  if (Util::Config::LoadXmlFile(root, path))
  {
    LogError("Custom music configuration file could not be loaded. Original game tracks will be used.");
    return;
  }

  // Filling a local map and swapping it in at the end means a lookup never sees a half-built
  // table.
  std::map<uint32_t, CustomMusicTrack> tracks;
  std::map<std::string, MusicTrackFile> files;  // each path read once per call
  for (const Util::Config::Node& games : root)
  {
    if (games.Key() != "games")
      continue;
    for (const Util::Config::Node& gameNode : games)
    {
      if (gameNode.Key() != "game")
        continue;
      const Util::Config::Node* name = gameNode.Find("name");
      if (!name || name->ReadAsOr<std::string>("") != game.name)
        continue;
      for (const Util::Config::Node& track : gameNode)
      {
        if (track.Key() != "track")
          continue;
        const Util::Config::Node* offsetNode = track.Find("mpeg_rom_start_offset");
        const Util::Config::Node* fileNode = track.Find("filepath");
        if (!offsetNode)
        {
          LogError("%s: Track in '%s' is missing 'mpeg_rom_start_offset' attribute and will be ignored.", path.c_str(),
                   game.name.c_str());
          continue;
        }
        if (!fileNode)
        {
          LogError("%s: Track in '%s' is missing 'filepath' attribute and will be ignored.", path.c_str(),
                   game.name.c_str());
          continue;
        }
        const Util::Config::Node* startNode = track.Find("file_start_offset");
        // When file_start_offset is absent, playback starts at byte 0.
        const int64_t fileStart = startNode ? ParseInteger(startNode->ReadAsOr<std::string>("0")) : 0;
        const std::string filePath = fileNode->ReadAsOr<std::string>("");
        const uint32_t offset = Util::ParseUInt(offsetNode->ReadAsOr<std::string>("0"));
        // Only tracks already added are checked, so a track whose file failed to load does not
        // block a later track at the same offset.
        if (tracks.count(offset))
        {
          LogError("%s: Multiple tracks defined for '%s' MPEG ROM offset 0x%08x. Only the first will be used.",
                   path.c_str(), game.name.c_str(), offset);
          continue;
        }
        auto cached = files.find(filePath);
        if (cached == files.end())
        {
          MusicTrackFile file = LoadMusicTrackFile(filePath);
          // Failed reads are cached too, so a bad path is tried and logged once, and every track
          // naming it is skipped.
          cached = files.emplace(filePath, file).first;
          if (file.data)
          {
            LogInfo("Loaded custom track: %s.", filePath.c_str());
            printf("Loaded custom track: %s.\n", filePath.c_str());
          }
        }
        if (!cached->second.data)
          continue;
        // Tracks that name the same path share one buffer.
        tracks[offset] = CustomMusicTrack{ cached->second.data, cached->second.size, fileStart };
      }
    }
  }
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_tracks = std::move(tracks);
}
