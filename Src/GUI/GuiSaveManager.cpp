/*
 * Runs the manage-saves modal for one game set, with all its state shared in ManageSaves.
 * OpenManageSavesFor picks the set, lists its cards and asks for the popup. ManageSavesWindow then
 * draws that popup each frame as a grid of cards. Each listing releases the old cards' textures,
 * so deletes wait for the start of the next frame. The rename, focus and delete-confirm requests
 * are kept as card indices that every listing resets. Loading a card only records the save path
 * and game-list row and asks the caller to start the game and reopen this window afterwards.
 */
#include "GUI/GuiSaveManager.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Core/WideText.h"
#include "GUI/GuiLegacyImport.h"
#include "GUI/GuiSaveFiles.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "GUI/GuiWindow.h"
#include "GUI/RomLibrary.h"
#include "GUI/SettingsWindowBackend.h"
#include "Games/GameLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace Bridge = OSD::HostCore::Bridge;

// Card indices held here are positions in cards and stay meaningful only until the next listing.
SaveManagerState ManageSaves;
// When set, the next drawn frame loads the matching card, or the newest one, once and then clears
// it.
std::string ManageSavesAutoLoadPath;

namespace
{
  // Largest side of a card's thumbnail texture.
  constexpr int kCardThumbnailSide = 220;

  std::string FixedField(const char* field, size_t size)
  {
    // strnlen stops at the field's end, so a field filled to its last byte with no terminator
    // still yields all of its bytes.
    return std::string(field, strnlen(field, size));
  }

  template <size_t N>
  std::string FixedField(const char (&field)[N])
  {
    return FixedField(field, N);
  }

  template <size_t N>
  void SetFixedField(char (&field)[N], const std::string& text)
  {
    // The whole field is zeroed and at most N - 1 bytes are copied, so the result is always
    // terminated; callers pass text already cut with CutUtf8 so no character is split.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

  // Cuts a UTF-8 text to at most limit bytes without splitting a character.
  std::string CutUtf8(const std::string& text, size_t limit)
  {
    if (text.size() <= limit)
      return text;
    size_t cut = limit;
    // Steps back over continuation bytes (10xxxxxx) from the first byte past the limit. Example:
    // "ab" plus a 3-byte character with limit 3: byte 3 is a continuation, so cut becomes 2 and
    // the result is "ab".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    return text.substr(0, cut);
  }

  std::string FileNameUtf8(const std::filesystem::path& path)
  {
    return Bridge::PathToUtf8(path.filename());
  }

  std::string CardTitle(const SaveCard& card)
  {
    const std::string title = FixedField(card.meta.title);
    return title.empty() ? FileNameUtf8(card.path) : title;
  }

  void ReleaseCardTextures(std::vector<SaveCard>& cards)
  {
    CSettingsWindowBackend* host = GuiVulkanHost();
    for (SaveCard& card : cards)
    {
      // Without a host the ids are still cleared and the cards dropped, with nothing released.
      if (card.texture != ImTextureID() && host)
        host->ReleaseCover(card.texture);
      card.texture = ImTextureID();
    }
    cards.clear();
  }

  void UploadThumbnail(SaveCard& card, CSettingsWindowBackend* host)
  {
    // The PNG bytes stay in the card whether or not an upload happens.
    if (card.thumbnailPng.empty() || !host)
      return;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!DecodeThumbnailPng(card.thumbnailPng.data(), card.thumbnailPng.size(), kCardThumbnailSide, pixels, width, height))
      return;
    // A full pool or a failed upload leaves the card without its picture.
    const CoverUploadResult uploaded = host->UploadCover(pixels.data(), width, height);
    if (uploaded.textureId == ImTextureID())
      return;
    card.texture = uploaded.textureId;
    card.width = width;
    card.height = height;
  }

  void CentredDisabledText(const std::string& text, float width)
  {
    const float textWidth = ImGui::CalcTextSize(text.c_str()).x;
    // Text wider than width is not shifted and starts at the cursor.
    if (textWidth < width)
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (width - textWidth));
    ImGui::TextDisabled("%s", text.c_str());
  }

  float ButtonWidth(const char* label)
  {
    // The true argument leaves any "##" suffix out of the measured text; frame padding on both
    // sides is added.
    return ImGui::CalcTextSize(TranslateUi(label), nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  }

  void StartRenaming(int index, const std::string& title)
  {
    // Opening a rename closes any delete confirmation, and pressing delete closes any rename, so
    // the two are never open together.
    ManageSaves.deleteConfirmIndex = -1;
    ManageSaves.renameIndex = index;
    // The next DrawCard of this card consumes this request and moves keyboard focus to the text
    // box once.
    ManageSaves.focusRequestIndex = index;
    // The title is cut one byte short of the buffer to leave room for the terminator SetFixedField
    // writes.
    SetFixedField(ManageSaves.renameBuffer, CutUtf8(title, sizeof(ManageSaves.renameBuffer) - 1));
  }

  void Retitle(SaveCard& card)
  {
    // On any failure the status shows why and the rename box stays open with the typed text.
    const Bridge::Result<Bridge::ApiPtr> api = Bridge::Get();
    if (!api)
    {
      ManageSaves.status = api.Error().Message;
      return;
    }
    const std::string title(ManageSaves.renameBuffer);
    const Bridge::Result<void> renamed = Bridge::RenameVkState(api.Value(), card.path, title);
    if (!renamed)
    {
      ManageSaves.status = renamed.Error().Message;
      return;
    }
    // On success only the in-memory title is updated, cut to 127 bytes on a character boundary,
    // and the box closes; the list is not reread.
    SetFixedField(card.meta.title, CutUtf8(title, 127));
    ManageSaves.renameIndex = -1;
  }

  // Starts the game of the requested set and leaves the card for the session to load.
  bool LoadCard(const SaveCard& card, int& selectedRow, bool& startRequested, bool& commitOnLeave, bool autoLoad)
  {
    // The row is looked up by requestedSet, the set the window was opened for, while listedSet may
    // be the set whose ROMs that row holds.
    const int row = RomListIndexOfSet(ManageSaves.requestedSet);
    const std::string path = Bridge::PathToUtf8(card.path);
    if (autoLoad)
      LogInfo("GUI: auto-load save card '%s' (row %d).", path.c_str(), row);
    else
      LogInfo("Manage saves: Load '%s' as set '%s' (row %d).", path.c_str(), ManageSaves.listedSet.c_str(), row);
    if (row < 0)
    {
      // Without its row the start would run whatever row is selected, with this set's state.
      ManageSaves.status = std::string(TranslateUi("This set is not in the game list, so it cannot be started.")) + " (" +
                           ManageSaves.requestedSet + ")";
      LogError("Manage saves: set '%s' is not in the game list; '%s' is not loaded.", ManageSaves.requestedSet.c_str(),
               path.c_str());
      return false;
    }
    // These globals hand the load to the session: the save path as a wide string and a request to
    // reopen this window afterwards with the same set; the caller's flags then start the game.
    selectedRow = row;
    DeferredSaveLoadPath = Utf8ToWide(card.path.string());
    ReopenManageSavesAfterSession = true;
    ManageSavesSet = ManageSaves.requestedSet;
    startRequested = true;
    commitOnLeave = true;
    return true;
  }

  void DrawEmptyState(float wrapWidth)
  {
    (void)wrapWidth;
    TranslatedHintText("还没有 .zst 存档。游戏中保存的存档会以缩略图卡片显示在这里。");
    // legacyCount counts planned imports from both the saves folder and the legacy folder.
    if (ManageSaves.legacyCount > 0)
      FormattedHintText("此游戏还有 %d 个旧版 .st 存档（包括 Saves_Legacy 文件夹）。此窗口只列出 .zst；请用“导入旧版 .st”转换它们。",
                        ManageSaves.legacyCount);
    if (ManageSaves.otherSets.empty())
      return;
    TranslatedWarningText("此游戏没有 .zst 存档，但存档文件夹中有其他游戏的存档：");
    const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    int shown = 0;
    for (const auto& [set, count] : ManageSaves.otherSets)
    {
      // At most 8 other sets are listed, most saves first, followed by an ellipsis line.
      if (shown == 8)
      {
        TranslatedHintText("……");
        break;
      }
      char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(line, sizeof(line), TranslateUi("  %s（%d）"), GameDisplayTitle(set).c_str(), count);
#pragma GCC diagnostic pop
      TranslatedColouredText(disabled, line);
      ++shown;
    }
    TranslatedColouredText(disabled, "如果你玩的是其他地区版本，请关闭此窗口，从游戏列表中该版本那一行打开“管理存档”。");
  }

  struct CardMetrics
  {
    float thumbH = 0.0f;
    float cardW = 0.0f;
    float cardH = 0.0f;
    float actionRow = 0.0f;
    float confirmRow = 0.0f;
    int columns = 1;
  };

  CardMetrics MeasureCards()
  {
    const ImGuiStyle& style = ImGui::GetStyle();
    CardMetrics m;
    // Thumbnail height grows with fonts above 18 px and is capped at 320: font 18 gives 150, 36
    // gives 300, 40 gives 320.
    m.thumbH = std::min(320.0f, 150.0f * std::max(1.0f, ImGui::GetFontSize() / 18.0f));
    m.actionRow = ButtonWidth("读取") + ButtonWidth("重命名") + ButtonWidth("删除") + 2.0f * style.ItemSpacing.x;
    m.confirmRow = ButtonWidth("确认删除") + ButtonWidth("取消") + style.ItemSpacing.x;
    // Card width is the largest of 280, a 4:3 thumbnail plus side padding, and the wider button
    // row plus padding and one spacing.
    m.cardW = std::max({280.0f, m.thumbH * 4.0f / 3.0f + 2.0f * style.WindowPadding.x,
                        2.0f * style.WindowPadding.x + std::max(m.confirmRow, m.actionRow) + style.ItemSpacing.x});
    // Height holds the button row, four text lines (two title lines, the time and the size), the
    // thumbnail, vertical padding and 4 px more.
    m.cardH = ImGui::GetFrameHeightWithSpacing() + 4.0f * ImGui::GetTextLineHeightWithSpacing() + m.thumbH +
              2.0f * style.WindowPadding.y + 4.0f;
    // Columns fit the available width with 16 px of gap per card, at least one: 1000 px with 280
    // px cards gives 1000 / 296, so 3 columns.
    m.columns = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().x / (m.cardW + 16.0f)));
    return m;
  }

  // One card; true when it asked for the game to start.
  bool DrawCard(int index, const CardMetrics& m, int& selectedRow, bool& startRequested, bool& commitOnLeave)
  {
    SaveCard& card = ManageSaves.cards[static_cast<size_t>(index)];
    const ImGuiStyle& style = ImGui::GetStyle();
    bool started = false;
    // Every card uses the same child id; the caller's PushID(i) keeps them apart.
    if (!ImGui::BeginChild("##card", ImVec2(m.cardW, m.cardH), ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    {
      // EndChild has to follow BeginChild even when it returns false.
      ImGui::EndChild();
      return false;
    }
    const float L = ImGui::GetContentRegionAvail().x;
    const std::string title = CardTitle(card);

    // Thumbnail.
    if (card.texture != ImTextureID())
    {
      // Scales the texture to thumbH tall, then down to the width if wider: 320 x 240 with thumbH
      // 150 gives 200 x 150, and with 180 px available it becomes 180 x 135.
      float w = static_cast<float>(card.width) * m.thumbH / static_cast<float>(std::max(card.height, 1));
      float h = m.thumbH;
      if (w > L)
      {
        h = h * L / w;
        w = L;
      }
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (L - w));
      ImGui::Image(ImTextureRef(card.texture), ImVec2(w, h));
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        StartRenaming(index, title);
    }
    else
    {
      // The placeholder takes about a thumbnail's height so the rows below stay where they would
      // be with a picture.
      ImGui::Dummy(ImVec2(L, std::max(1.0f, m.thumbH - ImGui::GetTextLineHeightWithSpacing())));
      CentredDisabledText(TranslateUi("无缩略图"), L);
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        StartRenaming(index, title);
    }

    if (ManageSaves.renameIndex == index)
    {
      if (ManageSaves.focusRequestIndex == index)
      {
        ImGui::SetKeyboardFocusHere();
        ManageSaves.focusRequestIndex = -1;
      }
      ImGui::SetNextItemWidth(-1.0f);
      const bool entered = ImGui::InputText("##newname", ManageSaves.renameBuffer, sizeof(ManageSaves.renameBuffer),
                                            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
      // Enter and the confirm button both rename; on failure the box stays open and the status
      // says why.
      if (entered || AnimatedButton("确定"))
        Retitle(card);
      ImGui::SameLine();
      if (AnimatedButton("取消"))
        ManageSaves.renameIndex = -1;
    }
    else
    {
      const float lines = 2.0f * ImGui::GetTextLineHeightWithSpacing();
      // The title sits in a two-line child without scrolling, so a longer title is clipped instead
      // of pushing the card's rows down.
      if (ImGui::BeginChild("##title", ImVec2(L, lines), ImGuiChildFlags_None,
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      {
        const float textWidth = ImGui::CalcTextSize(title.c_str()).x;
        if (textWidth < L)
          ImGui::SetCursorPosX(0.5f * (L - textWidth));
        ImGui::PushTextWrapPos(L);
        ImGui::TextUnformatted(title.c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::IsWindowHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          StartRenaming(index, title);
      }
      ImGui::EndChild();
      CentredDisabledText(SaveCardTimeText(FixedField(card.meta.saved)), L);
      CentredDisabledText(SaveCardSizeText(card.meta.FileSize), L);
    }

    // Buttons along the card's bottom edge.
    ImGui::SetCursorPosY(m.cardH - style.WindowPadding.y - ImGui::GetFrameHeight());
    const bool confirming = ManageSaves.deleteConfirmIndex == index;
    const float row = confirming ? m.confirmRow : m.actionRow;
    // The button row is centred in the card but starts no further left than the padding.
    ImGui::SetCursorPosX(std::max(style.WindowPadding.x, 0.5f * (m.cardW - row)));
    if (confirming)
    {
      if (AnimatedButton("确认删除"))
      {
        // The delete itself runs at the start of the next frame in ManageSavesWindow, since
        // relisting frees textures this frame has already drawn.
        ManageSaves.pendingDelete = card.path;
        ManageSaves.deleteConfirmIndex = -1;
      }
      ImGui::SameLine();
      if (AnimatedButton("取消"))
        ManageSaves.deleteConfirmIndex = -1;
    }
    else
    {
      if (AnimatedButton("读取"))
        started = LoadCard(card, selectedRow, startRequested, commitOnLeave, false);
      ImGui::SameLine();
      if (AnimatedButton("重命名"))
        StartRenaming(index, title);
      ImGui::SameLine();
      if (AnimatedButton("删除"))
      {
        ManageSaves.deleteConfirmIndex = index;
        ManageSaves.renameIndex = -1;
      }
    }
    ImGui::EndChild();
    return started;
  }
}

// Splits one listing into this set's cards and a count of containers for each other set. Cards are
// ordered by their saved text, descending, which puts the newest first when that text is a
// fixed-width timestamp. Other sets come most saves first, with ties in name order because the map
// is sorted and the sort is stable.
SaveListing SortSaveEntries(std::vector<Bridge::SaveEntry> entries, const std::string& set)
{
  SaveListing listing;
  std::map<std::string, int> others;
  for (Bridge::SaveEntry& entry : entries)
  {
    const std::string name = FileNameUtf8(entry.Path);
    // Path and thumbnail are moved out of the entry, which is not read again.
    if (IsSaveContainerPath(name, set))
    {
      SaveCard card;
      card.meta = entry.Meta;
      card.path = std::move(entry.Path);
      card.thumbnailPng = std::move(entry.Thumbnail);
      listing.cards.push_back(std::move(card));
      continue;
    }
    const std::string other = SaveContainerSet(name);
    // Names with neither ".zst" nor ".vkstate" are not counted.
    if (name.find(".zst") != std::string::npos || name.find(".vkstate") != std::string::npos)
      ++others[other];
  }
  std::stable_sort(listing.cards.begin(), listing.cards.end(), [](const SaveCard& a, const SaveCard& b) {
    return FixedField(a.meta.saved) > FixedField(b.meta.saved);
  });
  listing.otherSets.assign(others.begin(), others.end());
  std::stable_sort(listing.otherSets.begin(), listing.otherSets.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return listing;
}

int CountLegacySaves(const std::string& set, const std::vector<std::filesystem::path>& folders)
{
  // One container per distinct file name, so the plan holds one entry per file to count.
  return static_cast<int>(PlanLegacyImport(set, folders).size());
}

std::filesystem::path NewestSetSave(const std::filesystem::path& folder, const std::string& key)
{
  std::filesystem::path newest;
  std::filesystem::file_time_type newestTime;
  // An empty key returns an empty path without touching the folder.
  if (key.empty())
    return newest;
  // Only this set's ".zst" containers count; ".vkstate" files are not considered.
  const std::string prefix = key + ".zst";
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error)
    return newest;
  for (const std::filesystem::directory_entry& entry : it)
  {
    std::error_code statusError;
    // Entries that are not regular files, or whose type or time cannot be read, are skipped.
    if (!entry.is_regular_file(statusError) || statusError)
      continue;
    if (!FileNameUtf8(entry.path()).starts_with(prefix))
      continue;
    const std::filesystem::file_time_type time = entry.last_write_time(statusError);
    if (statusError)
      continue;
    // The first match is taken without comparing, since newestTime is still default; a later one
    // replaces it only when strictly newer, so among equal times the first listed stays.
    if (newest.empty() || time > newestTime)
    {
      newest = entry.path();
      newestTime = time;
    }
  }
  return newest;
}

std::string SaveCardTimeText(const std::string& saved)
{
  if (saved.empty())
    return "-";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The text is read as UTC year-month-dayThour:minute:second; any other shape is shown as stored.
  if (std::sscanf(saved.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    return saved;
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // Example for the check below: day 30 of month 2 is normalised into month 3, so the fields
  // differ and the stored text is shown.
  const std::time_t stamp = timegm(&utc);
  // timegm normalises out-of-range fields; a time that changed is no calendar time.
  if (stamp == static_cast<std::time_t>(-1) || utc.tm_year != year - 1900 || utc.tm_mon != month - 1 || utc.tm_mday != day ||
      utc.tm_hour != hour || utc.tm_min != minute || utc.tm_sec != second)
    return saved;
  std::tm local{};
  if (!localtime_r(&stamp, &local))
    return saved;
  char text[64];
  // Shown in local time to the minute; seconds are dropped.
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

std::string SaveCardSizeText(int64_t bytes)
{
  const double kilobytes = static_cast<double>(bytes) / 1024.0;
  char text[64];
  // Example: 1536 bytes is 1.5 KB and prints "2 KB" after rounding; 1048576 bytes reaches 1024 KB
  // and prints "1.0 MB".
  if (kilobytes >= 1024.0)
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(text, sizeof(text), "%.0f KB", kilobytes);
  return text;
}

int AutoLoadCardIndex(const std::vector<SaveCard>& cards, const std::string& path)
{
  // Matching is by file name only, so the folder in path may differ from the listing's.
  const std::string wanted = FileNameUtf8(Bridge::Utf8BytesToPath(path.data(), path.size()));
  for (size_t i = 0; i < cards.size(); ++i)
    if (FileNameUtf8(cards[i].path) == wanted)
      return static_cast<int>(i);
  // With no name match the first card is used, which after SortSaveEntries is the newest; -1 only
  // when there are no cards.
  return cards.empty() ? -1 : 0;
}

std::filesystem::path LegacySaveFolderPath()
{
  return std::filesystem::path(DataPath(DataFolder::SavesLegacy));
}

void FreeSaveCardTextures()
{
  ReleaseCardTextures(ManageSaves.cards);
}

bool ManageSavesIsOpen()
{
  return ManageSaves.openRequested;
}

void OpenManageSavesFor(const std::string& set)
{
  // requestedSet stays the game-list row's set, used to start the game; listedSet is the set whose
  // saves are shown.
  ManageSaves.requestedSet = set;
  ManageSaves.listedSet = set;
  if (ActiveGameLoader && IsPlainSetName(set))
  {
    for (const RomListEntry& row : RomList())
    {
      if (row.ArchiveName != set || row.ZipPath.empty())
        continue;
      Game game;
      // Only the first row with this set name and a zip path is checked; listedSet takes the
      // loader's name when the call returns false with a non-empty name, otherwise it keeps the
      // row's set.
      if (!ActiveGameLoader->IdentifyGame(game, row.ZipPath) && !game.name.empty())
        ManageSaves.listedSet = game.name;
      break;
    }
  }
  if (ManageSaves.listedSet != ManageSaves.requestedSet)
    LogInfo("'%s' holds the ROMs of set '%s' (%s); listing that set's saves.", ManageSaves.requestedSet.c_str(),
            ManageSaves.listedSet.c_str(), GameDisplayTitle(ManageSaves.listedSet).c_str());
  ManageSaves.savesFolder = std::filesystem::path(DataPath(DataFolder::Saves));
  ManageSaves.legacyFolder = LegacySaveFolderPath();
  // The popup opens on the next ManageSavesWindow call; wasOpen false keeps that call from
  // treating a popup not yet shown as closed.
  ListSaveCards();
  ManageSaves.openRequested = true;
  ManageSaves.wasOpen = false;
  ManageSaves.popupPending = true;
}

void ListSaveCards()
{
  // A refused set name must not even reach the library.
  if (!IsPlainSetName(ManageSaves.listedSet))
  {
    // This failure is never shown: ListSaveCardsWith checks the name first and reports the
    // refused-name text instead.
    ListSaveCardsWith(Bridge::Failure{1, std::string()});
    return;
  }
  ListSaveCardsWith(Bridge::Get());
}

void ListSaveCardsWith(const Bridge::Result<Bridge::ApiPtr>& api)
{
  // Textures are released first, and the rename, focus and confirm indices are reset because they
  // point into the old card list.
  FreeSaveCardTextures();
  ManageSaves.status.clear();
  ManageSaves.otherSets.clear();
  ManageSaves.legacyCount = 0;
  ManageSaves.renameIndex = -1;
  ManageSaves.focusRequestIndex = -1;
  ManageSaves.deleteConfirmIndex = -1;
  if (!IsPlainSetName(ManageSaves.listedSet))
  {
    ManageSaves.status = InvalidSetNameText(ManageSaves.listedSet);
    return;
  }
  if (!api)
  {
    ManageSaves.status = api.Error().Message;
    return;
  }
  Bridge::Result<std::vector<Bridge::SaveEntry>> listed = Bridge::ListVkStates(api.Value(), ManageSaves.savesFolder);
  if (!listed)
  {
    ManageSaves.status = listed.Error().Message;
    return;
  }
  // Thumbnails are uploaded before the cards move into ManageSaves; a failed upload only leaves
  // that card without a texture.
  SaveListing listing = SortSaveEntries(std::move(listed.Value()), ManageSaves.listedSet);
  CSettingsWindowBackend* host = GuiVulkanHost();
  for (SaveCard& card : listing.cards)
    UploadThumbnail(card, host);
  ManageSaves.cards = std::move(listing.cards);
  ManageSaves.otherSets = std::move(listing.otherSets);
  // Legacy files are looked for in both the saves folder and the legacy folder.
  ManageSaves.legacyCount = CountLegacySaves(ManageSaves.listedSet, {ManageSaves.savesFolder, ManageSaves.legacyFolder});
  LogInfo("Manage saves: %zu card(s) for '%s' in '%s' (%d legacy .st, %zu other set(s)).", ManageSaves.cards.size(),
          ManageSaves.listedSet.c_str(), Bridge::PathToUtf8(ManageSaves.savesFolder).c_str(), ManageSaves.legacyCount,
          ManageSaves.otherSets.size());
}

bool ManageSavesDelete(const std::filesystem::path& path, std::string& message)
{
  // Uses listedSet, so the legacy ".stN" removed beside a container belongs to the set whose saves
  // are shown.
  return ManageSavesDeleteForSet(path, ManageSaves.listedSet, message);
}

std::string ScanSetSaves(int row)
{
  const std::vector<RomListEntry>& rows = RomList();
  // Out-of-range rows give an empty string before the data folder is looked up.
  if (row < 0 || row >= static_cast<int>(rows.size()))
    return std::string();
  return ScanSetSavesIn(std::filesystem::path(DataPath(DataFolder::Saves)), row);
}

std::string ScanSetSavesIn(const std::filesystem::path& folder, int row)
{
  const std::vector<RomListEntry>& rows = RomList();
  if (row < 0 || row >= static_cast<int>(rows.size()))
    return std::string();
  // The row's own set: a parent's saves hold another game's state.
  const std::string& key = RomListSetKey(rows[static_cast<size_t>(row)]);
  if (!IsPlainSetName(key))
    return std::string();
  // Empty when the folder cannot be read or holds no ".zst" file of the set.
  const std::filesystem::path newest = NewestSetSave(folder, key);
  return newest.empty() ? std::string() : Bridge::PathToUtf8(newest);
}

void ManageSavesWindow(int& selectedRow, bool& startRequested, bool& commitOnLeave)
{
  if (!ManageSaves.openRequested)
    return;
  // OpenPopup is called once per opening; BeginPopupModal keeps the popup open across frames after
  // that.
  if (ManageSaves.popupPending)
  {
    ManageSaves.popupPending = false;
    ImGui::OpenPopup("###ManageSaves");
  }
  const ImGuiIO& io = ImGui::GetIO();
  // Sized to 75% by 85% of the display every frame, and not resizable.
  ImGui::SetNextWindowSize(ImVec2(0.75f * io.DisplaySize.x, 0.85f * io.DisplaySize.y));
  const std::string title =
    std::string(TranslateUi("管理存档")) + " - " + GameDisplayTitle(ManageSaves.listedSet) + "###ManageSaves";
  bool visible = true;
  // A false return after the popup has been shown means it is no longer open, so the request is
  // dropped; before its first shown frame the request is kept.
  if (!ImGui::BeginPopupModal(title.c_str(), &visible, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings))
  {
    if (ManageSaves.wasOpen)
      ManageSaves.openRequested = ManageSaves.wasOpen = false;
    return;
  }
  ManageSaves.wasOpen = true;
  bool close = false;

  // A delete confirmed in the last frame is carried out before any card is drawn: listing
  // again releases the cards' textures, which a frame still being built must not use.
  if (!ManageSaves.pendingDelete.empty())
  {
    std::filesystem::path path;
    path.swap(ManageSaves.pendingDelete);
    std::string message;
    // Relisting follows only a delete that removed the container; message is applied after
    // relisting, which clears status, so a legacy file that stayed is still reported.
    if (ManageSavesDelete(path, message))
      ListSaveCards();
    if (!message.empty())
      ManageSaves.status = message;
  }

  FormattedHintText("存档文件夹：%s", Bridge::PathToUtf8(ManageSaves.savesFolder).c_str());
  if (AnimatedButton("刷新"))
    ListSaveCards();
  ImGui::SameLine();
  if (AnimatedButton("导入旧版 .st"))
    ImportLegacySaves();
  ImGui::SameLine();
  if (AnimatedButton("关闭"))
    close = true;
  if (!ManageSaves.status.empty())
    FormattedWarningText("%s", ManageSaves.status.c_str());

  if (ManageSaves.cards.empty())
    DrawEmptyState(ImGui::GetContentRegionAvail().x);
  else
  {
    const CardMetrics m = MeasureCards();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The table scrolls vertically and leaves 8 px below it; its height is at least 1.
    if (ImGui::BeginTable("SaveCards", m.columns, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY,
                          ImVec2(avail.x, std::max(1.0f, avail.y - 8.0f))))
    {
      for (int i = 0; i < static_cast<int>(ManageSaves.cards.size()); ++i)
      {
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        const bool started = DrawCard(i, m, selectedRow, startRequested, commitOnLeave);
        ImGui::PopID();
        // After a start the loop stops and the window closes this frame; the remaining cards are
        // not drawn.
        if (started)
        {
          close = true;
          break;
        }
      }
      ImGui::EndTable();
    }
  }

  // Auto-load is tried once, after the cards are drawn, and skipped when a card already started
  // the game this frame; the path is cleared whether or not it loaded.
  if (!ManageSavesAutoLoadPath.empty() && !close)
  {
    const int index = AutoLoadCardIndex(ManageSaves.cards, ManageSavesAutoLoadPath);
    if (index >= 0)
    {
      if (LoadCard(ManageSaves.cards[static_cast<size_t>(index)], selectedRow, startRequested, commitOnLeave, true))
        close = true;
    }
    else
      LogError("GUI: auto-load requested but no save cards are listed for '%s'.", ManageSaves.listedSet.c_str());
    ManageSavesAutoLoadPath.clear();
  }

  // visible turns false when the player uses the modal's close box.
  if (close || !visible)
  {
    ManageSaves.openRequested = ManageSaves.wasOpen = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
