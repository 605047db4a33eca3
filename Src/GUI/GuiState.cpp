/*
 * Holds the process-wide settings-window globals and a few helpers over them. The helpers reset
 * the game list state, drop the binding editor's captured input, store the list's selection,
 * scroll and filter into a config tree, and hand over the renderer notice and the deferred
 * save-load path.
 */
#include "GUI/GuiState.h"

#include "GUI/RomLibrary.h"

#include <cstring>

GameLaunchRequest PendingLaunchRequest;
bool SaveRequested = false;
std::string SaveAsPath;
bool AutoLaunchSaveRequested = false;
bool EditedTreeReplaced = false;
bool EditedTreeKeptRomFolder = false;
bool FramePresented = false;
bool FrameAcquireFailed = false;
bool ReopenManageSavesAfterSession = false;
std::string ManageSavesSet;
bool ControllerSummaryFresh = false;
std::string LastSettingsPath;
std::string GuiRendererNotice;
std::wstring DeferredSaveLoadPath;
GuiListState ListState;

void ResetGuiListState()
{
  ListState = GuiListState();
}

void ReleasePreview(BindingEditorState& editor)
{
  editor.input.reset();
  editor.capturing = false;
  editor.captureFrames = 0;
}

void GuiStoreListState(Util::Config::Node& target, int row)
{
  const std::vector<RomListEntry>& rows = RomList();
  const bool inside = row >= 0 && row < static_cast<int>(rows.size());
  // A row outside the current ROM list, such as -1 with nothing selected, stores the last
  // remembered set name instead.
  target.StoreAt("GuiLastSelectedGame", inside ? rows[static_cast<size_t>(row)].ArchiveName : ListState.lastSelectedSet);
  target.StoreAt("GuiGameListScrollY", ListState.scroll);
  target.StoreAt("GuiGameListFilter", std::string(ListState.filter));
}

void GuiPostRendererNotice(const std::string& text)
{
  if (&text != &GuiRendererNotice)
    GuiRendererNotice = text;
}

std::wstring GuiTakeDeferredSaveLoad()
{
  std::wstring path;
  // The swap leaves the pending path empty, so each deferred path is taken once.
  path.swap(DeferredSaveLoadPath);
  return path;
}
