/*
 * Keeps one process-wide list of ROM archive rows, and the folder text it was scanned from, by
 * listing a folder's .zip files and naming each one through the game loader or the known games
 * map. RefreshRomList is the entry point. It rescans only when the folder text or the definitions
 * file's stamp has changed, and it rebuilds the loader from its file on each rescan after the
 * first. The lookups by row index or set name all read that same list, so they see whatever the
 * last refresh left, and ResetRomList makes the next refresh scan. The file also looks for a
 * portable ROM folder beside the executable and builds the notice shown when the definitions did
 * not load.
 */
#include "GUI/RomLibrary.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "GUI/GuiTexts.h"
#include "Games/GameLoader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

// GameDisplayTitle falls back on this loader when the list has no title for a set; while it is
// null, only the list is consulted.
GameLoader* ActiveGameLoader = nullptr;

namespace
{
  std::vector<RomListEntry> g_romList;
  std::string g_scannedFolder;

  // Enough of a file's state to see that it appeared, went or was rewritten.
  struct FileStamp
  {
    bool exists = false;
    uintmax_t size = 0;
    fs::file_time_type time{};
    bool operator==(const FileStamp&) const = default;
  };

  // A path that is not a regular file, or whose type cannot be read, gives the default stamp, so
  // two checks of a missing file always compare equal and do not trigger a rescan.
  FileStamp StampOf(const std::string& path)
  {
    FileStamp stamp;
    std::error_code error;
    stamp.exists = fs::is_regular_file(path, error);
    if (!stamp.exists)
      return stamp;
    stamp.size = fs::file_size(path, error);
    stamp.time = fs::last_write_time(path, error);
    return stamp;
  }

  bool g_scanned = false;
  FileStamp g_scannedDefinitions;

  bool IsZipName(const fs::path& path)
  {
    // The comparison ignores ASCII case, so "GAME.ZIP" counts; extension() takes only the text
    // from the last dot, so "a.tar.zip" counts too.
    return AsciiLower(path.extension().string()) == ".zip";
  }

  bool IsAbsoluteRomPath(const std::string& path)
  {
    if (path.empty())
      return false;
    if (path[0] == '/' || path[0] == '\\')
      return true;
    // The drive forms "C:/x" and "C:\x" count as absolute; a drive-relative "C:x" does not, and it
    // is resolved against the executable directory like any other relative path.
    return path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  }

  // For example, ("Title", "Rev A") gives "Title (Rev A)", and an empty version leaves the title
  // unchanged.
  std::string WithVersion(const std::string& title, const std::string& version)
  {
    return version.empty() ? title : title + " (" + version + ")";
  }
}

std::vector<RomListEntry>& RomList()
{
  return g_romList;
}

const std::string& RomListScannedFolder()
{
  return g_scannedFolder;
}

void ResetRomList()
{
  g_romList.clear();
  g_scannedFolder.clear();
  g_scanned = false;
  g_scannedDefinitions = FileStamp();
}

// Only the bytes A–Z change, so the bytes of a UTF-8 multi-byte character pass through, and
// non-ASCII names still compare case-sensitively.
std::string AsciiLower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Supported rows sort before unsupported ones, and each group is then ordered by its lower-cased,
// untranslated Title; std::sort is not stable, so rows with equal titles come out in no fixed
// order.
bool RomListEntryLess(const RomListEntry& a, const RomListEntry& b)
{
  if (a.Supported != b.Supported)
    return a.Supported;
  return AsciiLower(a.Title) < AsciiLower(b.Title);
}

bool PortableRomFolderLess(const PortableRomFolderCandidate& a, const PortableRomFolderCandidate& b)
{
  if (a.priority != b.priority)
    return a.priority < b.priority;
  return AsciiLower(a.name) < AsciiLower(b.name);
}

// Empty and absolute paths pass through untouched. A relative path is first tried as the
// executable directory's text with the path appended directly; if that names a directory it is
// used, and otherwise ResolveAgainstExecutableDirectory decides.
std::string ResolveRomPath(const std::string& path)
{
  if (path.empty() || IsAbsoluteRomPath(path))
    return path;
  const std::string base = ExecutableDirectory();
  if (!base.empty())
  {
    std::error_code error;
    const std::string joined = base + path;
    if (fs::is_directory(joined, error))
      return joined;
  }
  return ResolveAgainstExecutableDirectory(path);
}

// Any iteration error ends the search with false, even when a zip might still follow; entries
// whose type cannot be read are skipped.
bool FolderHasZip(const std::string& folder)
{
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error)
    return false;
  for (; it != fs::directory_iterator(); it.increment(error))
  {
    if (error)
      return false;
    std::error_code typeError;
    if (it->is_regular_file(typeError) && IsZipName(it->path()))
      return true;
  }
  return false;
}

std::string FindPortableRomFolder(bool requireArchives)
{
  return FindPortableRomFolderIn(ExecutableDirectory(), requireArchives);
}

std::string FindPortableRomFolderIn(const std::string& base, bool requireArchives)
{
  if (base.empty())
    return std::string();
  // A name's index in this array is its priority, and a directory matches only when its whole
  // lower-cased name equals one of these entries.
  static const char* const kNames[] = {"roms", "romsets", "romset", "rom"};
  std::vector<PortableRomFolderCandidate> candidates;
  std::error_code error;
  fs::directory_iterator it(base, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
  {
    std::error_code typeError;
    if (!it->is_directory(typeError))
      continue;
    const std::string name = it->path().filename().string();
    const std::string lower = AsciiLower(name);
    for (int priority = 0; priority < 4; ++priority)
    {
      if (lower != kNames[priority])
        continue;
      const bool hasZip = FolderHasZip(it->path().string());
      // With requireArchives set, a matching folder that holds no zip is dropped rather than kept
      // at a lower rank.
      if (requireArchives && !hasZip)
        break;
      // Adding 10 puts any folder without zips behind every folder with them; for example, "rom"
      // with zips (3) beats an empty "roms" (10).
      candidates.push_back({priority + (hasZip ? 0 : 10), name});
      break;
    }
  }
  if (candidates.empty())
    return std::string();
  std::sort(candidates.begin(), candidates.end(), PortableRomFolderLess);
  // The result is the folder's own spelling plus "/", relative to base, not a full path.
  return candidates.front().name + "/";
}

std::vector<RomListEntry> ScanRomFolder(const std::string& romPath, const std::map<std::string, Game>& games,
                                        GameLoader* loader)
{
  std::vector<RomListEntry> rows;
  const std::string folder = ResolveRomPath(romPath);
  std::error_code error;
  // An empty romPath gives no rows, even though ResolveRomPath would pass it through; so does a
  // path that is not a directory.
  if (romPath.empty() || !fs::is_directory(folder, error))
    return rows;

  // The map is keyed on the lower-cased set name so that an archive stem can match without regard
  // to case; emplace keeps the first game when two names lower to the same key.
  std::unordered_map<std::string, const Game*> byName;
  for (const auto& [name, game] : games)
    byName.emplace(AsciiLower(game.name), &game);

  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
  {
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || !IsZipName(it->path()))
      continue;
    RomListEntry row;
    row.ZipPath = it->path().string();
    row.ArchiveName = it->path().stem().string();
    Game game;
    const std::string lowerArchive = AsciiLower(row.ArchiveName);
    // The loader is tried first. A row counts as identified here when IdentifyGame returns false
    // and has filled in a non-empty game name; otherwise the archive stem is looked up among the
    // known games.
    if (loader && !loader->IdentifyGame(game, row.ZipPath) && !game.name.empty())
    {
      row.SetName = game.name;
      row.Title = game.title.empty() ? game.name : game.title;
      row.VersionText = game.version;
      row.Year = ShownYear(game);
      row.Supported = true;
      // The log line is written only when the file name differs from the set it holds, for example
      // "mygame.zip" holding set "abc".
      if (lowerArchive != AsciiLower(row.SetName))
        LogInfo("GUI: '%s' holds set '%s' - %s.", row.ArchiveName.c_str(), row.SetName.c_str(),
                WithVersion(row.Title, row.VersionText).c_str());
    }
    else if (auto named = byName.find(lowerArchive); named != byName.end())
    {
      const Game& known = *named->second;
      row.SetName = known.name;
      row.Title = known.title.empty() ? row.ArchiveName : known.title;
      row.VersionText = known.version;
      row.Year = ShownYear(known);
      row.Supported = true;
    }
    else
      row.Title = row.ArchiveName;
    rows.push_back(std::move(row));
  }
  // A folder that fails part-way through still gives the archives found before the failure.
  if (error)
    LogError("GUI: reading the ROM folder '%s' stopped early (%s); listing the %d archive(s) found before it.",
             folder.c_str(), error.message().c_str(), static_cast<int>(rows.size()));

  std::sort(rows.begin(), rows.end(), RomListEntryLess);
  // These counts feed only the log; a title counts as translated when TranslateGameTitle returns
  // different text for it.
  int translated = 0, unknown = 0;
  for (const RomListEntry& row : rows)
  {
    if (!row.Supported)
      ++unknown;
    else if (row.Title != TranslateGameTitle(row.Title.c_str()))
      ++translated;
  }
  LogInfo("GUI: %d ROM(s) listed, %d title(s) translated for the current language, %d with no identifiable set.",
          static_cast<int>(rows.size()), translated, unknown);
  return rows;
}

void RefreshRomList(const std::string& romPath, const std::map<std::string, Game>& games, GameLoader* loader)
{
  // With no loader the stamp stays the default, so only the folder text decides whether a rescan
  // happens.
  const FileStamp definitions = loader ? StampOf(loader->GetDefinitionsFile()) : FileStamp();
  if (g_scanned && romPath == g_scannedFolder && definitions == g_scannedDefinitions)
    return;
  // The loader was built just before the first scan; later scans read its file again.
  if (g_scanned && loader)
  {
    LogInfo("GUI: reading the game definitions '%s' again for the rescan.", loader->GetDefinitionsFile().c_str());
    *loader = GameLoader(loader->GetDefinitionsFile());
  }
  // The stamp was taken before the loader read its file again, so a write that lands between the
  // two shows up as a change on the next call and causes one more rescan.
  g_scanned = true;
  g_scannedFolder = romPath;
  g_scannedDefinitions = definitions;
  // When a loader exists, its own games replace the map that was passed in.
  g_romList = ScanRomFolder(romPath, loader ? loader->GetGames() : games, loader);
}

std::string DefinitionsNotice(const GameLoader* loader)
{
  if (!loader)
    return std::string();
  const std::string& file = loader->GetDefinitionsFile();
  // snprintf truncates any message longer than this buffer rather than overflowing it.
  char text[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  switch (loader->GetDefinitionsState())
  {
  case GameLoader::DefinitionsState::Loaded:
    return std::string();
  case GameLoader::DefinitionsState::Missing:
    // The translated format gets the definitions path as its only argument.
    std::snprintf(text, sizeof(text),
                  TranslateUi("未找到游戏定义文件 Games.xml，查找位置：%s。Kestrel 不附带此文件：请把它放到该位置（或用设置 "
                              "GameXMLFile 指向它），放好后列表会自动重新读取。"),
                  file.c_str());
    break;
  case GameLoader::DefinitionsState::Unreadable:
    std::snprintf(text, sizeof(text), TranslateUi("无法读取游戏定义文件 %s：%s。"), file.c_str(),
                  loader->GetDefinitionsProblem().c_str());
    break;
  case GameLoader::DefinitionsState::NoGames:
    std::snprintf(text, sizeof(text), TranslateUi("游戏定义文件 %s 中没有可用的游戏；被拒绝的条目及原因见 Kestrel.log。"),
                  file.c_str());
    break;
  }
#pragma GCC diagnostic pop
  return text;
}

// This matches on ArchiveName, with exact case, rather than on SetName; the first match wins, and
// -1 means no row matched.
int RomListIndexOfSet(const std::string& name)
{
  for (size_t i = 0; i < g_romList.size(); ++i)
    if (g_romList[i].ArchiveName == name)
      return static_cast<int>(i);
  return -1;
}

// An out-of-range row, including -1 from RomListIndexOfSet, gives an empty path.
std::string RomListZipPath(int row)
{
  if (row < 0 || row >= static_cast<int>(g_romList.size()))
    return std::string();
  return g_romList[static_cast<size_t>(row)].ZipPath;
}

// The returned reference points into the entry, so it is valid only as long as the entry lives.
const std::string& RomListSetKey(const RomListEntry& entry)
{
  return entry.SetName.empty() ? entry.ArchiveName : entry.SetName;
}

// The map key is tried first, and then each game's name, in case the keys differ from the names;
// an out-of-range row or an unknown set gives a default Game.
Game GameForRomListRow(const std::map<std::string, Game>& games, int row)
{
  if (row < 0 || row >= static_cast<int>(g_romList.size()))
    return Game();
  const std::string& key = RomListSetKey(g_romList[static_cast<size_t>(row)]);
  if (auto it = games.find(key); it != games.end())
    return it->second;
  for (const auto& [name, game] : games)
    if (game.name == key)
      return game;
  return Game();
}

// The list is searched by archive name. A matching row with an empty title stops that search and
// falls through to the loader, which is searched by map key. Only the title is translated; the
// version is appended as it stands.
std::string GameDisplayTitle(const std::string& setName)
{
  for (const RomListEntry& row : g_romList)
  {
    if (row.ArchiveName != setName)
      continue;
    if (!row.Title.empty())
      return WithVersion(TranslateGameTitle(row.Title.c_str()), row.VersionText);
    break;
  }
  if (ActiveGameLoader)
  {
    const auto& games = ActiveGameLoader->GetGames();
    if (auto it = games.find(setName); it != games.end() && !it->second.title.empty())
      return WithVersion(TranslateGameTitle(it->second.title.c_str()), it->second.version);
  }
  return setName;
}
