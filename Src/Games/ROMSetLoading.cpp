/*
 * Loads a chosen game's ROM images into a ROMSet, from its own zip archive and also from its
 * parent's when the game needs it. Load opens the archives into one ZipIndex. LoadROMs then walks
 * the game's region map, the merged one for a clone, sizing each region with ComputeRegionSize and
 * filling it with LoadRegion before attaching the patches. Each step returns true on failure after
 * logging. On failure Load clears the game and removes the regions that were not in the set before
 * the call.
 */
#include "Games/GameLoader.h"
#include "Core/Logger.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

// A path without a folder part names a file in the current folder, as typed by a user who
// started the program in the ROM folder; the parent set is searched for there too.
std::string PathFolderPart(const std::string& path)
{
  // Example: "roms/game.zip" gives "roms/" and "C:\roms\game.zip" gives "C:\roms\"; the separator
  // is kept so a file name can be appended directly.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool GameLoader::Load(Game& game, ROMSet& romSet, const std::string& zipPath) const
{
  // Cleared first, so every failure return leaves an empty game.
  game = Game();
  ZipIndex index;
  bool needsParent = false;
  // An empty name from OpenAndChooseGame ends the load as failed.
  std::string chosen = OpenAndChooseGame(index, needsParent, zipPath, false);
  if (chosen.empty())
    return true;
  game = m_games.at(chosen);

  if (needsParent)
  {
    std::string parentPath = PathFolderPart(zipPath) + game.parent + ".zip";
    std::error_code ec;
    // An error during the check counts as absent; the folder is then searched for any zip that
    // identifies as the parent.
    if (!std::filesystem::exists(parentPath, ec) || ec)
    {
      std::string found;
      if (FindZipHoldingGame(found, game.parent, PathFolderPart(zipPath)))
      {
        LogInfo("Game: '%s' has no '%s.zip'; using '%s' as the parent ROM set.", zipPath.c_str(), game.parent.c_str(),
          found.c_str());
        parentPath = found;
      }
    }
    // The parent is opened into the same index, so its entries are found alongside the game's. If
    // no archive was found, the expected path is tried and its failure is logged.
    if (OpenZip(index, parentPath))
    {
      LogError("Expected to find parent ROM set of '%s' at '%s'.", game.name.c_str(), parentPath.c_str());
      game = Game();
      return true;
    }
  }

  // Remembers which regions were present before the call, so a failed load removes only what it
  // added.
  std::set<std::string> heldBefore;
  for (const auto& [region, rom] : romSet.rom_by_region)
    heldBefore.insert(region);
  const bool failed = LoadROMs(romSet, game.name, index);
  if (failed)
  {
    // Nothing of a set that cannot run is handed out.
    game = Game();
    std::erase_if(romSet.rom_by_region, [&](const auto& entry) { return !heldBefore.count(entry.first); });
  }
  return failed;
}

// Scans the folder in directory order; an empty folder name or any iteration error gives false.
bool GameLoader::FindZipHoldingGame(std::string& path, const std::string& wantedGame, const std::string& folder) const
{
  if (folder.empty())
    return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec)
    return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec))
  {
    if (ec)
      return false;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || typeError)
      continue;
    // The extension test is case-sensitive.
    if (it->path().extension().string() != ".zip")
      continue;
    Game game;
    // A false result from IdentifyGame together with the wanted name is a match; every zip
    // examined before it is identified in full.
    if (!IdentifyGame(game, it->path().string()) && game.name == wantedGame)
    {
      path = it->path().string();
      return true;
    }
  }
  return false;
}

bool GameLoader::LoadROMs(ROMSet& romSet, const std::string& gameName, const ZipIndex& index) const
{
  auto gameIt = m_games.find(gameName);
  if (gameIt == m_games.end())
    return LogError("Cannot load unknown game '%s'. Is it defined in '%s'?", gameName.c_str(), m_xmlFile.c_str());

  static const RegionMap kNoRegions;
  // A game with a parent reads the map built by MergeParentRegions. A game with no map entry loads
  // no regions and succeeds.
  const RegionsByGame& maps = gameIt->second.parent.empty() ? m_regions : m_mergedRegions;
  auto mapIt = maps.find(gameName);
  const RegionMap& regionMap = mapIt == maps.end() ? kNoRegions : mapIt->second;

  LogInfo("%s:", gameName.c_str());
  for (const auto& [name, region] : regionMap)
  {
    LogInfo("  %s: stride=%zu, chunk size=%zu, byte layout=%s", name.c_str(), static_cast<size_t>(region->stride),
      static_cast<size_t>(region->chunk_size), region->byte_layout.c_str());
    for (const FilePtr& file : region->files)
      LogInfo("    %s, crc32=0x%08x, offset=0x%08x", file->filename.c_str(), file->crc32, file->offset);
  }

  bool requiredFailed = false;
  std::string failedRegions;
  for (const auto& [name, region] : regionMap)
  {
    // A region with no files stands for one the set does without.
    if (region->files.empty())
      continue;
    uint32_t size = 0;
    // The whole region is sized before any file is read, so a size problem stops the region
    // without reading data.
    bool failed = ComputeRegionSize(*region, index, size);
    if (!failed)
    {
      ROM& rom = romSet.rom_by_region[name];
      // The () zero-fills the image, so gaps between files and between interleaved chunks read as
      // zero.
      rom.data.reset(new (std::nothrow) uint8_t[size]());
      if (!rom.data)
      {
        rom.size = 0;
        failed = LogError("Insufficient memory for ROM region '%s' (needs %u bytes).", name.c_str(), size);
      }
      else
      {
        rom.size = size;
        failed = LoadRegion(rom, *region, index);
      }
    }
    if (!failed)
      continue;
    // A failed required region stays in the set for now, and Load removes it with the rest. A
    // failed optional region is removed at once and loading goes on.
    if (region->required)
    {
      requiredFailed = true;
      // Builds a quoted list such as 'a', 'b' for the final message.
      failedRegions += (failedRegions.empty() ? "'" : ", '") + name + "'";
    }
    else
    {
      romSet.rom_by_region.erase(name);
      LogError("Optional ROM region '%s' in '%s' could not be loaded.", name.c_str(), gameName.c_str());
    }
  }

  auto patchIt = m_patches.find(gameName);
  if (patchIt != m_patches.end())
  {
    for (const auto& [regionName, patches] : patchIt->second)
    {
      // A patch for a region the map does not define is logged. A patch for a defined region that
      // was not loaded, being empty or a failed optional one, is dropped silently.
      if (regionMap.find(regionName) == regionMap.end())
      {
        LogError("%s: Ignoring ROM patch for undefined region '%s' in '%s'.", m_xmlFile.c_str(), regionName.c_str(),
          gameName.c_str());
        continue;
      }
      auto romIt = romSet.rom_by_region.find(regionName);
      if (romIt != romSet.rom_by_region.end())
        romIt->second.patches = patches;
    }
  }
  if (requiredFailed)
    LogError("Game '%s' cannot be loaded: its required ROM region(s) %s could not be loaded.", gameName.c_str(),
      failedRegions.c_str());
  return requiredFailed;
}

bool GameLoader::ComputeRegionSize(const Region& region, const ZipIndex& index, uint32_t& size) const
{
  // Both values are multipliers or divisors below, so zero is refused first.
  if (region.stride == 0 || region.chunk_size == 0)
    return LogError("'%s' stride length and chunk size must be greater than 0.", region.name.c_str());
  bool failed = false;
  uint64_t largestEnd = 0;
  // Every file is checked even after one fails, so each problem is logged in one pass.
  for (const FilePtr& file : region.files)
  {
    const ZipIndex::Entry* entry = FindZipEntry(*file, index);
    if (entry == nullptr)
    {
      failed = true;
      continue;
    }
    const uint64_t n = entry->size;
    const char* name = entry->name.c_str();
    const char* archive = entry->archive_path.c_str();
    // An empty file has no chunks to place, and a wrapped end would place them far
    // outside the image: both are refused rather than guessed at.
    if (n == 0)
    {
      failed = LogError("File '%s' in '%s' is empty.", name, archive);
      continue;
    }
    if (n % region.chunk_size != 0)
    {
      failed = LogError("File '%s' in '%s' is not sized in %d-byte chunks.", name, archive,
        static_cast<int>(region.chunk_size));
      continue;
    }
    // Bounding n here keeps the chunk count small before it is multiplied by the stride.
    if (n > kMaxROMRegionBytes)
    {
      failed = LogError("File '%s' in '%s' is too large (%llu bytes; at most %llu bytes fit a ROM region).", name,
        archive, static_cast<unsigned long long>(n), static_cast<unsigned long long>(kMaxROMRegionBytes));
      continue;
    }
    // Gives the end of the file's last chunk, since chunk i lands at offset + i * stride. Example:
    // a 0x200-byte file with chunk 2, stride 4 and offset 0 has 0x100 chunks, the last at 0x3FC,
    // so end = 2 + 0xFF * 4 = 0x3FE.
    const uint64_t end = region.chunk_size + (n / region.chunk_size - 1) * region.stride + file->offset;
    if (end > kMaxROMRegionBytes)
    {
      failed = LogError(
        "File '%s' in '%s' would end at 0x%llx in region '%s', beyond the largest ROM region (0x%llx bytes).", name,
        archive, static_cast<unsigned long long>(end), region.name.c_str(),
        static_cast<unsigned long long>(kMaxROMRegionBytes));
      continue;
    }
    if (end > largestEnd)
      largestEnd = end;
  }
  if (failed)
    return true;
  // The image reaches the furthest end among all files; space below the lowest file offset is
  // allocated too.
  size = static_cast<uint32_t>(largestEnd);
  return false;
}

bool GameLoader::LoadRegion(ROM& rom, const Region& region, const ZipIndex& index) const
{
  bool failed = false;
  for (const FilePtr& file : region.files)
  {
    std::shared_ptr<uint8_t[]> data;
    size_t length = 0;
    // Reading continues after a failure so that every missing or unreadable file is logged, but
    // nothing more is copied.
    if (ReadZipFile(data, length, *file, index))
    {
      failed = true;
      continue;
    }
    if (failed)
      continue;
    // The image was sized from the same directory entries; check anyway, so that no
    // copy can leave the image whatever the archives say.
    const uint64_t chunk = region.chunk_size;
    const uint64_t stride = region.stride;
    const uint64_t chunks = chunk == 0 ? 0 : length / chunk;
    const uint64_t end = chunks == 0 ? file->offset : file->offset + (chunks - 1) * stride + chunk;
    // When stride equals chunk the whole file is copied, so its full length is bounded as well.
    // Otherwise only whole chunks are placed and any remainder is left out.
    if (chunk == 0 || end > rom.size || (stride == chunk && file->offset + uint64_t(length) > rom.size))
    {
      failed = LogError("File '%s' does not fit in the %zu bytes of region '%s'.", file->filename.c_str(), rom.size,
        region.name.c_str());
      continue;
    }
    uint8_t* image = rom.data.get();
    // Equal stride and chunk means contiguous placement. Otherwise chunk i goes to offset + i *
    // stride; for example, stride 4 and chunk 2 interleave two files placed at offsets 0 and 2.
    if (stride == chunk)
      std::memcpy(image + file->offset, data.get(), length);
    else
    {
      for (uint64_t i = 0; i < chunks; i++)
        std::memcpy(image + file->offset + i * stride, data.get() + i * chunk, chunk);
    }
  }
  if (failed)
    return true;
  // The byte layout is applied once to the whole image after every file is in place, and its
  // result becomes the region's result.
  return rom.ApplyByteLayout(region.byte_layout, region.stride, region.name);
}
