/*
 * Decides which defined game a ZIP archive holds. For each game, the files of its required regions
 * are gathered and looked up in the archive index. A game whose found files are all covered by a
 * game with more found files is dropped, and the rest are split into complete games and incomplete
 * games with their missing files. ChooseGame runs that split on both the own and the merged region
 * maps, then picks one candidate by a fixed preference and logs what is missing unless asked to be
 * quiet. OpenAndChooseGame and IdentifyGame wrap it after the archive is opened.
 */
#include "Games/GameLoader.h"
#include "Games/TextJoin.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <algorithm>

namespace
{
  bool FilesMatch(const GameLoader::File& a, const GameLoader::File& b)
  {
    // A file without a CRC on the other side counts as CRC 0. Names are compared only when the
    // first file has no CRC, with the second name lower-cased to match the first.
    if (a.has_crc32)
      return a.crc32 == (b.has_crc32 ? b.crc32 : 0);
    return Util::LowerCaseCopy(b.filename) == a.filename;
  }
}

bool GameLoader::FileSet::Insert(const FilePtr& file)
{
  // Membership is by object identity, so two File records with the same name and CRC are still
  // distinct. A repeat leaves the order as it was.
  if (!m_members.insert(file.get()).second)
    return false;
  m_files.push_back(file);
  return true;
}

bool GameLoader::FileSet::Contains(const FilePtr& file) const
{
  return m_members.count(file.get()) != 0;
}

void GameLoader::MatchFiles(FileSet& result, const FileSet& a, const FileSet& b)
{
  for (const FilePtr& fileA : a)
  {
    for (const FilePtr& fileB : b)
    {
      // The break stops at the first match. Each file of a goes into result once at most, whatever
      // the number of files in b it matches.
      if (FilesMatch(*fileA, *fileB))
      {
        result.Insert(fileA);
        break;
      }
    }
  }
}

void GameLoader::ClassifyGames(std::set<std::string>& complete, std::map<std::string, FileSet>& incomplete,
  const ZipIndex& index, const RegionsByGame& regionMaps) const
{
  std::map<std::string, FileSet> required;
  std::map<std::string, FileSet> found;
  for (const auto& [gameName, regionMap] : regionMaps)
  {
    for (const auto& [regionName, region] : regionMap)
    {
      if (!region->required)
        continue;
      for (const FilePtr& file : region->files)
      {
        // Every game with a required region gets an entry in required. Only games with at least
        // one file in the archive get one in found, so a game with nothing there is neither
        // complete nor incomplete.
        required[gameName].Insert(file);
        if (IsFileInZip(*file, index))
          found[gameName].Insert(file);
      }
    }
  }

  // A game whose found files all belong to another game with more files found does
  // not count: it is only there through files it shares. Decided on the sets as they
  // stand before any game is dropped.
  std::set<std::string> dropped;
  for (const auto& [nameL, foundL] : found)
  {
    for (const auto& [nameM, foundM] : found)
    {
      // Equal counts are skipped, so two games with the same number of found files both stay.
      if (nameL == nameM || foundL.size() == foundM.size())
        continue;
      FileSet matched;
      MatchFiles(matched, foundL, foundM);
      // A game can only be dropped by a game with more found files, because matched never exceeds
      // foundL. Example: L found 4 files and M found 2; if 2 of L's files match M's, then M is
      // dropped.
      if (matched.size() == foundM.size())
        dropped.insert(nameM);
    }
  }

  for (const auto& [name, foundFiles] : found)
  {
    if (dropped.count(name))
      continue;
    FileSet missing;
    for (const FilePtr& file : required[name])
    {
      // Missing files are collected in the order of the required set.
      if (!foundFiles.Contains(file))
        missing.Insert(file);
    }
    if (missing.empty())
      complete.insert(name);
    else
      incomplete[name] = std::move(missing);
  }
}

void GameLoader::ChooseGame(std::string& chosen, bool& needsParent, const ZipIndex& index,
  const std::string& zipPath, bool quiet) const
{
  chosen.clear();
  needsParent = false;

  std::set<std::string> completeOwn;
  std::map<std::string, FileSet> incompleteOwn;
  // Both maps are classified on the same index, and their results are combined below.
  ClassifyGames(completeOwn, incompleteOwn, index, m_regions);
  std::set<std::string> completeMerged;
  std::map<std::string, FileSet> incompleteMerged;
  ClassifyGames(completeMerged, incompleteMerged, index, m_mergedRegions);

  // A child with its own files here is a candidate that needs its parent's archive.
  std::set<std::string> needsParentSet;
  for (const auto& [name, game] : m_games)
  {
    if (game.parent.empty())
      continue;
    // A clone found through its own files is moved out of the own candidates and into
    // needsParentSet.
    if (completeOwn.count(name) || incompleteOwn.count(name))
    {
      needsParentSet.insert(name);
      completeOwn.erase(name);
      incompleteOwn.erase(name);
    }
  }
  // A merged archive holds the parent's files too, and the whole parent with them,
  // which is no candidate of its own.
  for (const std::string& name : completeMerged)
  {
    needsParentSet.erase(name);
    // For a game with no parent, this erases the empty name, which changes nothing.
    const std::string& parent = m_games.at(name).parent;
    completeOwn.erase(parent);
    incompleteOwn.erase(parent);
  }

  if (!quiet)
  {
    for (const auto& [name, missing] : incompleteOwn)
    {
      for (const FilePtr& file : missing)
        LogMissingFile(*file, index, zipPath, name);
      LogError("Ignoring game '%s' in '%s' because it is missing files.", name.c_str(), zipPath.c_str());
    }
  }

  // The preference is a complete merged set, then a clone needing its parent, then a complete own
  // set. Within each group the alphabetically first name wins, since these are ordered sets.
  if (!completeMerged.empty())
    chosen = *completeMerged.begin();
  else if (!needsParentSet.empty())
  {
    chosen = *needsParentSet.begin();
    needsParent = true;
  }
  else if (!completeOwn.empty())
    chosen = *completeOwn.begin();
  else
  {
    if (!quiet)
    {
      if (m_games.empty())
        LogError("No Vozar 3 game can be identified in '%s': '%s' defines no games.", zipPath.c_str(),
          m_xmlFile.c_str());
      else
      {
        // When no game was reported incomplete, the games closest by file name are reported
        // instead.
        if (incompleteOwn.empty())
          LogNearestGames(index, zipPath);
        LogError("No complete Vozar 3 games found in '%s'.", zipPath.c_str());
      }
    }
    // On this path chosen stays empty and needsParent stays false.
    return;
  }

  std::set<std::string> all = completeOwn;
  all.insert(completeMerged.begin(), completeMerged.end());
  all.insert(needsParentSet.begin(), needsParentSet.end());
  // All candidates from the three groups are named together with the one being loaded.
  if (all.size() > 1)
  {
    std::ostringstream stream;
    stream << ", ";
    const std::string names = JoinToStream(stream, all).str();
    LogError("Multiple games found in '%s' (%s). Loading '%s'.", zipPath.c_str(), names.c_str(), chosen.c_str());
  }
}

void GameLoader::LogMissingFile(const File& file, const ZipIndex& index, const std::string& zipPath,
  const std::string& game) const
{
  // Only a file with a CRC is looked up by name. An entry under that name means the file exists
  // with another CRC; otherwise it is reported absent, with a file lacking a CRC shown as
  // 0x00000000.
  const ZipIndex::Entry* named = file.has_crc32 ? index.FindByName(file.filename) : nullptr;
  if (named != nullptr)
    LogError("'%s' in '%s' for game '%s': CRC32 0x%08x expected, 0x%08x found.", file.filename.c_str(),
      zipPath.c_str(), game.c_str(), file.crc32, named->crc32);
  else
    LogError("'%s' (CRC32 0x%08x) not found in '%s' for game '%s'.", file.filename.c_str(), file.crc32,
      zipPath.c_str(), game.c_str());
}

// No game has a single file of the archive by its CRC, so none was reported as missing
// files. The games whose file names the archive holds come closest (a set whose dumps differ
// from the definitions); each file of theirs is reported as found with another CRC or missing.
void GameLoader::LogNearestGames(const ZipIndex& index, const std::string& zipPath) const
{
  std::map<std::string, std::vector<FilePtr>> required;
  std::map<std::string, size_t> named;
  size_t best = 0;
  for (const auto& [gameName, regionMap] : m_regions)
  {
    FileSet files;
    for (const auto& [regionName, region] : regionMap)
    {
      if (!region->required)
        continue;
      for (const FilePtr& file : region->files)
        files.Insert(file);
    }
    size_t count = 0;
    for (const FilePtr& file : files)
    {
      if (index.FindByName(file->filename) != nullptr)
        ++count;
    }
    if (count == 0)
      continue;
    required[gameName].assign(files.begin(), files.end());
    named[gameName] = count;
    best = std::max(best, count);
  }
  for (const auto& [gameName, count] : named)
  {
    // Only games tied at the highest count are reported. With counts 3, 5 and 5, the two games
    // with 5 are reported.
    if (count != best)
      continue;
    for (const FilePtr& file : required[gameName])
    {
      if (!IsFileInZip(*file, index))
        LogMissingFile(*file, index, zipPath, gameName);
    }
    LogError("Ignoring game '%s' in '%s' because it is missing files.", gameName.c_str(), zipPath.c_str());
  }
}

std::string GameLoader::OpenAndChooseGame(ZipIndex& index, bool& needsParent, const std::string& zipPath,
                                          bool quiet) const
{
  std::string chosen;
  needsParent = false;
  // OpenZip returns false on success, and only then is a game chosen.
  if (!OpenZip(index, zipPath))
    ChooseGame(chosen, needsParent, index, zipPath, quiet);
  return chosen;
}

bool GameLoader::IdentifyGame(Game& game, const std::string& zipPath) const
{
  game = Game();
  ZipIndex index;
  bool needsParent = false;
  std::string chosen = OpenAndChooseGame(index, needsParent, zipPath, true);
  // True means no game was identified; the record then stays a default Game.
  if (chosen.empty())
    return true;
  game = m_games.at(chosen);
  return false;
}
