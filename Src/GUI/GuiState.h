#pragma once
// The settings window's record, the launch request it hands to the session, and the
// process-wide state its visits and frames share (main thread only).

#include "Core/Config.h"
#include "GUI/GuiFileFollow.h"
#include "GUI/GuiPlayerWord.h"
#include "Session/SettingsWindowHooks.h"

#include <memory>
#include <string>

class PlatformWindow;
class CVulkanPresenter;
class GameLoader;
class CInputs;
class CInput;

struct BindingEditorState
{
  std::shared_ptr<CInput> input;
  bool capturing = false;
  int captureFrames = 0;
};

struct GuiState
{
  PlatformWindow* window = nullptr;
  CVulkanPresenter* presenter = nullptr;
  std::string settingsPath;
  // The edited tree as the settings file gives it: as the visit built it (defaults merged
  // with the file, with the window's own repairs), and each change since written there.
  // What the edited tree holds otherwise is the player's unsaved change.
  Util::Config::Node savedConfig{"Global"};
  Util::Config::Node editedConfig{"Global"};
  // The settings of editedConfig the player set in this visit.
  CGuiPlayerWord playerWord;
  // The settings file the trees were built from, as the window follows it.
  GuiFileSeen fileSeen;
  GameLoader* gameLoader = nullptr;
  int selectedRow = -1;
  std::shared_ptr<CInputs> keyPageInputs;
  BindingEditorState bindingEditor;
  bool commitOnLeave = true;
  bool firstVisit = true;
  bool splashShown = false;
  bool windowRevealed = false;
};

extern GameLaunchRequest PendingLaunchRequest;
extern bool SaveRequested;
extern std::string SaveAsPath;
// The row menu chose or cleared the game to start with the program: AutoLaunchGame of the
// edited tree is written alone.
extern bool AutoLaunchSaveRequested;
// "Restore Defaults" or "Load" replaced the edited tree: every setting of it is the player's,
// but for the ROM folder when the replacement kept the one shown (EditedTreeKeptRomFolder).
extern bool EditedTreeReplaced;
extern bool EditedTreeKeptRomFolder;
extern bool FramePresented;
extern bool FrameAcquireFailed;
extern bool ReopenManageSavesAfterSession;
extern std::string ManageSavesSet;
extern bool ControllerSummaryFresh;
extern std::string LastSettingsPath;
extern std::string GuiRendererNotice;
extern std::wstring DeferredSaveLoadPath;

// The game library's list state and the frame's once-only flags.
struct GuiListState
{
  char filter[128] = {};
  float scroll = 0.0f;
  bool scrollRestorePending = false;
  float scrollRestoreTarget = 0.0f;
  int scrollRestoreFrames = 0;
  std::string lastSelectedSet;
  float previewSplit = -1.0f;
  bool restored = false;
  bool autoLaunchHandled = false;
};
extern GuiListState ListState;
// Back to the state GuiInit starts from.
void ResetGuiListState();

void ReleasePreview(BindingEditorState& editor);
void GuiStoreListState(Util::Config::Node& target, int row);
void GuiPostRendererNotice(const std::string& text);
std::wstring GuiTakeDeferredSaveLoad();
