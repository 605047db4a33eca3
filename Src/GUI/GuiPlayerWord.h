#pragma once
// Which settings of the edited tree the player set in this visit. The window follows the
// settings file while it is open (GuiFileFollow.h): a setting another writer changes takes
// the file's new value, unless the player set it here, even back to the value it showed at
// first; then it is the player's word, and a save writes it wherever the file says otherwise.

#include "Core/Config.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

// A page that reads a key as its type and stores it back changes how the value is spelt
// ("0496", "true"), not the setting.
bool GuiSameSetting(const Util::GenericValue& edited, const Util::GenericValue& saved);

// Every setting of a window's tree with its path from the root ("PostCRT", "scud/PostCRT"),
// as the settings file's writers take it: at the root a value is a global setting, also that
// of a section named like one.
void ForEachGuiSetting(const Util::Config::Node& tree,
                       const std::function<void(const std::string& section, const std::string& name,
                                                const Util::GenericValue& value)>& visit);
std::string GuiSettingPath(const std::string& section, const std::string& name);
// The value at such a path, or none.
const Util::GenericValue* GuiSettingValue(const Util::Config::Node& tree, const std::string& path);

// A page that snaps or clamps a stored value where the player picked nothing says so: the
// settings window takes the value as a repair of its own, in both of its trees, never as the
// player's word (it is written only once the player picks that setting).
void GuiNoteRepairedSetting(const std::string& path);
std::set<std::string> GuiTakeRepairedSettings();

class CGuiPlayerWord
{
public:
  // The tree as the window built it from the file: nothing in it is the player's yet.
  void Reset(const Util::Config::Node& edited);
  // After each frame: a setting whose value changed since the last look was set by the player.
  void Observe(const Util::Config::Node& edited);
  // "Restore Defaults" and "Load" make every setting of the tree the player's, but for those
  // they kept as they were (which stay whose they were).
  void TakeAll(const Util::Config::Node& edited, const std::set<std::string>& kept = {});
  // Now what the file says.
  void Forget(const std::string& path);
  // The window, not the player, put this value there.
  void Repaired(const std::string& path, const Util::GenericValue& value);
  // The window took the file anew: the tree is what it looks at from now on.
  void Seen(const Util::Config::Node& edited);

  bool Has(const std::string& path) const { return m_paths.count(path) != 0; }
  const std::set<std::string>& Paths() const { return m_paths; }

private:
  std::map<std::string, std::shared_ptr<Util::GenericValue>> m_seen;
  std::set<std::string> m_paths;
  bool m_started = false;
};
