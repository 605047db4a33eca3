#include "GUI/GuiFileFollow.h"

#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "Inputs/Inputs.h"

#include <sys/stat.h>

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

  // The settings whose value the new tree changes, and whether a binding is among them.
  struct Changed
  {
    int settings = 0;
    bool bindings = false;
  };

  Changed ChangedBetween(const Util::Config::Node& before, const Util::Config::Node& after)
  {
    Changed changed;
    ForEachGuiSetting(after, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
      const Util::GenericValue* old = GuiSettingValue(before, GuiSettingPath(section, name));
      if (old && GuiSameSetting(value, *old))
        return;
      ++changed.settings;
      changed.bindings = changed.bindings || (section == "Global" && name.rfind("Input", 0) == 0);
    });
    return changed;
  }
}

SettingsFileStamp StampOfSettingsFile(const std::string& path)
{
  SettingsFileStamp stamp;
  struct stat info{};
  if (stat(path.c_str(), &info) != 0)
    return stamp;
  stamp.present = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
  return stamp;
}

int GuiFollowSettings(GuiState& state, const Util::Config::Node& fileNode)
{
  // What the frames changed before this look is the player's too.
  state.playerWord.Observe(state.editedConfig);
  Util::Config::Node saved("Global"), edited("Global");
  GuiBuildConfigTrees(saved, edited, fileNode, false);
  for (const std::string& path : state.playerWord.Paths())
  {
    if (const Util::GenericValue* mine = GuiSettingValue(state.editedConfig, path))
      KeepPlayers(edited, path, *mine);
  }
  const Changed changed = ChangedBetween(state.editedConfig, edited);
  state.savedConfig = std::move(saved);
  state.editedConfig = std::move(edited);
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
  return changed.settings;
}

CGuiFileFollow::CGuiFileFollow(Clock clock)
  : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void CGuiFileFollow::AfterFrame(GuiState& state)
{
  const std::chrono::steady_clock::time_point now = m_clock();
  if (!m_started)
  {
    m_started = true;
    m_stamp = StampOfSettingsFile(state.settingsPath);
    m_nextLook = now + 1s;
    return;
  }
  if (!m_lookNow && now < m_nextLook)
    return;
  m_lookNow = false;
  m_nextLook = now + 1s;
  const SettingsFileStamp stamp = StampOfSettingsFile(state.settingsPath);
  if (stamp == m_stamp)
    return;
  m_stamp = stamp;
  // A file that is gone, or that cannot be read now, leaves the window as it is.
  Util::Config::Node file("Global");
  if (!stamp.present || Util::Config::LoadIniFile(file, state.settingsPath))
    return;
  // The window's own saves change the file too, mostly to what it shows already.
  if (const int changed = GuiFollowSettings(state, file); changed > 0)
    LogInfo("GUI: the settings file '%s' changed; the window shows what it holds now (%d setting(s)).",
            state.settingsPath.c_str(), changed);
}
