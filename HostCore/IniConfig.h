#pragma once
// The library's own reader and writer of the program's settings file, reduced to the
// eleven settings of HostCoreConfig. Its lines end where the program's do and its values
// are read and written by the program's rule (IniRules/IniValues.h), a comment beginning
// at a ';' outside double quotes as there; it knows sections only as global or not, also
// takes a line beginning with '#' as a comment, and has defaults of its own.

#include "HostCoreApi.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace KestrelHostCore::IniConfig
{
  struct CaseInsensitiveLess
  {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using KeyMap = std::map<std::string, std::string, CaseInsensitiveLess>;

  // One line of a text and the line break that ended it (empty for the last line).
  struct Line
  {
    std::string_view Text;
    std::string_view Break;
  };
  std::vector<Line> SplitLines(std::string_view text);

  KeyMap ParseGlobal(std::string_view text);
  bool GetBool(const KeyMap& map, const std::string& key, bool fallback);
  int32_t GetInt(const KeyMap& map, const std::string& key, int32_t fallback);

  HostCoreConfig Load(const std::string& path);
  // Updates the record's keys in the file's global part and keeps every other line;
  // a missing file is written whole. A key's line whose value already reads as the
  // record's stays as the player wrote it; a shader name no line can hold is left out
  // (its old line stays). The file is replaced only once complete, and not at all
  // when nothing changes. The settings folder's lock is held meanwhile, as the program's
  // writers hold it; a save that cannot have it within the program's wait fails.
  void Save(const std::string& path, const HostCoreConfig& config);
  // The text Save writes when there is no file yet.
  std::string ComposeNewFile(const HostCoreConfig& config);
}
