#pragma once
// Changing a few settings of a settings file the user may have written by hand: each
// setting's line is edited where it stands, and every comment, unknown line, section and
// line end of the file is kept as it was.

#include <string>
#include <utility>
#include <vector>

namespace Util
{
  namespace Config
  {
    // A root-level ("Global") setting: its name and its value as the file holds it.
    using IniSetting = std::pair<std::string, std::string>;

    // The file's text with each setting changed. The last line that sets the name for the
    // root gets the new value (its spacing and trailing comment stay); a name the root does
    // not set yet is added after the root's last setting line, and when the root's last word
    // on the name stands in a section shared with games, a "[ Global ]" block at the end
    // takes it, so that no game's section changes. Line ends follow the text's own.
    std::string EditIniText(const std::string& text, const std::vector<IniSetting>& settings);

    // Reads the file, edits it as above and replaces it only once the new text is written.
    // False on failure (logged); the file is then unchanged.
    bool EditIniFile(const std::string& path, const std::vector<IniSetting>& settings);
  }
}
