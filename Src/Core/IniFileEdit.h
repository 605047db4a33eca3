#pragma once
// Changing settings of a settings file the user may have written by hand: each setting's
// line is edited where it stands, and every comment, unknown line, section and line end of
// the file is kept as it was.

#include "Core/Config.h"
#include "Core/IniFileLock.h"
#include "Core/IniFile.h"
#include "Core/IniSaveResult.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Util
{
  namespace Config
  {
    // A setting of one section ("Global" is the root) and its value as the file holds it. The
    // name is a path from the section's node ("Deep/Key"). A setting without a name stands for
    // its section alone: a section that holds no settings.
    struct IniSetting
    {
      IniSetting(std::string name_, std::string value_)
        : section("Global"), name(std::move(name_)), value(std::move(value_))
      {
      }
      IniSetting(std::string section_, std::string name_, std::string value_)
        : section(std::move(section_)), name(std::move(name_)), value(std::move(value_))
      {
      }

      std::string section;
      std::string name;
      std::string value;
    };

    // The file's text with each setting changed. The last line that sets the node the name
    // reaches from the section (as the reader takes the file: "PostCRT" under [ scud ] and
    // "scud/PostCRT" under [ Global ] are one node) gets the new value when it stands in a block
    // of one section (its spacing, its quotes and its trailing comment stay; a comment the new
    // value would swallow moves to a line of its own above it); a line that already says the
    // value is left as it is. Lines the reader refuses (names no file can hold, the settings of
    // a section so named) are no setting of any section and stay as they are; a setting
    // whose section, name or value no file can hold is logged and not written. Values take
    // the form IniValueText gives. A name the section does not set yet is added after the
    // last setting of the section's first block of its own, or in a new block at the end when
    // it has none; when the section's last word on the name stands in a block shared with
    // other sections, a block of its own at the end takes it, so that no other section
    // changes. With header lines given, a header the program wrote gets them in place of its
    // reason and time. Line ends follow the text's own; a leading byte-order mark stays first.
    // The paths of the settings not written go into leftOut, when given.
    std::string EditIniText(const std::string& text, const std::vector<IniSetting>& settings,
                            const std::string& headerLines = "", std::vector<std::string>* leftOut = nullptr);

    // Reads the file, edits it as above and replaces it only once the new text is written, all
    // under the file's CIniFileLock (waited for as the wait says). A failure is logged and
    // leaves the file unchanged; a write is printed and logged, an edit that changes no line
    // writes and says nothing. A saved result names the settings no line could hold.
    IniSaveResult EditIniFile(const std::string& path, const std::vector<IniSetting>& settings,
                              const std::string& headerLines = "", const IniLockWait& wait = {});

    // The settings a save writes, worked out while it holds the file's lock, from the file as
    // it is then (read it by its path: no other copy writes it meanwhile).
    using IniChangesUnderLock = std::function<std::vector<IniSetting>()>;

    // EditIniFile with the settings the changes give under the lock, the write told in the
    // words given (IniFile.h). Nothing to write: nothing written, nothing said.
    IniSaveResult EditIniFileWith(const std::string& path, const IniChangesUnderLock& changes,
                                  const std::string& headerLines, const IniLockWait& wait = {},
                                  std::string_view said = kIniSavedWords);

    // Every setting of the tree: the value of each child of the root, then each section (a
    // child that has children or is marked as one) with every value below it, or, when it
    // holds none, the section alone. A name or value no file can hold (IniNames.h) is logged
    // and left out, so that no writer writes what would read back as another one.
    // leftOut, when given, gets the path of each setting and section left out.
    std::vector<IniSetting> IniSettingsOf(const Node& root, std::vector<std::string>* leftOut = nullptr);

    // Writes the tree into the settings file at the path: an existing file is edited as
    // above (so that its comments, unknown keys and other lines stay), a new one is written
    // whole. The header reason is the writer's. A failure is logged.
    IniSaveResult SaveIniChanges(const std::string& path, const Node& root, const std::string& reason,
                                 const IniLockWait& wait = {});

    // "Save as": whatever file stands at the path is replaced by the whole tree, with a
    // header of the writer's reason; a file that holds the same tree already (its header's
    // reason and time aside) is left as it is. A failure is logged.
    IniSaveResult ReplaceIniFile(const std::string& path, const Node& root, const std::string& reason,
                                 const IniLockWait& wait = {});
  }
}
