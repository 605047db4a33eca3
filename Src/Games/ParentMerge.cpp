/*
 * Checks and completes the parent–clone relations among the loaded game definitions.
 * LoadDefinitions runs after parsing: it refuses parents that name a parent themselves, then
 * builds each clone's merged region map from its own regions and its parent's.
 * RefuseClonesOfRefusedGames drops, round by round, every game whose parent was refused, together
 * with its regions and patches; WarnUndefinedParents only logs. These methods read and change the
 * loader's m_games, m_regions, m_patches and m_mergedRegions maps.
 */
#include "Games/GameLoader.h"
#include "Core/Config.h"
#include "Core/Logger.h"

#include <map>
#include <set>
#include <string>
#include <vector>

bool GameLoader::LoadDefinitions(const Util::Config::Node& root)
{
  // A true result from ParseGames ends the load as failed before any parent check.
  if (ParseGames(root))
    return true;

  // Only one level of parents: a parent must not name one itself.
  std::set<std::string> parentsWithParents;
  // A parent named by several clones is reported once, and reports come in name order.
  for (const auto& [name, game] : m_games)
  {
    if (game.parent.empty())
      continue;
    // A parent that is not defined at all is skipped here; WarnUndefinedParents reports those.
    auto parent = m_games.find(game.parent);
    if (parent != m_games.end() && !parent->second.parent.empty())
      parentsWithParents.insert(game.parent);
  }
  for (const std::string& parent : parentsWithParents)
    LogError("%s: Parent ROM set '%s' also has parent defined, which is not allowed.", m_xmlFile.c_str(), parent.c_str());

  // Merging runs even when the parent check failed, so region mismatches are logged in the same
  // pass; either failure makes the result true.
  const bool mismatch = MergeParentRegions();
  return !parentsWithParents.empty() || mismatch;
}

// refusedAt maps each refused game to where its refusal is reported and grows with every game
// refused here; parentAt maps a game to where its parent is named; refusedClones pairs names with
// the parent they name.
void GameLoader::RefuseClonesOfRefusedGames(std::map<std::string, std::string>& refusedAt,
  const std::map<std::string, std::string>& parentAt, const std::map<std::string, std::string>& refusedClones)
{
  // Falls back to the definitions file when no place is recorded for the game.
  auto whereParentIsNamed = [&](const std::string& name) {
    auto named = parentAt.find(name);
    return named != parentAt.end() ? named->second : m_xmlFile;
  };
  std::set<std::string> toldOfParent;
  // Round by round, so that a clone of a clone is refused after the clone it names, in name
  // order within a round.
  for (bool refusedAny = true; refusedAny;)
  {
    refusedAny = false;
    // Collected before anything is erased, because erasing from m_games while looping over it
    // would invalidate the loop; a name found by both searches is kept once.
    std::map<std::string, std::string> clones;  // name to the parent it names
    for (const auto& [name, game] : m_games)
    {
      if (!game.parent.empty() && refusedAt.count(game.parent))
        clones[name] = game.parent;
    }
    for (const auto& [name, parent] : refusedClones)
    {
      // toldOfParent keeps a name from being reported again in later rounds.
      if (refusedAt.count(parent) && !toldOfParent.count(name))
        clones[name] = parent;
    }
    for (const auto& [name, parent] : clones)
    {
      const std::string where = whereParentIsNamed(name);
      LogError("%s: parent '%s' of game '%s' is refused (see %s); the game is refused too.", where.c_str(),
        parent.c_str(), name.c_str(), refusedAt.at(parent).c_str());
      toldOfParent.insert(name);
      // A name known only from refusedClones is reported, but nothing is erased for it and it
      // causes no further round.
      if (!m_games.count(name))
        continue;
      m_games.erase(name);
      m_regions.erase(name);
      m_patches.erase(name);
      // Recording the clone as refused lets the next round find its own clones: with A refused, B
      // naming A and C naming B, round one drops B, round two drops C, and round three finds
      // nothing and ends.
      refusedAt[name] = where;
      refusedAny = true;
    }
  }
}

void GameLoader::WarnUndefinedParents(const std::map<std::string, std::string>& parentAt) const
{
  for (const auto& [name, game] : m_games)
  {
    if (game.parent.empty() || m_games.count(game.parent))
      continue;
    auto named = parentAt.find(name);
    LogWarning("%s: parent '%s' of game '%s' is not defined; the game is loaded from its own files alone.",
      (named != parentAt.end() ? named->second : m_xmlFile).c_str(), game.parent.c_str(), name.c_str());
  }
}

bool GameLoader::MergeParentRegions()
{
  // Stands in for a parent that has no regions, so the clone keeps only those of its own regions
  // that have files.
  static const RegionMap kNoRegions;
  bool mismatch = false;
  for (const auto& [childName, childRegions] : m_regions)
  {
    // at throws for a region map whose game is not in m_games, so every key of m_regions must name
    // a defined game.
    const std::string& parentName = m_games.at(childName).parent;
    if (parentName.empty())
      continue;
    auto parentIt = m_regions.find(parentName);
    const RegionMap& parentRegions = parentIt == m_regions.end() ? kNoRegions : parentIt->second;
    RegionMap merged;

    for (const auto& [regionName, parentRegion] : parentRegions)
    {
      auto childIt = childRegions.find(regionName);
      const RegionPtr child = childIt == childRegions.end() ? nullptr : childIt->second;
      // A child region that is absent or marked merge is built on the parent's region. A child
      // region that overrides without merging replaces it, and if that child region has no files
      // the parent's region is dropped for the clone.
      if (!child || child->merge)
      {
        // A new region with the parent's geometry and flags; its file list starts as the
        // parent's (shared file objects) and takes the child's files by offset.
        auto copy = std::make_shared<Region>(*parentRegion);
        if (child)
        {
          if (child->stride != copy->stride || child->chunk_size != copy->chunk_size ||
              child->byte_layout != copy->byte_layout)
          {
            LogError("%s: Attributes of region '%s' in parent '%s' and child '%s' do not match.", m_xmlFile.c_str(),
              regionName.c_str(), parentName.c_str(), childName.c_str());
            // Merging goes on after a mismatch so that every mismatched region is logged; the copy
            // keeps the parent's attributes.
            mismatch = true;
          }
          // Example: parent files at offsets 0 and 0x200000, child files at 0x200000 and 0x400000.
          // The copy then holds the parent's file at 0, the child's at 0x200000, and the child's
          // at 0x400000 appended.
          for (const FilePtr& file : child->files)
          {
            bool replaced = false;
            for (FilePtr& existing : copy->files)
            {
              if (existing->offset == file->offset)
              {
                // Only the copy's list changes; the parent's region keeps its own file.
                existing = file;
                replaced = true;
                break;
              }
            }
            if (!replaced)
              copy->files.push_back(file);
          }
        }
        merged[regionName] = copy;
      }
      else if (!child->files.empty())
      {
        merged[regionName] = child;
      }
    }

    // Regions that only the child defines are added when they have files.
    for (const auto& [regionName, child] : childRegions)
    {
      if (!merged.count(regionName) && !child->files.empty())
        merged[regionName] = child;
    }
    // Only games that have a parent and appear in m_regions get an entry; LoadROMs falls back to
    // no regions for a clone without one.
    m_mergedRegions[childName] = std::move(merged);
  }
  return mismatch;
}
