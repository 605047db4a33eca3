#pragma once
// The two settings trees of the settings window, loading another settings file over the
// edited tree, the shell dialogs, and moving one settings group between the tree and the
// edit values of its rows.

#include "Core/Config.h"
#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"
#include "Core/SettingsFileStamp.h"
#include "Session/SettingsSaveWait.h"

#include <string>

struct GuiState;
class PlatformWindow;

// The text the "LoadDone" popup shows, rebuilt by every successful load.
extern std::string LoadSummary;

// Both trees from a settings file as read: the repairs the program's start makes in the
// file's settings (said there already), the defaults merged, the 3D engine, the ROM folder
// found, and with a window a fixed present rate its display cannot show snapped. A repair is
// in both trees: it is no change of the player's, and a save writes it only once the player
// sets that setting. sayRepairs: the window's own repairs are logged (not again when the
// window follows the file).
void GuiBuildConfigTrees(Util::Config::Node& savedConfig, Util::Config::Node& editedConfig,
                         const Util::Config::Node& fileNode, bool sayRepairs = true, PlatformWindow* window = nullptr);
// Both trees of the state, built as above from the file read after the stamp was taken; the
// window follows the file from there, and nothing in the trees is the player's yet.
void GuiBuildConfig(GuiState& state, const Util::Config::Node& fileNode, const SettingsFileStamp& stamp = {});
// The settings file read anew (its stamp taken first) into both trees; false, and nothing
// changed, when it cannot be read.
bool GuiReadConfig(GuiState& state);
// Another settings file over the edited tree; romFolderKept, when given, tells whether the
// ROM folder shown before was kept (the file names none, the same, or one missing here).
bool GuiLoadSettingsFile(Util::Config::Node& edited, const std::string& path, bool* romFolderKept = nullptr);
// Writes the window's tree to the path: the player's settings file (playerFile) keeps every
// line the window does not change (comments, keys of other programs); any other file ("Save
// as") is replaced by the whole tree. A failure is logged, and told by the result.
Util::Config::IniSaveResult GuiWriteSettingsFile(const Util::Config::Node& tree, const std::string& path,
                                                 const std::string& playerFile, const char* reason,
                                                 const Util::Config::IniLockWait& wait = SettingsSaveWait());
void SettingsGroupSync(Util::Config::Node& tree, const std::string& group, bool load);

// The shell dialogs: true with the chosen path; false when cancelled, when a termination
// signal ended the dialog, or when the dialog could not be shown at all (then
// LastFileDialogFailed tells so, with the reason).
bool PickRomFolder(PlatformWindow* window, std::string& path);
bool PickIniSavePath(PlatformWindow* window, std::string& path);
bool PickIniOpenPath(PlatformWindow* window, std::string& path);
bool LastFileDialogFailed();
const std::string& LastFileDialogError();
// The last dialog was the helper's (zenity), installed but not able to show it.
bool LastFileDialogByHelper();
