/*
 * Builds the settings window's two config trees from the settings file and moves settings between
 * trees and files. GuiBuildConfigTrees repairs a copy of the file's tree, combines it over the
 * defaults into the edited tree, forces the Vulkan engine on, fixes the ROM folder and copies the
 * result as the saved tree. GuiBuildConfig and GuiReadConfig wrap that for GuiState together with
 * the file's stamp. GuiLoadSettingsFile merges another file into the edited tree with a choice
 * about the ROM folder and fills LoadSummary. GuiWriteSettingsFile picks a merging save or a full
 * replace, and SettingsGroupSync copies values between nodes and their ranges' edit slots.
 */
#include "GUI/GuiSettingsFiles.h"

#include "Core/DataPath.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/Logger.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "GUI/RomLibrary.h"
#include "Session/SettingsRepairs.h"
#include "Session/Startup.h"

#include <filesystem>
#include <system_error>

// Text from the last successful GuiLoadSettingsFile. A failed load leaves it unchanged.
std::string LoadSummary;

namespace
{
  std::string ReadText(const Util::Config::Node& tree, const char* key)
  {
    const Util::Config::Node* node = tree.Find(key);
    // Gives an empty string both when the key is missing and when it has no value, so callers
    // cannot tell those apart from an empty setting.
    return node && node->HasValue() ? node->ReadAs<std::string>() : std::string();
  }

  bool IsExistingFolder(const std::string& path)
  {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return std::filesystem::is_directory(path, error) && !error;
  }

  bool IsPlaceholderRomFolder(const std::string& trimmed)
  {
    // Compared in lower case, so "C:/Downloads" matches as well as the backslash form.
    const std::string lower = AsciiLower(trimmed);
    return lower == "c:/downloads" || lower == "c:\\downloads";
  }

  void RepairRomFolder(Util::Config::Node& edited, bool say)
  {
    const std::string value = ReadText(edited, "ROMPath");
    // Trailing spaces and tabs are trimmed for the checks only. The stored value changes only when
    // it is replaced below.
    std::string trimmed = value;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
      trimmed.pop_back();
    const bool placeholder = IsPlaceholderRomFolder(trimmed);
    const bool exists = !trimmed.empty() && IsExistingFolder(ResolveRomPath(trimmed));
    // A folder that exists and is not the placeholder is kept as written.
    if (exists && !placeholder)
      return;
    // The call with true is tried first. The call with false runs only when the current folder
    // does not exist, so an existing placeholder can be replaced only by the first kind of result.
    std::string portable = FindPortableRomFolder(true);
    if (portable.empty() && !exists)
      portable = FindPortableRomFolder(false);
    if (!portable.empty())
    {
      if (portable != value && say)
        LogInfo("GUI: using the portable ROM folder '%s' instead of '%s'.", portable.c_str(), value.c_str());
      edited.StoreAt("ROMPath", portable);
      return;
    }
    // The default folder is used only when the value was empty or the placeholder and is missing.
    // For example, a missing "D:/roms " with no portable folder stays unchanged, and so does an
    // existing placeholder with no portable folder.
    if (!exists && (trimmed.empty() || placeholder))
    {
      const std::string fallback = DefaultRomFolder();
      if (!fallback.empty() && fallback != value)
      {
        // say controls only the log lines; the repair happens either way.
        if (say)
          LogInfo("GUI: ROM path '%s' is unavailable; using '%s'.", value.c_str(), fallback.c_str());
        edited.StoreAt("ROMPath", fallback);
      }
    }
  }

  int CountSettings(const Util::Config::Node& node)
  {
    int count = 0;
    // A section named like a setting holds that setting's value besides its own settings.
    for (const Util::Config::Node& child : node)
      if (child.HasValue())
        ++count;
    return count;
  }

  template <typename T>
  void StoreEdit(Util::Config::Node& node, const Util::RangeValue& edit)
  {
    // Stores only when the variant holds T. An edit of another type leaves the node as it was.
    if (const T* value = std::get_if<T>(&edit))
      node.Store<T>(*value);
  }
}

void GuiBuildConfigTrees(Util::Config::Node& savedConfig, Util::Config::Node& editedConfig,
                         const Util::Config::Node& fileNode, bool sayRepairs, PlatformWindow* window)
{
  // The edited tree is combined from a copy of its own: combining shares value objects, and
  // an edit must never reach the file's tree.
  Util::Config::Node fileCopy(fileNode);
  // The repairs run on the copy before combining, so defaults fill in whatever the file lacks
  // after repair.
  RepairStaleGameXmlFile(fileCopy, false);
  FixSwitchAxisBindings(fileCopy, false);
  MigrateArcadeRefreshRate(fileCopy, false);
  ForceSdlInputSystem(fileCopy, false);
  // A fresh root, so nothing of the previous edited tree survives.
  editedConfig = Util::Config::Node("Global");
  Util::Config::CombineSections(editedConfig, BuildDefaultSettings(), fileCopy);
  // Set after combining, so the file's own value for this key never wins.
  editedConfig.StoreAt("Vulkan3DEngine", true);
  // Runs on the combined tree, so a ROMPath coming only from the defaults is checked too.
  RepairRomFolder(editedConfig, sayRepairs);
  // A deep copy: no value is shared with the edited tree.
  savedConfig = editedConfig;
  // Runs last, after both trees exist, and receives both of them.
  GuiApplyFixedRefreshRate(editedConfig, savedConfig, window, sayRepairs);
}

void GuiBuildConfig(GuiState& state, const Util::Config::Node& fileNode, const SettingsFileStamp& stamp)
{
  GuiBuildConfigTrees(state.savedConfig, state.editedConfig, fileNode, true, state.window);
  state.fileSeen.stamp = stamp;
  // Records the file's tree as read, before any of the repairs made to the copy.
  state.fileSeen.file = fileNode;
  state.playerWord.Reset(state.editedConfig);
  // A page's repair of the trees these replace is no repair of these.
  GuiTakeRepairedSettings();
}

bool GuiReadConfig(GuiState& state)
{
  // The stamp is taken before the file is read.
  const SettingsFileStamp stamp = StampOfSettingsFile(state.settingsPath);
  Util::Config::Node file("Global");
  // The code treats a non-zero result as failure. The state is then left untouched and false is
  // returned.
  if (Util::Config::LoadIniFile(file, state.settingsPath))
    return false;
  GuiBuildConfig(state, file, stamp);
  return true;
}

bool GuiLoadSettingsFile(Util::Config::Node& edited, const std::string& path, bool* romFolderKept)
{
  Util::Config::Node loaded("Global");
  if (Util::Config::LoadIniFile(loaded, path))
    return false;
  // Only top-level values count. A file that reads but has none is refused, and edited stays as it
  // was.
  const int count = CountSettings(loaded);
  if (count == 0)
    return false;
  Util::Config::Node merged("Global");
  // Merged over the defaults, so a key missing from the file goes back to its default instead of
  // keeping the current edit. ROMPath is the exception and is decided below.
  Util::Config::CombineSections(merged, BuildDefaultSettings(), loaded);

  // Guarantees a ROMPath node in the edited tree before its current value is read.
  if (!edited.Find("ROMPath"))
    edited.StoreAt("ROMPath", std::string());
  const std::string current = ReadText(edited, "ROMPath");
  const std::string fromFile = ReadText(loaded, "ROMPath");
  std::string romLine;
  bool kept = true;
  // The current folder is kept when the file names none, names the same one, or names one missing
  // on this machine. For example, current "D:/roms" and an existing file folder "E:/arcade"
  // switch, and kept becomes false.
  if (fromFile.empty())
    romLine = std::string(TranslateUi("ROM 目录：文件中没有，保留当前目录：")) + current;
  else if (fromFile == current)
    romLine = std::string(TranslateUi("ROM 目录：与当前相同（")) + current + TranslateUi("）。");
  else if (!IsExistingFolder(ResolveRomPath(fromFile)))
    romLine = std::string(TranslateUi("ROM 目录：文件中是 ")) + fromFile +
              TranslateUi("，它在本机不存在；保留当前目录：") + current;
  else
  {
    romLine = std::string(TranslateUi("ROM 目录：切换为文件中的目录：")) + fromFile;
    kept = false;
  }

  // The edited tree is replaced wholesale. The current ROM path survives only through the local
  // copy read above.
  edited = std::move(merged);
  ListState.previewSplit = -1.0f;
  if (kept)
    edited.StoreAt("ROMPath", current);
  if (romFolderKept)
    *romFolderKept = kept;
  // The path stays in the form the file gives it: a file the window saves keeps naming the
  // definitions as the player did, or as the defaults do when the player named none.
  RepairStaleGameXmlFile(edited);
  // A missing UiLanguage reads as 0 and selects the other language; only 1 passes true.
  SetUiLanguage(edited.At("UiLanguage").ReadAsOr<int>(0) == 1);

  // Two TranslateUi fragments wrap the applied count, followed by the line with the ROM folder
  // decision.
  LoadSummary = std::string(TranslateUi("来自：")) + path + "\n" + TranslateUi("已应用 ") + std::to_string(count) +
                TranslateUi(" 项设置。") + "\n" + romLine;
  LogInfo("Loaded settings from '%s': %d settings applied, ROM path %s.", path.c_str(), count,
          kept ? "kept as-is" : "taken from the file");
  const Util::Config::Node* inputSystem = edited.Find("InputSystem");
  const Util::Config::Node* romPath = edited.Find("ROMPath");
  LogInfo("  after load: UiLanguage=%d PostScanlines=%d PostCRT=%d InputSystem=%s ROMPath=%s",
          edited.At("UiLanguage").ReadAsOr<int>(0), edited.At("PostScanlines").ReadAsOr<int>(-1),
          edited.At("PostCRT").ReadAsOr<int>(-1),
          inputSystem && inputSystem->HasValue() ? inputSystem->ReadAs<std::string>().c_str() : "<none>",
          romPath && romPath->HasValue() ? romPath->ReadAs<std::string>().c_str() : "<none>");
  return true;
}

Util::Config::IniSaveResult GuiWriteSettingsFile(const Util::Config::Node& tree, const std::string& path,
                                                 const std::string& playerFile, const char* reason,
                                                 const Util::Config::IniLockWait& wait)
{
  // Any other file is one the player chose in "Save as" and agreed to overwrite: it becomes
  // this tree, nothing of what it held before stays.
  std::error_code error;
  // Paths count as the same file when their strings match or the filesystem calls them equivalent.
  // On error, equivalent gives false.
  const bool own = path == playerFile || std::filesystem::equivalent(path, playerFile, error);
  // The player's own file and any path that does not exist yet go through SaveIniChanges. For
  // example, a "Save as" to a new file merges into nothing and still uses it.
  if (own || !std::filesystem::exists(path, error))
    return Util::Config::SaveIniChanges(path, tree, reason, wait);
  return Util::Config::ReplaceIniFile(path, tree, reason, wait);
}

void SettingsGroupSync(Util::Config::Node& tree, const std::string& group, bool load)
{
  for (Util::Config::Node& node : tree)
  {
    // Only leaf nodes with a value take part; sections are skipped.
    if (node.HasChildren() || !node.HasValue())
      continue;
    const std::shared_ptr<Util::ValueRange> range = node.GetValue()->Range();
    if (!range || range->group != group)
      continue;
    // The tag comes from the type held in the range's minimum, and it decides which type is read
    // or stored.
    const int tag = Util::RangeTag(range->minimum);
    if (load)
    {
      // Loading copies the node's current value into the range's edit slot, converted to the tag's
      // type.
      switch (tag)
      {
      case Util::RangeTagBool: range->editValue = node.ReadAs<bool>(); break;
      case Util::RangeTagUnsigned: range->editValue = node.ReadAs<unsigned>(); break;
      case Util::RangeTagInt: range->editValue = node.ReadAs<int>(); break;
      case Util::RangeTagFloat: range->editValue = node.ReadAs<float>(); break;
      case Util::RangeTagText: range->editValue = node.ReadAs<std::string>(); break;
      default: break;
      }
    }
    else
    {
      // Storing writes the edit slot back only when its type matches the tag, through StoreEdit.
      // An unknown tag changes nothing, but the range is still set again below.
      switch (tag)
      {
      case Util::RangeTagBool: StoreEdit<bool>(node, range->editValue); break;
      case Util::RangeTagUnsigned: StoreEdit<unsigned>(node, range->editValue); break;
      case Util::RangeTagInt: StoreEdit<int>(node, range->editValue); break;
      case Util::RangeTagFloat: StoreEdit<float>(node, range->editValue); break;
      case Util::RangeTagText: StoreEdit<std::string>(node, range->editValue); break;
      default: break;
      }
    }
    // A store of another type puts a new value object; the range goes back onto it.
    node.GetValue()->SetRange(range);
  }
}
