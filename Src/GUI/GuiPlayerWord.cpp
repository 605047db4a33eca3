/*
 * Tracks which settings of the edited tree the player changed. It keeps a snapshot of each value
 * keyed by its setting path and compares the tree with it after every frame. Reset or Seen take
 * the snapshot, and Observe marks the changed paths and refreshes the snapshot. Repaired updates
 * one entry so that a change the window made is not counted as the player's. GuiSameSetting
 * decides what counts as a change, and the repaired-path set is file state that pages fill and
 * GuiTakeRepairedSettings empties.
 */
#include "GUI/GuiPlayerWord.h"

#include <utility>
#include <vector>

namespace
{
  std::set<std::string> g_repaired;

  // Sets sameType only when both values hold T, so the caller can tell a different value from a
  // different type.
  template <Util::SettingType T>
  bool SameStored(const Util::GenericValue& a, const Util::GenericValue& b, bool& sameType)
  {
    if (!a.Is<T>() || !b.Is<T>())
      return false;
    sameType = true;
    return a.Value<T>() == b.Value<T>();
  }

  // Cheap when both hold one type, as a page's value does from one frame to the next.
  bool SameStoredValue(const Util::GenericValue& a, const Util::GenericValue& b, bool& sameType)
  {
    sameType = false;
    return SameStored<bool>(a, b, sameType) || SameStored<int>(a, b, sameType) ||
           SameStored<unsigned>(a, b, sameType) || SameStored<float>(a, b, sameType) ||
           SameStored<std::string>(a, b, sameType);
  }

  void VisitSettings(const Util::Config::Node& node, const std::string& section, const std::string& prefix,
                     const std::function<void(const std::string&, const std::string&, const Util::GenericValue&)>& visit)
  {
    // An empty section marks the root: its values are reported under "Global", and each child with
    // children starts a section of its own key. Deeper levels add their key and a slash to the
    // name, so scud holding Sub holding Key gives section scud, name Sub/Key.
    const bool root = section.empty();
    for (const Util::Config::Node& child : node)
    {
      if (child.HasValue())
        visit(root ? std::string("Global") : section, prefix + child.Key(), *child.GetValue());
      if (child.HasChildren())
      {
        if (root)
          VisitSettings(child, child.Key(), "", visit);
        else
          VisitSettings(child, section, prefix + child.Key() + "/", visit);
      }
    }
  }
}

bool GuiSameSetting(const Util::GenericValue& edited, const Util::GenericValue& saved)
{
  bool sameType = false;
  const bool same = SameStoredValue(edited, saved, sameType);
  // Two values of one non-float type compare directly; only float pairs and mixed types go on to
  // the text and converted checks.
  if (same || (sameType && !edited.Is<float>()))
    return same;
  const std::string text = edited.ConvertTo<std::string>();
  if (text == saved.ConvertTo<std::string>())
    return true;
  if (edited.Is<bool>())
    return saved.ConvertTo<bool>() == edited.Value<bool>();
  // For an edited int 496 against a stored "0496" the texts differ, but if the stored text reads
  // as the int 496 they count as the same.
  if (edited.Is<int>())
    return saved.ConvertTo<int>() == edited.Value<int>();
  if (edited.Is<unsigned>())
    return saved.ConvertTo<unsigned>() == edited.Value<unsigned>();
  // A float is compared by passing the stored value through float and back to text, so two
  // spellings of one float match.
  if (edited.Is<float>())
    return Util::ValueInstance<float>(saved.ConvertTo<float>()).ConvertTo<std::string>() == text;
  return false;
}

void ForEachGuiSetting(const Util::Config::Node& tree,
                       const std::function<void(const std::string&, const std::string&, const Util::GenericValue&)>& visit)
{
  VisitSettings(tree, "", "", visit);
}

std::string GuiSettingPath(const std::string& section, const std::string& name)
{
  return section == "Global" ? name : section + "/" + name;
}

const Util::GenericValue* GuiSettingValue(const Util::Config::Node& tree, const std::string& path)
{
  const Util::Config::Node* node = tree.Find(path);
  return node && node->HasValue() ? node->GetValue().get() : nullptr;
}

void GuiNoteRepairedSetting(const std::string& path)
{
  g_repaired.insert(path);
}

std::set<std::string> GuiTakeRepairedSettings()
{
  // Hands over the collected paths and leaves the set empty, so each note is taken once.
  return std::exchange(g_repaired, {});
}

void CGuiPlayerWord::Reset(const Util::Config::Node& edited)
{
  m_paths.clear();
  Seen(edited);
}

void CGuiPlayerWord::Seen(const Util::Config::Node& edited)
{
  m_started = true;
  m_seen.clear();
  ForEachGuiSetting(edited, [this](const std::string& section, const std::string& name, const Util::GenericValue& value) {
    m_seen[GuiSettingPath(section, name)] = value.Duplicate();
  });
}

void CGuiPlayerWord::Observe(const Util::Config::Node& edited)
{
  // A tree the window never took from a file has no first look to compare with.
  if (!m_started)
  {
    Seen(edited);
    return;
  }
  size_t visited = 0;
  ForEachGuiSetting(edited, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
    ++visited;
    std::string path = GuiSettingPath(section, name);
    // A path not seen before gets an empty entry here, which counts as a change and so as the
    // player's.
    std::shared_ptr<Util::GenericValue>& seen = m_seen[path];
    const bool same = seen && GuiSameSetting(value, *seen);
    if (!same)
      m_paths.insert(std::move(path));
    // Looked at as the page now holds it, so that the next frame compares one type.
    if (!same || seen->StoredType() != value.StoredType())
      seen = value.Duplicate();
  });
  // Settings the tree no longer holds ("Restore Defaults" drops the file's other keys).
  if (visited == m_seen.size())
    return;
  // The walk above put every visited path in m_seen, so a larger map holds paths the tree dropped;
  // a second walk finds those paths and erases them.
  std::set<std::string> present;
  ForEachGuiSetting(edited, [&](const std::string& section, const std::string& name, const Util::GenericValue&) {
    present.insert(GuiSettingPath(section, name));
  });
  std::erase_if(m_seen, [&](const auto& entry) { return present.count(entry.first) == 0; });
}

void CGuiPlayerWord::TakeAll(const Util::Config::Node& edited, const std::set<std::string>& kept)
{
  Observe(edited);
  // Observe first brings m_seen in line with the tree, so the paths added are those the tree
  // holds.
  for (const auto& entry : m_seen)
    if (kept.count(entry.first) == 0)
      m_paths.insert(entry.first);
}

void CGuiPlayerWord::Forget(const std::string& path)
{
  // Only the mark goes; the snapshot stays, so a later change is still noticed.
  m_paths.erase(path);
}

void CGuiPlayerWord::Repaired(const std::string& path, const Util::GenericValue& value)
{
  // With the snapshot already holding this value, the next Observe sees no change at this path.
  m_seen[path] = value.Duplicate();
}
