// One frame of the settings window: the game library on the left, the settings pages on
// the right, the bottom bar and its popups, and the once-only start-up actions.

#include "GUI/GuiAxisTable.h"
#include "GUI/GuiBenchmarkBlock.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiCommonPage.h"
#include "GUI/GuiCovers.h"
#include "GUI/GuiFrameLayout.h"
#include "GUI/GuiGamePreview.h"
#include "GUI/GuiKeyTable.h"
#include "GUI/GuiSaveManager.h"
#include "GUI/GuiCrtSections.h"
#include "GUI/GuiNetworkSection.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiPathPrompt.h"
#include "GUI/GuiRows.h"
#include "GUI/GuiPlatform.h"
#include "GUI/GuiPopups.h"
#include "Core/DataPath.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiVideoSection.h"
#include "GUI/GuiWidgets.h"
#include "GUI/GuiWindow.h"
#include "GUI/RomLibrary.h"
#include "GUI/SettingsWindowBackend.h"
#include "Core/Logger.h"
#include "Games/GameLoader.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
  // Values remembered from the previous frame, which TrackThemeAndDisplay and the ROM folder field
  // compare against. ResetGuiFrameState restores the defaults, so the next frame behaves like a
  // first one.
  struct FrameTrackers
  {
    // While false, the current theme is only recorded; a change is acted on only from the second
    // frame on.
    bool themeKnown = false;
    int theme = 0;
    uint32_t displayId = 0;
    // A scale of 0 means no display has been seen yet, so the first frame applies the minimum
    // window size without a rescale.
    float displayScale = 0.0f;
    int usableWidth = 0;
    int usableHeight = 0;
    // The text the ROM folder field edits. romPathValue is the tree value it was last filled from:
    // a change to ROMPath from elsewhere refills the buffer, while text being typed is otherwise
    // left alone.
    char romPathText[1024] = {};
    std::string romPathValue;
    bool romPathFilled = false;
  };

  FrameTrackers g_frame;
  // Not part of FrameTrackers, so ResetGuiFrameState leaves it set and the environment variables
  // are acted on once per program run.
  bool g_envHandled = false;

  // Returns empty both for a missing key and for a key without a value.
  std::string ReadText(const Util::Config::Node& tree, const char* key)
  {
    const Util::Config::Node* node = tree.Find(key);
    return node && node->HasValue() ? node->ReadAs<std::string>() : std::string();
  }

  // Falls back to 1 with no window, or when the platform reports a scale of 0 or less.
  float WindowDisplayScale(PlatformWindow* window)
  {
    if (!window)
      return 1.0f;
    const float scale = PlatformGetDisplayScale(PlatformWindow::DisplayId(window));
    return scale > 0.0f ? scale : 1.0f;
  }

  // Every path that starts a game from the list comes through here, with commitOnLeave set true;
  // the benchmark start in DrawCorePage sets it false instead.
  void StartRow(int row, int& selectedRow, bool& startRequested, bool& commitOnLeave)
  {
    selectedRow = row;
    ReopenManageSavesAfterSession = false;
    commitOnLeave = true;
    startRequested = true;
  }

  // Truncates to size - 1 bytes and always terminates; a 1024-byte buffer holds at most 1023
  // characters.
  void CopyText(char* target, size_t size, const std::string& text)
  {
    const size_t count = std::min(size - 1, text.size());
    std::memcpy(target, text.data(), count);
    target[count] = '\0';
  }

  void TrackThemeAndDisplay(PlatformWindow* window)
  {
    if (!g_frame.themeKnown)
    {
      g_frame.themeKnown = true;
      g_frame.theme = UiThemeIndex;
    }
    else if (g_frame.theme != UiThemeIndex)
    {
      g_frame.theme = UiThemeIndex;
      // A theme change rescales at the current display scale, never below 1.
      GuiRescale(std::max(1.0f, WindowDisplayScale(window)));
      LogInfo("GUI: interface theme set to %s.", UiThemeIndex == 1 ? "warm dark" : "warm paper");
    }
    const uint32_t displayId = window ? PlatformWindow::DisplayId(window) : 0;
    const float scale = WindowDisplayScale(window);
    int usableWidth = 0, usableHeight = 0;
    PlatformDisplay display;
    if (window && PlatformFindDisplayInfo(displayId, display))
    {
      usableWidth = std::max(0, display.usableWidth);
      usableHeight = std::max(0, display.usableHeight);
    }
    // Any change of display, scale or usable area applies the minimum window size again.
    if (displayId != g_frame.displayId || scale != g_frame.displayScale || usableWidth != g_frame.usableWidth ||
        usableHeight != g_frame.usableHeight)
    {
      // A rescale happens only when an earlier scale was seen and differs from the new one.
      if (g_frame.displayScale > 0.0f && g_frame.displayScale != scale)
        GuiRescale(scale);
      GuiApplyMinWindowSize(window, g_frame.displayScale);
      g_frame.displayId = displayId;
      g_frame.displayScale = scale;
      g_frame.usableWidth = usableWidth;
      g_frame.usableHeight = usableHeight;
    }
  }

  void RestoreListState(const Util::Config::Node& edited, int& selectedRow)
  {
    // Runs once per ListState, on the first frame that reaches it.
    if (ListState.restored)
      return;
    ListState.restored = true;
    CopyText(ListState.filter, sizeof(ListState.filter), ReadText(edited, "GuiGameListFilter"));
    const std::string last = ReadText(edited, "GuiLastSelectedGame");
    const std::vector<RomListEntry>& rows = RomList();
    if (!last.empty())
    {
      ListState.lastSelectedSet = last;
      // A saved set fills the selection only when none is selected already; a set that is not in
      // the list leaves the row negative, meaning nothing selected.
      if (selectedRow < 0)
        selectedRow = RomListIndexOfSet(last);
    }
    const float scroll = edited.At("GuiGameListScrollY").ReadAsOr<float>(0.0f);
    // Scrolls of half a pixel or less count as the top; a larger one is handed to DrawGameTable,
    // which applies it over the next frames.
    if (scroll > 0.5f)
    {
      ListState.scrollRestorePending = true;
      ListState.scrollRestoreTarget = scroll;
      ListState.scrollRestoreFrames = 0;
    }
    const bool valid = selectedRow >= 0 && selectedRow < static_cast<int>(rows.size());
    LogInfo("GUI: game list restored (set '%s', scroll %.1f px, filter '%s').",
            valid ? rows[static_cast<size_t>(selectedRow)].ArchiveName.c_str() : "<none>", scroll, ListState.filter);
  }

  void HandleEnvironment(int& selectedRow, bool& startRequested, bool& commitOnLeave)
  {
    if (g_envHandled)
      return;
    g_envHandled = true;
    // TSLR_SAVE_MANAGER opens the save manager for the named set, unless it is already open.
    if (const char* set = std::getenv("TSLR_SAVE_MANAGER"); set && *set && !ManageSavesIsOpen())
      OpenManageSavesFor(set);
    if (const char* autostart = std::getenv("TSLR_AUTOSTART"); autostart && *autostart)
    {
      // An unknown set name is ignored silently here, unlike TSLR_LOAD_SAVE below.
      const int row = RomListIndexOfSet(autostart);
      if (row >= 0)
        StartRow(row, selectedRow, startRequested, commitOnLeave);
    }
    if (const char* save = std::getenv("TSLR_LOAD_SAVE"); save && *save)
    {
      // The set name is the file name without its folders and without its last extension; for
      // example, "saves/abc.st0" gives "abc".
      std::string name = save;
      const size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos)
        name = name.substr(slash + 1);
      const size_t dot = name.find_last_of('.');
      if (dot != std::string::npos)
        name = name.substr(0, dot);
      const int row = RomListIndexOfSet(name);
      if (row < 0)
        LogError("GUI: TSLR_LOAD_SAVE cannot find set '%s' for '%s'.", name.c_str(), save);
      else
      {
        selectedRow = row;
        // The save's path is queued for the save manager, which is opened for the set if it is not
        // open yet.
        ManageSavesAutoLoadPath = save;
        if (!ManageSavesIsOpen())
          OpenManageSavesFor(name);
        LogInfo("GUI: TSLR_LOAD_SAVE queued set '%s' from '%s'.", name.c_str(), save);
      }
    }
  }

  // Once per start of the program, with the list there: a game chosen in the row menu later
  // starts with the next start, not now.
  void HandleAutoLaunch(const Util::Config::Node& edited, int& selectedRow, bool& startRequested, bool& commitOnLeave)
  {
    // Returns before marking the launch handled, so while a start is pending or the save manager
    // is open it is tried again on a later frame.
    if (ListState.autoLaunchHandled || startRequested || ManageSavesIsOpen())
      return;
    ListState.autoLaunchHandled = true;
    const std::string value = ReadText(edited, "AutoLaunchGame");
    if (value.empty())
      return;
    const int row = RomListIndexOfSet(value);
    // An unsupported set never auto-launches; the list stays on screen.
    if (row < 0 || !RomList()[static_cast<size_t>(row)].Supported)
    {
      LogInfo("GUI: auto-launch set '%s' is not in the ROM list (or is unsupported); staying in the list.", value.c_str());
      return;
    }
    StartRow(row, selectedRow, startRequested, commitOnLeave);
    LogInfo("GUI: auto-launching '%s' at startup.", value.c_str());
  }

  std::string RowLabel(const RomListEntry& row, const std::string& autoLaunch)
  {
    std::string label;
    // Unsupported rows show the archive name with a marker instead of a title.
    if (!row.Supported)
      label = row.ArchiveName + TranslateUi("  （不支持）");
    else
    {
      label = TranslateGameTitle(row.Title.c_str());
      if (!row.VersionText.empty())
        label += " (" + TranslateVersionText(row.VersionText) + ")";
    }
    // The star marks the set chosen for auto-launch.
    if (!autoLaunch.empty() && autoLaunch == row.ArchiveName)
      label = "★ " + label;
    return label;
  }

  bool RowMatches(const RomListEntry& row, const std::string& filter)
  {
    // The caller passes the filter already lowercased. A row matches when any of its five texts,
    // translated or original, contains it.
    if (filter.empty())
      return true;
    const std::string texts[] = {TranslateGameTitle(row.Title.c_str()), TranslateVersionText(row.VersionText), row.Title,
                                 row.VersionText, row.ArchiveName};
    for (const std::string& text : texts)
      if (AsciiLower(text).find(filter) != std::string::npos)
        return true;
    return false;
  }

  void DrawGameTable(Util::Config::Node& edited, int& selectedRow, bool& startRequested, bool& commitOnLeave, int& hoveredRow,
                     float s)
  {
    const std::vector<RomListEntry>& rows = RomList();
    const std::string romPath = ReadText(edited, "ROMPath");
    // Each early return leaves a message in place of the table: no folder chosen, folder missing,
    // or no archives found.
    if (romPath.empty())
    {
      TranslatedText("请选择 ROM 目录。");
      return;
    }
    if (!IsDirectory(ResolveRomPath(romPath)))
    {
      TranslatedText("该目录不存在。");
      return;
    }
    if (rows.empty())
    {
      TranslatedText("该目录中没有 .zip 文件。");
      return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string filter = AsciiLower(ListState.filter);
    const std::string autoLaunch = ReadText(edited, "AutoLaunchGame");
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_SizingStretchProp |
                                  ImGuiTableFlags_ScrollY;
    // The table takes the remaining height, but at least 80 px.
    if (!ImGui::BeginTable("Games", 3, flags, ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, 80.0f))))
      return;
    // The ROM column fits the longest archive name of all rows, filtered or not, so typing a
    // filter never changes its width.
    float romWidth = ImGui::CalcTextSize("ROM").x;
    for (const RomListEntry& row : rows)
      romWidth = std::max(romWidth, ImGui::CalcTextSize(row.ArchiveName.c_str()).x);
    romWidth += 2.0f * style.CellPadding.x + 6.0f;
    TranslatedColumn("游戏", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("ROM", ImGuiTableColumnFlags_WidthFixed, romWidth);
    TranslatedColumn("年份", ImGuiTableColumnFlags_WidthFixed, 56.0f * s);
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < rows.size(); ++i)
    {
      const RomListEntry& row = rows[i];
      if (!RowMatches(row, filter))
        continue;
      const int index = static_cast<int>(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      const std::string label = RowLabel(row, autoLaunch);
      // The ID after "##" is the archive name, so a row keeps its identity when the language
      // changes its label.
      const std::string id = label + "##" + row.ArchiveName;
      if (!row.Supported)
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
      // A single click only selects; a double click on the hovered row starts it below.
      if (ImGui::Selectable(id.c_str(), index == selectedRow,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick))
        selectedRow = index;
      if (!row.Supported)
        ImGui::PopStyleColor();
      if (ImGui::BeginPopupContextItem())
      {
        const bool isAuto = !autoLaunch.empty() && autoLaunch == row.ArchiveName;
        if (ImGui::MenuItem(TranslateUi("管理存档...")))
        {
          selectedRow = index;
          OpenManageSavesFor(row.ArchiveName);
        }
        GuiHandCursorIfHovered();
        // The item is disabled only for an unsupported row that is not the current auto-launch
        // set; such a set can still be cleared but never chosen.
        if (ImGui::MenuItem(TranslateUi(isAuto ? "取消自动开始" : "启动时自动开始"), nullptr, false, row.Supported || isAuto))
        {
          selectedRow = index;
          // Choosing the current set again stores an empty string, which clears auto-launch.
          edited.StoreAt("AutoLaunchGame", isAuto ? std::string() : row.ArchiveName);
          AutoLaunchSaveRequested = true;
        }
        GuiHandCursorIfHovered();
        ImGui::EndPopup();
      }
      if (ImGui::IsItemHovered())
      {
        hoveredRow = index;
        if (row.Supported)
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (!row.Supported)
          GuiTooltip(TranslateUi("在此压缩包中无法识别出 Vozar 3 游戏 - 可能缺少文件。\n同一游戏的其他版本可能已在列表中。"));
        else
          GuiTooltip(label.c_str());
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          StartRow(index, selectedRow, startRequested, commitOnLeave);
      }
      ImGui::TableSetColumnIndex(1);
      TranslatedText(row.ArchiveName.c_str());
      ImGui::TableSetColumnIndex(2);
      if (!row.Year.empty())
        ImGui::TextUnformatted(row.Year.c_str());
    }
    // The target is set every frame until it is reached from the second frame on, or until a
    // fourth frame; for example, a target of 400 read back as 399.5 on frame 2 ends the restore.
    if (ListState.scrollRestorePending)
    {
      ImGui::SetScrollY(ListState.scrollRestoreTarget);
      ++ListState.scrollRestoreFrames;
      const bool reached = std::fabs(ImGui::GetScrollY() - ListState.scrollRestoreTarget) <= 1.0f;
      if ((ListState.scrollRestoreFrames > 1 && reached) || ListState.scrollRestoreFrames > 3)
        ListState.scrollRestorePending = false;
    }
    // The scroll is only recorded after a restore is done, so the top position of a list not yet
    // scrolled cannot overwrite the saved target.
    if (!ListState.scrollRestorePending)
      ListState.scroll = ImGui::GetScrollY();
    ImGui::EndTable();
  }

  // One settings group's rows, its edit values loaded just before and stored just after.
  void DrawGroupRows(Util::Config::Node& edited, const char* group)
  {
    SettingsGroupSync(edited, group, true);
    GuiSettingsSection(edited, group);
    SettingsGroupSync(edited, group, false);
  }

  // What a page may need of the frame besides the edited tree.
  struct PageContext
  {
    // These are references into GuiDrawFrame's arguments and are valid only during the frame.
    Util::Config::Node& edited;
    PlatformWindow* window;
    GameLoader* loader;
    int& selectedRow;
    bool& startRequested;
    bool& commitOnLeave;
    std::shared_ptr<CInputs>& keyPageInputs;
    BindingEditorState& bindingEditor;
  };

  // What each page draws of its own; the hand-written sections join these as they come.
  void DrawCorePage(PageContext& page)
  {
    DrawGroupRows(page.edited, "Core");
    GuiPowerPcModeRow(page.edited);
    ImGui::SeparatorText(TranslateUi("高级"));
    GuiVideoSection(page.edited, false);
    ImGui::SeparatorText(TranslateUi("显示与运行"));
    DrawGroupRows(page.edited, "Video");
    GuiHdTextureSection(page.edited, false);
    // A benchmark start leaves with commitOnLeave false, unlike a start through StartRow.
    if (GuiBenchmarkBlock(page.selectedRow))
    {
      ReopenManageSavesAfterSession = false;
      page.commitOnLeave = false;
      page.startRequested = true;
    }
  }

  void DrawVideoPage(PageContext& page) { GuiVideoPage(page.edited, page.window); }

  void DrawCommonPage(PageContext& page) { GuiCommonPage(page.edited, page.keyPageInputs); }

  void DrawSoundPage(PageContext& page) { DrawGroupRows(page.edited, "Sound"); }

  void DrawFfbPage(PageContext& page)
  {
    GuiGamepadSteeringRows(page.edited);
    // Both groups load before either draws and store after both, as one block.
    SettingsGroupSync(page.edited, "ForceFeedback", true);
    SettingsGroupSync(page.edited, "Sensitivity", true);
    ImGui::SeparatorText(TranslateUi("力反馈"));
    // The warning reads the ForceFeedback switch from the edited tree, so it follows the Common
    // page's checkbox in the same frame.
    if (!page.edited["ForceFeedback"].ReadAsOr<bool>(false))
      TranslatedWarningText("在“常用”页勾选\"力反馈\"后，下面的力反馈设置才会生效；灵敏度和摇杆转向始终有效。");
    GuiSettingsSection(page.edited, "ForceFeedback");
    ImGui::SeparatorText(TranslateUi("灵敏度"));
    GuiSettingsSection(page.edited, "Sensitivity");
    SettingsGroupSync(page.edited, "ForceFeedback", false);
    SettingsGroupSync(page.edited, "Sensitivity", false);
    GuiAxisCalibration(page.edited, page.keyPageInputs, page.window);
  }

  void DrawControlsPage(PageContext& page)
  {
    GuiKeyTablePage(page.edited, page.loader, page.selectedRow, page.window, page.keyPageInputs, page.bindingEditor);
  }

  void DrawNetworkPage(PageContext& page)
  {
    GuiNetworkSection(page.edited);
    ImGui::SeparatorText(TranslateUi("调试输出"));
    DrawGroupRows(page.edited, "Network");
  }

  void DrawRightColumn(PageContext& page, float x, float y, float width, float height, ImGuiChildFlags childFlags,
                       ImGuiWindowFlags windowFlags, bool narrow)
  {
    ImGui::SetCursorPos(ImVec2(x, y));
    // EndChild is called whether or not BeginChild returned true, as ImGui requires.
    if (!ImGui::BeginChild("Settings", ImVec2(width, height), childFlags, windowFlags))
    {
      ImGui::EndChild();
      return;
    }
    // In a narrow window the tabs scroll instead of shrinking.
    const ImGuiTabBarFlags tabFlags = narrow ? ImGuiTabBarFlags_FittingPolicyScroll : ImGuiTabBarFlags_FittingPolicyMixed;
    if (ImGui::BeginTabBar("SettingsTabs", tabFlags))
    {
      // A tab with a child region draws its page inside it; the Controls page sizes its own table.
      static const struct
      {
        const char* label;
        const char* child;
        void (*draw)(PageContext&);
      } kTabs[] = {{kSettingsTabLabels[0], "##pageCommon", DrawCommonPage},
                   {kSettingsTabLabels[1], "##pageCore", DrawCorePage},
                   {kSettingsTabLabels[2], "##pageVideo", DrawVideoPage},
                   {kSettingsTabLabels[3], "##pageSound", DrawSoundPage},
                   {kSettingsTabLabels[4], nullptr, DrawControlsPage},
                   {kSettingsTabLabels[5], "##pageFfb", DrawFfbPage},
                   {kSettingsTabLabels[6], "##pageNetwork", DrawNetworkPage}};
      for (const auto& tab : kTabs)
      {
        // The selected tab stays selected when the language changes.
        const bool open = ImGui::BeginTabItem(GuiPopupName(tab.label).c_str());
        GuiHandCursorIfHovered();
        if (!open)
          continue;
        if (tab.child)
        {
          // The force-feedback page always shows its vertical scrollbar; the other pages show one
          // only when needed.
          if (ImGui::BeginChild(tab.child, ImVec2(0, 0), ImGuiChildFlags_None,
                                std::strcmp(tab.child, "##pageFfb") == 0 ? ImGuiWindowFlags_AlwaysVerticalScrollbar : 0) &&
              tab.draw)
            tab.draw(page);
          ImGui::EndChild();
        }
        else if (tab.draw)
          tab.draw(page);
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
    ImGui::EndChild();
  }
}

// Resets only the frame trackers; ListState and the environment flag keep their values.
void ResetGuiFrameState()
{
  g_frame = FrameTrackers();
}

// Before any ImGui frame, the ROM list is refreshed and the once-only restore, environment and
// auto-launch steps run. A start requested by those steps, or a missing Vulkan host, ends the call
// with nothing drawn.
void GuiDrawFrame(Util::Config::Node& edited, GameLoader* loader, int& selectedRow, bool& startRequested, bool& commitOnLeave,
                  PlatformWindow* window, std::shared_ptr<CInputs>& keyPageInputs, BindingEditorState& bindingEditor)
{
  TrackThemeAndDisplay(window);

  // Ensures the ROMPath key exists in the edited tree, empty at first, before anything reads it.
  if (!edited.Find("ROMPath"))
    edited.StoreAt("ROMPath", std::string());
  static const std::map<std::string, Game> kNoGames;
  RefreshRomList(ReadText(edited, "ROMPath"), loader ? loader->GetGames() : kNoGames, loader);
  // A selection past the end of a list that has since shrunk is dropped.
  if (selectedRow >= static_cast<int>(RomList().size()))
    selectedRow = -1;
  RestoreListState(edited, selectedRow);
  HandleEnvironment(selectedRow, startRequested, commitOnLeave);
  HandleAutoLaunch(edited, selectedRow, startRequested, commitOnLeave);

  CSettingsWindowBackend* host = GuiVulkanHost();
  if (startRequested || !host)
    return;
  if (!host->BeginFrame())
  {
    // A failed frame acquisition is reported through FrameAcquireFailed, and nothing is drawn.
    FrameAcquireFailed = true;
    return;
  }
  ImGui_ImplVulkan_NewFrame();
  GuiPlatformNewFrame(window);
  ImGui::NewFrame();

  const bool orig = GuiThemeIsClassic();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // Outside the classic theme the main window has no background, so the frosted panels and the
  // cover backdrop show through.
  if (!orig)
    ImGui::SetNextWindowBgAlpha(0.0f);
  ImGui::Begin("Lumenforge", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  OpenPendingPopup();

  const ImGuiStyle& style = ImGui::GetStyle();
  // The scale against an 18 px font, never below 1; for example, a 27 px font gives 1.5.
  const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
  const float sp = style.ItemSpacing.x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float W = avail.x, H = avail.y;
  const float fh = ImGui::GetFrameHeight();
  const float rh = std::max(30.0f * s, ImGui::GetFontSize());
  // For example, at s = 1.5 the window counts as narrow below 1650 px.
  const bool narrow = W < 1100.0f * s;
  ColumnSplitInput split;
  split.width = W;
  split.scale = s;
  split.spacing = sp;
  split.inset = orig ? 0.0f : 16.0f * s;
  split.childPadding = style.WindowPadding.x;
  split.tabsWidth = GuiTabBarWidth(kSettingsTabLabels, 7);
  split.narrow = narrow;
  const float L = GuiLeftColumnWidth(split);
  // The bottom bar's height. A narrow window stacks two frame rows, one button row and three
  // spacings; outside the classic theme 28 * s is added. P is the height left above the bar.
  float B = narrow ? 2.0f * fh + rh + 3.0f * sp : rh + fh + 2.0f * sp;
  if (!orig)
    B += 28.0f * s;
  const float P = H - B;
  const ImVec2 base = ImGui::GetCursorPos();

  if (!orig)
  {
    const ImTextureID frost = host->GetFrostedBackdrop();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float rounding = style.WindowRounding;
    // Three frosted panels, for the left column, the right column and the bottom bar, are drawn
    // behind the widgets.
    DrawRoundedPanel(drawList, frost, origin, ImVec2(origin.x + L, origin.y + P), rounding, 0, 1.0f);
    DrawRoundedPanel(drawList, frost, ImVec2(origin.x + L + sp, origin.y),
                     ImVec2(origin.x + L + sp + std::max(1.0f, W - L - sp), origin.y + P), rounding, 0, 1.0f);
    DrawRoundedPanel(drawList, frost, ImVec2(origin.x, origin.y + H - B + 0.5f * sp), ImVec2(origin.x + W, origin.y + H),
                     rounding, 0, 1.0f);
  }
  const float pad = orig ? 0.0f : 16.0f * s;
  const float iw = std::max(1.0f, L - 2.0f * pad);
  const float ih = std::max(1.0f, P - 2.0f * pad);
  const ImGuiChildFlags childFlags = orig ? ImGuiChildFlags_Borders : ImGuiChildFlags_AlwaysUseWindowPadding;
  const ImGuiWindowFlags childWindowFlags = orig ? 0 : ImGuiWindowFlags_NoBackground;

  // ROM folder row.
  ImGui::SetCursorPos(ImVec2(base.x + pad, base.y + pad));
  ImGui::BeginGroup();
  const std::string romPath = ReadText(edited, "ROMPath");
  // The buffer is refilled only when ROMPath changed since the last fill, so text not yet
  // committed survives other frames.
  if (!g_frame.romPathFilled || romPath != g_frame.romPathValue)
  {
    g_frame.romPathFilled = true;
    g_frame.romPathValue = romPath;
    CopyText(g_frame.romPathText, sizeof(g_frame.romPathText), romPath);
  }
  const char* browse = TranslateUi("浏览");
  const float buttonWidth = ImGui::CalcTextSize(browse).x + 4.0f * style.FramePadding.x;
  ImGui::SetNextItemWidth(std::max(1.0f, iw - buttonWidth - sp));
  ImGui::InputText("##ROMPath", g_frame.romPathText, sizeof(g_frame.romPathText));
  // The typed path is stored once, when the field loses focus after an edit, not on each
  // keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit())
  {
    g_frame.romPathValue = g_frame.romPathText;
    edited.StoreAt("ROMPath", g_frame.romPathValue);
  }
  ImGui::SameLine();
  if (AnimatedButton("浏览", ImVec2(buttonWidth, 0)))
  {
    std::string path = ResolveRomPath(romPath);
    // The dialog starts at the resolved current folder. On cancel or failure,
    // GuiPathPromptAfterDialog is given the unresolved path.
    if (PickRomFolder(window, path))
    {
      edited.StoreAt("ROMPath", path);
      g_frame.romPathValue = path;
      CopyText(g_frame.romPathText, sizeof(g_frame.romPathText), path);
    }
    else
      GuiPathPromptAfterDialog(PathPromptKind::RomFolder, romPath);
  }
  ImGui::EndGroup();
  // rr is the ROM row's height; la is what remains for the preview, the splitter gap and the list.
  const float rr = ImGui::GetItemRectSize().y;
  const float la = std::max(1.0f, ih - rr - 2.0f * sp);
  // A negative split means it has not been loaded yet; the saved GuiPreviewSplit, 0.42 by default,
  // is clamped to the range 0.1 to 0.5.
  if (ListState.previewSplit < 0.0f)
    ListState.previewSplit = std::max(0.1f, std::min(edited.At("GuiPreviewSplit").ReadAsOr<float>(0.42f), 0.5f));
  const float minPreview = std::min(0.45f * la, 150.0f * s);
  // For example, with la = 600, s = 1 and a split of 0.42: 252 is under the 300 cap and above
  // min(270, 150) = 150, so ph = 252.
  float ph = std::max(std::min(la * ListState.previewSplit, 0.5f * la), minPreview);
  ListState.previewSplit = ph / la;

  // Game list.
  int hoveredRow = -1;
  // The list is drawn before the preview but placed below it, after the preview height and two
  // spacings.
  ImGui::SetCursorPos(ImVec2(base.x + pad, base.y + pad + rr + sp + ph + sp));
  if (ImGui::BeginChild("GameList", ImVec2(iw, std::max(1.0f, la - ph)), childFlags, childWindowFlags))
  {
    if (!orig)
    {
      const ImVec2 min = ImGui::GetWindowPos();
      const ImVec2 max(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
      DrawRoundedPanel(ImGui::GetWindowDrawList(), ImTextureID(), min, max, style.ChildRounding, 1, 1.0f);
    }
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##filter", TranslateUi("搜索游戏"), ListState.filter, sizeof(ListState.filter));
    // Without definitions no archive can be identified: say which file is missing and where.
    if (const std::string notice = DefinitionsNotice(loader); !notice.empty())
      TranslatedWarningText(notice.c_str());
    DrawGameTable(edited, selectedRow, startRequested, commitOnLeave, hoveredRow, s);
  }
  ImGui::EndChild();
  // The selected set is recorded every frame.
  if (selectedRow >= 0 && selectedRow < static_cast<int>(RomList().size()))
    ListState.lastSelectedSet = RomList()[static_cast<size_t>(selectedRow)].ArchiveName;

  ImGui::SetCursorPos(ImVec2(base.x + pad, base.y + pad + rr + sp));
  // A hovered row's preview takes precedence over the selected row's.
  const int shown = hoveredRow >= 0 ? hoveredRow : selectedRow;
  const bool shownValid = shown >= 0 && shown < static_cast<int>(RomList().size());
  GuiGamePreview(shownValid ? &RomList()[static_cast<size_t>(shown)] : nullptr, iw, ph);
  const bool selectedValid = selectedRow >= 0 && selectedRow < static_cast<int>(RomList().size());
  // The cover backdrop is used only outside the classic theme and with a valid selection;
  // otherwise an empty texture is passed.
  host->SetBackdropCover(!orig && selectedValid ? LoadCoverTexture(RomListSetKey(RomList()[static_cast<size_t>(selectedRow)])).texture
                                                : ImTextureID());

  // Splitter between the preview and the list.
  const float hs = std::max(10.0f * s, sp);
  // The splitter is centred on the gap between the preview and the list, and it is at least 10 * s
  // tall, so it may overlap both.
  ImGui::SetCursorPos(ImVec2(base.x + pad, base.y + pad + rr + sp + ph + (sp - hs) / 2.0f));
  ImGui::InvisibleButton("##PreviewSplitter", ImVec2(iw, hs));
  const bool splitterHovered = ImGui::IsItemHovered();
  const bool splitterHeld = ImGui::IsItemActive();
  if (splitterHovered || splitterHeld)
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  if (splitterHeld)
  {
    // Dragging moves the preview height by the mouse's vertical travel, within the same bounds as
    // above, and the new ratio is kept for later frames.
    ph = std::clamp(ph + io.MouseDelta.y, minPreview, 0.5f * la);
    ListState.previewSplit = ph / la;
  }
  {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float cx = 0.5f * (min.x + max.x), cy = 0.5f * (min.y + max.y);
    // The grip line is 96 * s long, but never longer than a quarter of the column width.
    const float half = std::min(48.0f * s, 0.12f * iw);
    const ImGuiCol slot = splitterHeld ? ImGuiCol_SeparatorActive : splitterHovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(cx - half, cy), ImVec2(cx + half, cy), ImGui::GetColorU32(slot),
                                        std::max(2.0f * s, 2.0f));
  }

  PageContext page{edited, window, loader, selectedRow, startRequested, commitOnLeave, keyPageInputs, bindingEditor};
  DrawRightColumn(page, base.x + L + sp + pad, base.y + pad, std::max(1.0f, W - L - sp - 2.0f * pad), ih, childFlags,
                  childWindowFlags, narrow);

  BottomBarLayout bar;
  bar.s = s;
  bar.sp = sp;
  bar.fh = fh;
  bar.rh = rh;
  bar.W = W;
  bar.H = H;
  bar.B = B;
  bar.pad = pad;
  bar.narrow = narrow;
  bar.base = base;
  // The bottom bar is positioned from the same layout values as the panels above it.
  DrawBottomBar(bar, edited, selectedRow, startRequested, commitOnLeave, window, keyPageInputs);
  // The save manager window is drawn on every frame, after the bottom bar.
  ManageSavesWindow(selectedRow, startRequested, commitOnLeave);

  ImGui::End();
  ImGui::Render();
  // FramePresented is set only on this path; every early return leaves it unchanged.
  host->EndFrame(ImGui::GetDrawData());
  FramePresented = true;
}
