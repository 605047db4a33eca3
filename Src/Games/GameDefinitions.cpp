/*
 * Reads the <games> of Games.xml into the loader's per-game region maps, patch lists and Game
 * records, refusing any game whose stepping, hardware values, region names or ROM numbers the
 * board cannot use. ParseGames drives each game: it warns of unknown names, fills the Game with
 * ParseGameInfo, runs CheckStepping and CheckHardware, then builds regions through ParseRegion and
 * ParseFile, and finally reads the patches. The member m_refusedAt is shared state: it is cleared
 * before each game's checks, and WhereRefused keeps the first place a refusal was reported there.
 * A refused game's entries are erased, and clones of refused games and parents that are never
 * defined are dealt with once every game has been read.
 */
#include "Games/GameLoader.h"
#include "Games/GameHardware.h"
#include "Games/TextJoin.h"
#include "Games/InputGroupFlags.h"
#include "Games/ParseInteger.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "Core/XmlFile.h"

#include <algorithm>
#include <set>

namespace
{
  using Util::Config::Node;

  // A stride this long cannot be loaded anyway; its swap layout is not worth building.
  constexpr uint32_t kMaxSwapLayoutStride = 0x10000;

  // True only when the path exists and carries a value, so an attribute written empty counts as
  // absent.
  bool HasValue(const Node& node, const std::string& path)
  {
    const Node* found = node.Find(path);
    return found != nullptr && found->HasValue();
  }

  std::string ReadText(const Node& node, const std::string& path, const char* fallback)
  {
    const Node* found = node.Find(path);
    return found != nullptr ? found->ReadAsOr<std::string>(fallback) : std::string(fallback);
  }

  // Gives the fallback both when the path is missing and when it is present but empty.
  template <Util::SettingType T>
  T ReadNumber(const Node& node, const std::string& path, T fallback)
  {
    const Node* found = node.Find(path);
    return found != nullptr && found->HasValue() ? found->GetValue()->ConvertTo<T>() : fallback;
  }

  std::string JoinedRegionNames()
  {
    std::string names;
    // Joins with plain commas, such as "crom, banked_crom, vrom", rather than through
    // JoinAsChoices.
    for (const std::string& name : BoardRegionNames())
      names += (names.empty() ? "" : ", ") + name;
    return names;
  }
}

const std::vector<std::string>& BoardSteppings()
{
  static const std::vector<std::string> kSteppings = { "1.0", "1.5", "2.0", "2.1" };
  return kSteppings;
}

bool GameLoader::CheckStepping(const Game& game, const Node& gameNode) const
{
  const std::vector<std::string>& known = BoardSteppings();
  // An exact, case-sensitive match, so "2.0" passes and "2.00" is refused.
  if (std::find(known.begin(), known.end(), game.stepping) != known.end())
    return true;
  // The board would refuse the game only when it is started; said here, the list never
  // offers a game that cannot run.
  const Node* stepping = gameNode.Find("hardware/stepping");
  const Node* hardware = gameNode.Find("hardware");
  // A missing or empty stepping is reported at the nearest node that exists: the stepping, then
  // <hardware>, then the game itself.
  if (stepping == nullptr || game.stepping.empty())
    LogError("%s: game '%s' names no board stepping (expected <hardware stepping=\"...\"> with %s); the game is "
             "refused.",
      WhereRefused(stepping != nullptr ? stepping : hardware != nullptr ? hardware : &gameNode).c_str(),
      game.name.c_str(), JoinAsChoices(BoardSteppings()).c_str());
  else
    LogError("%s: stepping \"%s\" of game '%s' is not one the board knows (expected %s); the game is refused.",
      WhereRefused(stepping).c_str(), game.stepping.c_str(), game.name.c_str(),
      JoinAsChoices(BoardSteppings()).c_str());
  return false;
}

const std::vector<std::string>& BoardRegionNames()
{
  static const std::vector<std::string> kNames = { "crom", "banked_crom", "vrom", "sound_program", "sound_samples",
    "mpeg_program", "mpeg_music", "driveboard_program" };
  return kNames;
}

std::string GameLoader::Where(const Node* node) const
{
  const int line = m_source != nullptr ? m_source->LineOf(node) : 0;
  // Gives "file, line N" when the source knows the node's line, and only the file name otherwise.
  return line > 0 ? m_xmlFile + ", line " + std::to_string(line) : m_xmlFile;
}

std::string GameLoader::WhereRefused(const Node* node) const
{
  std::string where = Where(node);
  // Only the first refusal of a game is kept, so its clones name the earliest error in the file.
  if (m_refusedAt.empty())
    m_refusedAt = where;
  return where;
}

bool GameLoader::ReadRomNumber(uint32_t& value, const Node& owner, const char* attribute, const std::string& game,
  bool crc) const
{
  const Node* node = owner.Find(attribute);
  // The node is dereferenced without a check, so callers must first make sure the attribute has a
  // value (through HasValue or has_crc32).
  const std::string text = node->ReadAs<std::string>();
  if (ParseStrictU32(text, value))
    return true;
  LogError("%s: %s=\"%s\" of <%s> is not %s; game '%s' is refused.", WhereRefused(node).c_str(), attribute,
    text.c_str(), owner.Key().c_str(),
    crc ? "a CRC-32 (expected 0x followed by up to 8 hexadecimal digits, such as 0x1a2b3c4d)"
        : "a number (expected decimal digits, or 0x followed by hexadecimal digits, below 2^32)",
    game.c_str());
  return false;
}

bool GameLoader::ParseGames(const Node& root)
{
  const char* file = m_xmlFile.c_str();
  // A refused game's name still counts as defined, so that a later one of that name is
  // reported as the redefinition it is; where it was refused is what its clones name.
  std::map<std::string, std::string> refusedAt;
  std::map<std::string, std::string> parentAt;
  // Games refused on their own that name a parent: the parent each names.
  std::map<std::string, std::string> refusedClones;
  for (const Node& gamesNode : root)
  {
    if (gamesNode.Key() != "games")
    {
      WarnUnknownName(gamesNode, "the file", "<games>");
      continue;
    }
    for (const Node& gameNode : gamesNode)
    {
      if (gameNode.Key() != "game")
        WarnUnknownName(gameNode, "<games>", "<game>");
      if (gameNode.Key() != "game" || !HasValue(gameNode, "name"))
        continue;
      const std::string name = gameNode.Find("name")->ReadAs<std::string>();
      // Refused names are checked too, so a second <game> of a refused name is reported as a
      // redefinition and is not read.
      if (m_regions.count(name) || refusedAt.count(name))
      {
        LogError("%s: Ignoring redefinition of game '%s'.", file, name.c_str());
        continue;
      }
      WarnUnknownNames(gameNode, name);
      RegionMap& regionMap = m_regions[name];
      // Creates an empty patch map, so that every game read has one even when it has no <patches>.
      m_patches[name];
      ParseGameInfo(m_games[name], gameNode);
      // Cleared here so that WhereRefused records this game's first refusal and not one left by an
      // earlier game.
      m_refusedAt.clear();
      bool refused = !CheckStepping(m_games[name], gameNode);
      // CheckHardware runs before the || and even after a failed stepping, so every bad value of
      // the game is reported in one pass.
      refused = !CheckHardware(name, gameNode) || refused;

      for (const Node& romsNode : gameNode)
      {
        if (romsNode.Key() != "roms" || refused)
          continue;
        for (const Node& regionNode : romsNode)
        {
          if (regionNode.Key() != "region" || refused)
            continue;
          RegionPtr region;
          if (HasValue(regionNode, "name"))
          {
            // A region whose name is already in the map is reused, so the files of a second
            // <region> of that name are added to the first, and the second's attributes are not
            // read.
            auto existing = regionMap.find(regionNode.Find("name")->ReadAs<std::string>());
            if (existing != regionMap.end())
              region = existing->second;
          }
          if (!region)
            region = ParseRegion(regionNode, name, refused);
          if (!region)
            continue;
          for (const Node& fileNode : regionNode)
          {
            if (fileNode.Key() != "file")
              continue;
            if (FilePtr romFile = ParseFile(fileNode, name, refused))
              region->files.push_back(std::move(romFile));
          }
          // A bad file stops the remaining regions; the outer loop then skips the game's other
          // <roms> too.
          if (refused)
            break;
          // An empty region is dropped with an error only when merge is true; with merge false it
          // is stored without files.
          if (region->files.empty() && region->merge)
            LogError("%s: No files defined in region '%s' of '%s'.", file, region->name.c_str(), name.c_str());
          else
            regionMap[region->name] = region;
        }
      }

      // Patches are read in a second pass, after every region is known, and not at all for a
      // refused game.
      for (const Node& romsNode : gameNode)
      {
        if (romsNode.Key() != "roms" || refused)
          continue;
        for (const Node& patchesNode : romsNode)
        {
          if (patchesNode.Key() == "patches")
            ParsePatches(name, patchesNode);
        }
      }

      // Recorded for refused games as well, so WarnUndefinedParents still sees their parent.
      if (const Node* parent = gameNode.Find("parent"))
        parentAt[name] = Where(parent);
      // A game loaded with a region or file left out would run from a wrong image (and
      // stop on an invalid instruction); none of it is kept.
      if (refused)
      {
        if (!m_games[name].parent.empty())
          refusedClones[name] = m_games[name].parent;
        m_regions.erase(name);
        m_patches.erase(name);
        m_games.erase(name);
        // Falls back to the <game> node when no WhereRefused call recorded a place.
        refusedAt[name] = m_refusedAt.empty() ? Where(&gameNode) : m_refusedAt;
        continue;
      }

      if (regionMap.empty())
        LogError("%s: No ROM regions defined for '%s'.", file, name.c_str());
    }
  }

  m_refusedAt.clear();
  // Runs only after all games are read, because a clone may come before the game it names as
  // parent in the file.
  RefuseClonesOfRefusedGames(refusedAt, parentAt, refusedClones);
  WarnUndefinedParents(parentAt);

  // With no game left at all, the result is LogError's own return value; otherwise it is false.
  if (m_regions.empty())
    return LogError("%s: No games defined.", file);
  return false;
}

void GameLoader::ParsePatches(const std::string& gameName, const Node& patchesNode)
{
  static const char* const kRequired[] = { "region", "bits", "offset", "value" };
  for (const Node& patchNode : patchesNode)
  {
    // Only the first missing attribute, taken in the order of kRequired, is reported for each
    // patch.
    const char* missing = nullptr;
    for (const char* attribute : kRequired)
    {
      if (!HasValue(patchNode, attribute))
      {
        missing = attribute;
        break;
      }
    }
    if (missing != nullptr)
    {
      LogError("%s: <%s> tag is missing required attribute '%s'.", m_xmlFile.c_str(), patchNode.Key().c_str(), missing);
      continue;
    }
    const std::string region = patchNode.Find("region")->ReadAs<std::string>();
    ROMPatch patch;
    patch.bits = patchNode.Find("bits")->ReadAs<unsigned>();
    patch.offset = patchNode.Find("offset")->ReadAs<unsigned>();
    patch.value = static_cast<uint64_t>(ParseInteger(patchNode.Find("value")->ReadAs<std::string>()));
    // Any other width, such as 24, drops only that patch; the game keeps its other patches.
    if (patch.bits == 8 || patch.bits == 16 || patch.bits == 32 || patch.bits == 64)
      m_patches[gameName][region].push_back(patch);
    else
      LogError("%s: Ignoring ROM patch in '%s' with invalid bit length. Must be 8, 16, 32, or 64!", m_xmlFile.c_str(),
        gameName.c_str());
  }
}

void GameLoader::ParseGameInfo(Game& game, const Node& gameNode) const
{
  // Every field starts again from Game's defaults, so anything not written in the file keeps them,
  // such as STEREO audio and a key of 0.
  game = Game();
  game.name = gameNode.Find("name")->ReadAs<std::string>();
  game.parent = ReadText(gameNode, "parent", "");
  game.title = ReadText(gameNode, "identity/title", "Unknown");
  game.version = ReadText(gameNode, "identity/version", "");
  game.manufacturer = ReadText(gameNode, "identity/manufacturer", "Unknown");
  const std::string year = ReadText(gameNode, "identity/year", "");
  // A year that is not a number is kept as text for ShownYear, and a missing year leaves both
  // fields empty.
  if (!ParseStrictU32(year, game.year) && !year.empty())
    game.year_text = year;
  game.stepping = ReadText(gameNode, "hardware/stepping", "");
  game.mpeg_board = ReadText(gameNode, "hardware/mpeg_board", "");
  // A text the tables do not hold leaves its default here; CheckHardware refuses the game.
  const std::string audio = ReadText(gameNode, "hardware/audio", "");
  // An audio name the table lacks gives an index below zero, which is clamped to 0 (MONO);
  // CheckHardware refuses that game anyway.
  game.audio = audio.empty() ? Game::STEREO : std::max(IndexOfName(AudioLayoutNames(), audio), 0);
  // A failed parse is ignored here: CheckHardware refuses a non-numeric key.
  ParseStrictU32(ReadText(gameNode, "hardware/encryption_key", ""), game.encryption_key);
  game.netboard = NetBoardWordIsYes(ReadText(gameNode, "hardware/netboard", ""));
  // The value stored is one above the name's index in DriveBoardNames, so index 0 becomes 1,
  // keeping 0 for DRIVE_BOARD_NONE.
  game.drive_board = IndexOfName(DriveBoardNames(), ReadText(gameNode, "hardware/drive_board", "")) + 1;
  game.inputs = 0;
  if (const Node* inputs = gameNode.Find("hardware/inputs"))
  {
    for (const Node& input : *inputs)
    {
      if (input.Key() == "input" && HasValue(input, "type"))
        game.inputs |= InputGroupBit(input.Find("type")->ReadAs<std::string>());
    }
  }
}

GameLoader::RegionPtr GameLoader::ParseRegion(const Node& regionNode, const std::string& game, bool& refused) const
{
  const char* file = m_xmlFile.c_str();
  bool missing = false;
  // Every missing attribute is reported before giving up, not just the first.
  for (const char* attribute : { "name", "stride", "chunk_size" })
  {
    if (!HasValue(regionNode, attribute))
      missing = LogError("%s: <%s> tag is missing required attribute '%s'.", file, regionNode.Key().c_str(), attribute);
  }
  // A region missing an attribute, or one rejected below with refused left false, is skipped while
  // the game still loads without it; an unknown name or a bad number refuses the whole game.
  if (missing)
    return nullptr;

  auto region = std::make_shared<Region>();
  region->name = regionNode.Find("name")->ReadAs<std::string>();
  const std::vector<std::string>& known = BoardRegionNames();
  if (std::find(known.begin(), known.end(), region->name) == known.end())
  {
    LogError("%s: region '%s' is not one the board loads (expected one of %s); game '%s' is refused.",
      WhereRefused(regionNode.Find("name")).c_str(), region->name.c_str(), JoinedRegionNames().c_str(), game.c_str());
    refused = true;
    return nullptr;
  }
  // The || stops early, so chunk_size is not read when stride is already bad.
  if (!ReadRomNumber(region->stride, regionNode, "stride", game, false) ||
      !ReadRomNumber(region->chunk_size, regionNode, "chunk_size", game, false))
  {
    refused = true;
    return nullptr;
  }
  const bool hasByteSwap = HasValue(regionNode, "byte_swap");
  if (hasByteSwap && HasValue(regionNode, "byte_layout"))
  {
    LogError("%s: '%s' region has both 'byte_swap' and 'byte_layout' attributes. Use one or the other.", file,
      region->name.c_str());
    return nullptr;
  }
  if (region->stride == 0)
  {
    LogError("%s: '%s' stride length must be greater than 0.", file, region->name.c_str());
    return nullptr;
  }
  if (region->chunk_size == 0)
  {
    LogError("%s: '%s' chunk size must be greater than 0.", file, region->name.c_str());
    return nullptr;
  }
  region->required = ReadNumber<bool>(regionNode, "required", true);
  region->merge = ReadNumber<bool>(regionNode, "merge", true);

  if (hasByteSwap)
  {
    if (regionNode.Find("byte_swap")->ReadAs<bool>())
    {
      // A 1-by-1 region is widened to 2 so that a swap has a pair of bytes to exchange.
      if (region->stride == 1 && region->chunk_size == 1)
      {
        region->stride = 2;
        region->chunk_size = 2;
      }
      if (region->stride > kMaxSwapLayoutStride)
      {
        LogError("%s: Region '%s' has stride larger than 8 (%d), which is currently unsupported.", file,
          region->name.c_str(), static_cast<int>(region->stride));
        return nullptr;
      }
      // Each layout digit is its index with the low bit flipped: a stride of 4 gives "1032", and a
      // stride of 2 gives "10".
      region->byte_layout.resize(region->stride);
      for (uint32_t i = 0; i < region->stride; i++)
        region->byte_layout[i] = static_cast<char>('0' + (i ^ 1));
    }
  }
  else
  {
    // With no byte_swap, the layout is taken as written and stays empty when absent; a byte_swap
    // of false also leaves it empty.
    region->byte_layout = ReadText(regionNode, "byte_layout", "");
  }
  return region;
}

GameLoader::FilePtr GameLoader::ParseFile(const Node& fileNode, const std::string& game, bool& refused) const
{
  bool missing = false;
  for (const char* attribute : { "name", "offset" })
  {
    if (!HasValue(fileNode, attribute))
      missing = LogError("%s: <%s> tag is missing required attribute '%s'.", m_xmlFile.c_str(), fileNode.Key().c_str(),
        attribute);
  }
  if (missing)
    return nullptr;
  auto romFile = std::make_shared<File>();
  // Lower-cased so the name matches whatever case the archive uses.
  romFile->filename = Util::LowerCaseCopy(fileNode.Find("name")->ReadAs<std::string>());
  romFile->has_crc32 = HasValue(fileNode, "crc32");
  // The crc32 is read only when present, and its own message, asking for up to 8 hexadecimal
  // digits, is chosen through the last argument.
  if (!ReadRomNumber(romFile->offset, fileNode, "offset", game, false) ||
      (romFile->has_crc32 && !ReadRomNumber(romFile->crc32, fileNode, "crc32", game, true)))
  {
    refused = true;
    return nullptr;
  }
  return romFile;
}
