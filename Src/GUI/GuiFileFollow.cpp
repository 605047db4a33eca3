#include "GUI/GuiFileFollow.h"

#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "Inputs/Inputs.h"

#include <set>
#include <utility>

namespace
{
  using namespace std::chrono_literals;

  // The player's value in the new tree, with the range the new tree gives the key.
  void KeepPlayers(Util::Config::Node& tree, const std::string& path, const Util::GenericValue& mine)
  {
    Util::Config::Node* there = tree.Find(path);
    Util::Config::Node& node = there ? *there : tree.AddPath(path);
    std::shared_ptr<Util::GenericValue> value = mine.Duplicate();
    if (node.HasValue() && node.GetValue()->Range())
      value->SetRange(node.GetValue()->Range());
    node.AssignValue(std::move(value));
  }

  // The settings one file's text gives otherwise than another's: changed, added or gone.
  std::set<std::string> FileChanges(const Util::Config::Node& before, const Util::Config::Node& after)
  {
    std::set<std::string> changed;
    ForEachGuiSetting(after, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
      std::string path = GuiSettingPath(section, name);
      const Util::GenericValue* old = GuiSettingValue(before, path);
      if (!old || !GuiSameSetting(value, *old))
        changed.insert(std::move(path));
    });
    ForEachGuiSetting(before, [&](const std::string& section, const std::string& name, const Util::GenericValue&) {
      std::string path = GuiSettingPath(section, name);
      if (!GuiSettingValue(after, path))
        changed.insert(std::move(path));
    });
    return changed;
  }

  // What the new tree shows otherwise than the old one: how many of those settings another
  // writer changed in the file, and whether a binding is among all of them.
  struct Changed
  {
    int byAnother = 0;
    bool bindings = false;
  };

  Changed ChangedBetween(const Util::Config::Node& before, const Util::Config::Node& after,
                         const std::set<std::string>& changedInFile)
  {
    Changed changed;
    ForEachGuiSetting(after, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
      const std::string path = GuiSettingPath(section, name);
      const Util::GenericValue* old = GuiSettingValue(before, path);
      if (old && GuiSameSetting(value, *old))
        return;
      if (changedInFile.count(path) != 0)
        ++changed.byAnother;
      changed.bindings = changed.bindings || (section == "Global" && name.rfind("Input", 0) == 0);
    });
    return changed;
  }
}

int GuiFollowSettings(GuiState& state, const Util::Config::Node& fileNode, const SettingsFileStamp& stamp)
{
  // What the frames changed before this look is the player's too.
  state.playerWord.Observe(state.editedConfig);
  Util::Config::Node saved("Global"), edited("Global");
  GuiBuildConfigTrees(saved, edited, fileNode, false, state.window);
  for (const std::string& path : state.playerWord.Paths())
  {
    if (const Util::GenericValue* mine = GuiSettingValue(state.editedConfig, path))
      KeepPlayers(edited, path, *mine);
  }
  const Changed changed = ChangedBetween(state.editedConfig, edited, FileChanges(state.fileSeen.file, fileNode));
  state.savedConfig = std::move(saved);
  state.editedConfig = std::move(edited);
  state.fileSeen.stamp = stamp;
  state.fileSeen.file = fileNode;
  state.playerWord.Seen(state.editedConfig);

  // What the window shows from elsewhere than the tree.
  const CGuiPlayerWord& word = state.playerWord;
  if (!word.Has("UiLanguage"))
  {
    const bool chinese = state.editedConfig.At("UiLanguage").ReadAsOr<int>(0) == 1;
    if ((GetUiLanguage() == 1) != chinese)
      SetUiLanguage(chinese);
  }
  if (!word.Has("UITheme"))
  {
    const int theme = state.editedConfig.At("UITheme").ReadAsOr<int>(0);
    if (theme != UiThemeIndex)
      SetUiThemeIndex(theme);
  }
  if (changed.bindings && state.keyPageInputs && !state.bindingEditor.capturing)
    state.keyPageInputs->LoadFromConfig(state.editedConfig);
  return changed.byAnother;
}

CGuiFileFollow::CGuiFileFollow(Clock clock)
  : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void CGuiFileFollow::AfterFrame(GuiState& state)
{
  const std::chrono::steady_clock::time_point now = m_clock();
  // The first look is at once (the next look starts due): the trees were read before the
  // window, its device and the game list were made, and a write meanwhile is shown as soon
  // as there is a window.
  if (!m_lookNow && now < m_nextLook)
    return;
  m_lookNow = false;
  m_nextLook = now + 1s;
  const SettingsFileStamp stamp = StampOfSettingsFile(state.settingsPath);
  if (stamp == state.fileSeen.stamp)
    return;
  // A file that is gone, or that cannot be read now, leaves the window as it is (and is not
  // read again until it changes).
  Util::Config::Node file("Global");
  if (!stamp.present || Util::Config::LoadIniFile(file, state.settingsPath))
  {
    state.fileSeen.stamp = stamp;
    return;
  }
  if (const int changed = GuiFollowSettings(state, file, stamp); changed > 0)
    LogInfo("GUI: the settings file '%s' changed; the window shows what it holds now (%d setting(s)).",
            state.settingsPath.c_str(), changed);
}
