#pragma once
// Quick-save slots and every file name of the save, NVRAM and screenshot flows.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Game;

// The slot that saves and loads use; kept for the whole process. 1..16 are the listed
// slots; a slot taken from a file name or a test trigger may be 0..99.
unsigned& CurrentSaveSlot();

// The folders the flows write to: Data/Saves/, Data/NVRAM/ and Data/Screenshots/ beside
// the executable, unless a test moved them under a folder of its own.
std::string SavesFolder();
std::string NvramFolder();
std::string ScreenshotsFolder();
void SetSessionFoldersRoot(const std::string& root);  // empty: back to the Data folders

std::string ContainerSlotPath(const Game& game, unsigned slot);
std::string LegacySlotPath(const Game& game, unsigned slot);
std::string NvramFilePath(const Game& game);
// "Screenshot_YYYY-MM-DD_(hh-mm-ss).png" in the screenshots folder, from local time.
std::string ScreenshotPath(const std::tm& localTime);

// The names the program writes in its folders, exactly as it writes them, for the sweep of
// what runs killed half-way left: a game's containers and plain save states ("<game>.zstN",
// "<game>.stN", N from 0 to 99) and the staging files in Saves, a game's NVRAM file
// ("<game>.nv"), and screenshots ("Screenshot_YYYY-MM-DD_(hh-mm-ss).png", or with "_k"
// before ".png" for the k-th of one second).
bool IsSavesFileName(std::string_view name);
bool IsNvramFileName(std::string_view name);
bool IsScreenshotFileName(std::string_view name);

// The staging files of this process: whole files that wait in the saves folder between
// their writer and their reader (a save's thumbnail, which the presenter writes; the copy
// of a loaded state that TSLR_KEEP_STATE_TEMP keeps). Their names carry a tag of this
// process's own, 16 hex digits drawn at random, which no other copy of the program holds
// while this one holds a CStagingHold: the tag is claimed by making its lock file
// exclusively, so a copy with the same process id in another pid namespace, or on another
// machine sharing the folder, draws a tag of its own.
std::string LoadStagingPath();
std::string ThumbnailPath(unsigned request);
// Removes the thumbnails this process writes (".vkthumb-<tag>-<n>.png" with its tags) from
// the saves folder: once the capture writer has stopped, one that a save gave up waiting for
// would stay. Nothing else goes.
void RemoveThumbnailStaging();
// The tag in a staging file's name exactly as the program writes them (".vkthumb-<tag>-<n>.png",
// ".vktmp-<tag>.st", ".vkstage-<tag>.lock"), or none.
std::optional<std::string> StagingFileOwner(std::string_view name);

// While one lives, this process holds the lock file ".vkstage-<tag>.lock" in the saves
// folder, which keeps every other copy's sweep away from its staging files and every other
// copy from its tag.
class CStagingHold
{
public:
  CStagingHold();
  ~CStagingHold();
  CStagingHold(const CStagingHold&) = delete;
  CStagingHold& operator=(const CStagingHold&) = delete;
};

// Removes what runs that were killed half-way left in the saves, NVRAM and screenshots
// folders: their writers' temporary files of the names above and their staging files. Only
// names exactly as the program writes them, only files, and never those of a process that
// holds its lock: another copy of the program may be at work in the same folders. Each
// removal is named in the log.
void RemoveLeftoversOfEndedSessions();

bool SaveSlotExists(const Game& game, unsigned slot);
unsigned FindHighestUsedSlot(const Game& game);
unsigned NextSaveSlot(const Game& game, unsigned current);
// The slot number in a file name ending ".zstN" or ".stN" (one or two digits), else -1.
int ParseSlotNumber(const std::filesystem::path& path);

// A file's last write time in 100-ns units since 1601-01-01 UTC; false when it has none.
bool FileTimeOf(const std::string& path, int64_t& fileTime);
int64_t CurrentFileTime();

// Reads a whole file in binary; false when it cannot be opened or read (the vector is then
// empty); an empty file gives true.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
