#pragma once
// Games.xml read into games, ROM regions and patches; identification of the game an
// archive holds and loading of its ROM set.

#include "Games/Game.h"
#include "Games/ROMSet.h"
#include "Games/ZipIndex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; struct XmlSource; } }

// The largest ROM region the board holds (the banked CROM, 128 MiB); no ROM file or
// region image may exceed it.
inline constexpr uint64_t kMaxROMRegionBytes = 0x8000000;

class GameLoader
{
public:
  struct File
  {
    std::string filename;  // lower-cased
    uint32_t offset = 0;
    uint32_t crc32 = 0;
    bool has_crc32 = false;
  };
  using FilePtr = std::shared_ptr<File>;

  struct Region
  {
    std::string name;
    uint32_t stride = 0;
    uint32_t chunk_size = 0;
    std::string byte_layout;
    bool required = true;
    bool merge = true;
    std::vector<FilePtr> files;
  };
  using RegionPtr = std::shared_ptr<Region>;
  using RegionMap = std::map<std::string, RegionPtr>;
  using RegionsByGame = std::map<std::string, RegionMap>;
  using PatchesByRegion = std::map<std::string, std::vector<ROMPatch>>;

  // Files held once each, in the order they were first added.
  class FileSet
  {
  public:
    bool Insert(const FilePtr& file);
    bool Contains(const FilePtr& file) const;
    size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }
    std::vector<FilePtr>::const_iterator begin() const { return m_files.begin(); }
    std::vector<FilePtr>::const_iterator end() const { return m_files.end(); }

  private:
    std::vector<FilePtr> m_files;
    std::set<const File*> m_members;
  };

  // How the definitions file was read: a loader without games tells why.
  enum class DefinitionsState
  {
    Loaded,      // at least one game is defined
    Missing,     // nothing exists at the path
    Unreadable,  // the file could not be read or is not well-formed XML
    NoGames      // the file was read but defines no game that could be accepted
  };

  explicit GameLoader(const std::string& xmlFile);

  DefinitionsState GetDefinitionsState() const { return m_state; }
  const std::string& GetDefinitionsFile() const { return m_xmlFile; }
  // Why the file could not be read ("line N: ..." for a parse failure); empty otherwise.
  const std::string& GetDefinitionsProblem() const { return m_problem; }

  const std::map<std::string, Game>& GetGames() const { return m_games; }
  const RegionsByGame& GetRegions() const { return m_regions; }
  const RegionsByGame& GetMergedRegions() const { return m_mergedRegions; }
  const std::map<std::string, PatchesByRegion>& GetPatches() const { return m_patches; }

  // True when no game was identified; the record is then a default Game.
  bool IdentifyGame(Game& game, const std::string& zipPath) const;
  // True on failure; the record is then a default Game.
  bool Load(Game& game, ROMSet& romSet, const std::string& zipPath) const;

  // Steps of identification and loading, usable on their own.
  bool OpenZip(ZipIndex& index, const std::string& zipPath) const;
  const ZipIndex::Entry* FindZipEntry(const File& file, const ZipIndex& index) const;
  bool ReadZipFile(std::shared_ptr<uint8_t[]>& buffer, size_t& length, const File& file, const ZipIndex& index) const;
  static bool IsFileInZip(const File& file, const ZipIndex& index);
  static void MatchFiles(FileSet& result, const FileSet& a, const FileSet& b);
  void ClassifyGames(std::set<std::string>& complete, std::map<std::string, FileSet>& incomplete,
    const ZipIndex& index, const RegionsByGame& regionMaps) const;
  void ChooseGame(std::string& chosen, bool& needsParent, const ZipIndex& index, const std::string& zipPath,
    bool quiet) const;
  // Opens the archive and chooses its game: the game's name, or empty on failure.
  std::string OpenAndChooseGame(ZipIndex& index, bool& needsParent, const std::string& zipPath, bool quiet) const;
  bool LoadROMs(ROMSet& romSet, const std::string& gameName, const ZipIndex& index) const;
  bool ComputeRegionSize(const Region& region, const ZipIndex& index, uint32_t& size) const;
  bool LoadRegion(ROM& rom, const Region& region, const ZipIndex& index) const;
  bool FindZipHoldingGame(std::string& path, const std::string& wantedGame, const std::string& folder) const;

private:
  bool LoadDefinitions(const Util::Config::Node& root);
  bool ParseGames(const Util::Config::Node& root);
  void ParseGameInfo(Game& game, const Util::Config::Node& gameNode) const;
  // A problem that makes the whole game unusable sets refused (after logging where and why).
  RegionPtr ParseRegion(const Util::Config::Node& regionNode, const std::string& game, bool& refused) const;
  FilePtr ParseFile(const Util::Config::Node& fileNode, const std::string& game, bool& refused) const;
  bool ReadRomNumber(uint32_t& value, const Util::Config::Node& owner, const char* attribute, const std::string& game,
    bool crc) const;
  std::string Where(const Util::Config::Node* node) const;
  // Where for a message that refuses the game being parsed; the first such place is kept for
  // the clones of the game to name.
  std::string WhereRefused(const Util::Config::Node* node) const;
  // Names the reader does not take are warned about, with their line; the entry is read as if
  // they were not there.
  void WarnUnknownNames(const Util::Config::Node& gameNode, const std::string& game) const;
  void WarnUnknownName(const Util::Config::Node& node, const std::string& where, const std::string& expected) const;
  // True when the game names a stepping the board can be configured for; otherwise logged.
  bool CheckStepping(const Game& game, const Util::Config::Node& gameNode) const;
  // True when every hardware value the game gives is one the board takes; each other is
  // logged with its line. A year that is no number is a warning only.
  bool CheckHardware(const std::string& game, const Util::Config::Node& gameNode) const;
  void LogMissingFile(const File& file, const ZipIndex& index, const std::string& zipPath,
    const std::string& game) const;
  void LogNearestGames(const ZipIndex& index, const std::string& zipPath) const;
  void ParsePatches(const std::string& gameName, const Util::Config::Node& patchesNode);
  // A clone loads over its parent's image: without the parent it would run from its own few
  // files. Each clone of a refused game (refusedAt: name to where its refusal was logged) is
  // refused too, down chains of clones; parentAt: where each game names its parent. A clone
  // already refused on its own (refusedClones: name to the parent it names) is told of its
  // parent's refusal as well, since mending its own value alone would not make it load.
  void RefuseClonesOfRefusedGames(std::map<std::string, std::string>& refusedAt,
    const std::map<std::string, std::string>& parentAt, const std::map<std::string, std::string>& refusedClones);
  // A clone whose parent is not defined is kept and loads from its own files alone; the
  // name is most likely misspelt, which is said once, where the clone names it.
  void WarnUndefinedParents(const std::map<std::string, std::string>& parentAt) const;
  bool MergeParentRegions();
  std::string ArchiveList(const ZipIndex& index) const;

  std::map<std::string, Game> m_games;
  std::map<std::string, PatchesByRegion> m_patches;
  RegionsByGame m_regions;
  RegionsByGame m_mergedRegions;
  std::string m_xmlFile;
  DefinitionsState m_state = DefinitionsState::NoGames;
  std::string m_problem;
  // Where the nodes being parsed came from; set only while the constructor parses.
  const Util::Config::XmlSource* m_source = nullptr;
  // Where the game being parsed was first refused; empty while it is not.
  mutable std::string m_refusedAt;
};

// The ROM regions the board loads; a definition naming any other is refused.
const std::vector<std::string>& BoardRegionNames();
// The board steppings a game may name; a game naming none of them is refused.
const std::vector<std::string>& BoardSteppings();

// The path up to and including its last '/' or '\'; empty when it has neither.
std::string PathFolderPart(const std::string& path);
