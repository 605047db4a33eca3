#pragma once
// The two settings trees of the settings window, loading another settings file over the
// edited tree, the shell dialogs, and moving one settings group between the tree and the
// edit values of its rows.

#include "Core/Config.h"
#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"
#include "Session/SettingsSaveWait.h"

#include <string>

struct GuiState;
class PlatformWindow;

// The text the "LoadDone" popup shows, rebuilt by every successful load.
extern std::string LoadSummary;

void GuiBuildConfig(GuiState& state, const Util::Config::Node& fileNode);
// Builds both trees without a window record (what GuiBuildConfig does to the state, which
// also takes the tree as the one nothing of the player's is in yet). sayRepairs: the window's
// repairs of the ROM folder are logged (not again when the window follows the file).
void GuiBuildConfigTrees(Util::Config::Node& savedConfig, Util::Config::Node& editedConfig,
                         const Util::Config::Node& fileNode, bool sayRepairs = true);
bool GuiLoadSettingsFile(Util::Config::Node& edited, const std::string& path);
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
