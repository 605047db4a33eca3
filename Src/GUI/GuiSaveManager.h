#pragma once
// The "Manage saves" window: one set's save containers as cards with their thumbnails, and
// loading, retitling, deleting and importing them; and the newest save of a set for the
// benchmark button.

#include "Core/HostCoreClient.h"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct SaveCard
{
  OSD::HostCore::Bridge::HostSaveMeta meta{};
  std::filesystem::path path;
  std::vector<uint8_t> thumbnailPng;
  ImTextureID texture = ImTextureID();
  int width = 0;
  int height = 0;
};

struct SaveManagerState
{
  std::string listedSet;
  std::string requestedSet;
  std::filesystem::path savesFolder;
  std::filesystem::path legacyFolder;
  std::string status;
  std::vector<SaveCard> cards;
  std::vector<std::pair<std::string, int>> otherSets;
  int legacyCount = 0;
  int renameIndex = -1;
  int focusRequestIndex = -1;
  int deleteConfirmIndex = -1;
  char renameBuffer[160] = {};
  std::filesystem::path pendingDelete;
  bool openRequested = false;
  bool wasOpen = false;
  bool popupPending = false;
};

// Main thread only.
extern SaveManagerState ManageSaves;
// A save path (UTF-8) the window loads once it shows its cards (TSLR_LOAD_SAVE).
extern std::string ManageSavesAutoLoadPath;

void OpenManageSavesFor(const std::string& set);
bool ManageSavesIsOpen();
// Rebuilds the cards, the other sets and the legacy count of the listed set.
void ListSaveCards();
// The same with a given host-core binding (tests use the library of the build).
void ListSaveCardsWith(const OSD::HostCore::Bridge::Result<OSD::HostCore::Bridge::ApiPtr>& api);
// Releases every card's texture through the settings window's host and empties the list.
void FreeSaveCardTextures();
void ManageSavesWindow(int& selectedRow, bool& startRequested, bool& commitOnLeave);
// Removes a card's container and, for a numbered slot, the listed set's plain save beside it.
bool ManageSavesDelete(const std::filesystem::path& path, std::string& message);
// The newest container of the row's set (UTF-8), empty when there is none.
std::string ScanSetSaves(int row);
// The same in another saves folder.
std::string ScanSetSavesIn(const std::filesystem::path& folder, int row);
std::filesystem::path LegacySaveFolderPath();

// The pieces, usable without a window.
struct SaveListing
{
  std::vector<SaveCard> cards;                         // newest first
  std::vector<std::pair<std::string, int>> otherSets;  // most saves first, then by name
};
SaveListing SortSaveEntries(std::vector<OSD::HostCore::Bridge::SaveEntry> entries, const std::string& set);
// Plain ".st" saves of the set in the folders, each name counted once.
int CountLegacySaves(const std::string& set, const std::vector<std::filesystem::path>& folders);
// The newest file named key + ".zst..." in the folder (the first one seen wins a tie).
std::filesystem::path NewestSetSave(const std::filesystem::path& folder, const std::string& key);
// "YYYY-MM-DD hh:mm" in local time from the stored UTC text; "-" for none; the text itself
// when it is no valid time.
std::string SaveCardTimeText(const std::string& saved);
std::string SaveCardSizeText(int64_t bytes);
// The card the auto-load takes: the one with the path's file name, else the newest; -1 when none.
int AutoLoadCardIndex(const std::vector<SaveCard>& cards, const std::string& path);
