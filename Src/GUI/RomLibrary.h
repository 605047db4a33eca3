#pragma once
// The game library: the ROM folder's zip archives, each identified through the game
// definitions, as the rows the settings window lists.

#include "Games/Game.h"

#include <map>
#include <string>
#include <vector>

class GameLoader;

struct RomListEntry
{
  std::string Title;        // untranslated; the archive name when no game is known
  std::string VersionText;
  std::string ArchiveName;  // file name without extension, case kept
  std::string SetName;      // empty when the archive holds no known game
  std::string ZipPath;      // UTF-8 full path
  std::string Year;         // as shown, empty when unknown
  bool Supported = false;
};

struct PortableRomFolderCandidate
{
  int priority = 0;
  std::string name;
};

// The settings window's game loader, published by each visit.
extern GameLoader* ActiveGameLoader;

// The process-wide list and the folder text it was scanned from.
std::vector<RomListEntry>& RomList();
const std::string& RomListScannedFolder();
// Empties both so that the next refresh scans.
void ResetRomList();

// Rescans when the text differs from that of the last scan, or when the loader's definitions
// file has appeared, gone or changed since; a rescan after the first reads the definitions
// file again into the loader, so a Games.xml put in place while the window is open is seen.
void RefreshRomList(const std::string& romPath, const std::map<std::string, Game>& games, GameLoader* loader);
// Why the loader knows no games, for the list's place (translated, with the file's path);
// empty when it knows some or there is no loader.
std::string DefinitionsNotice(const GameLoader* loader);
std::vector<RomListEntry> ScanRomFolder(const std::string& romPath, const std::map<std::string, Game>& games,
                                        GameLoader* loader);
int RomListIndexOfSet(const std::string& name);
std::string RomListZipPath(int row);
const std::string& RomListSetKey(const RomListEntry& entry);
Game GameForRomListRow(const std::map<std::string, Game>& games, int row);
std::string GameDisplayTitle(const std::string& setName);
std::string FindPortableRomFolder(bool requireArchives);
// The same search in another folder than the program's.
std::string FindPortableRomFolderIn(const std::string& base, bool requireArchives);
bool FolderHasZip(const std::string& folder);
std::string ResolveRomPath(const std::string& path);
std::string AsciiLower(std::string text);
bool RomListEntryLess(const RomListEntry& a, const RomListEntry& b);
bool PortableRomFolderLess(const PortableRomFolderCandidate& a, const PortableRomFolderCandidate& b);
