#pragma once
// The settings file: an INI dialect with ";" comments, "[ a, b ]" section lists and
// "name = value" lines. Everything read is stored as text; typed reads convert it.

#include "Core/Config.h"
#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// What the terminal and the log say of a settings file written: "<words> to '<file>'.".
inline constexpr std::string_view kIniSavedWords = "Configuration successfully saved";

// The UTF-8 byte-order mark some editors put at the start of a text file.
inline constexpr std::string_view kIniByteOrderMark = "\xEF\xBB\xBF";

namespace Util
{
  namespace Config
  {
    struct IniSetting;

    // True on failure. On success the root has been replaced by the file's tree: settings
    // outside any section and under [Global] are the root's children with their values,
    // other sections are children marked as sections (IsSection) holding their settings. A
    // section named like a global setting is that setting's node, with the value and the
    // section's children both. A name the file cannot give back as itself (IniNames.h) is
    // reported with the file and line and makes no node; the settings under such a section
    // are left out with it.
    bool LoadIniFile(Node& root, const std::string& path);

    // True when the line had a syntax error, a name no setting can have, or extraneous
    // quotes; a message is logged unless alreadyReported is set.
    bool ParseIniSettingLine(Node& section, const std::string& path, int lineNumber, const std::string& text,
                             bool alreadyReported);

    // Writes the header, the root's block and one block per section. An older file at the path
    // is replaced only when the whole new file has been written; failures are logged.
    IniSaveResult SaveIniFile(const std::string& path, const Node& root, const std::string& header,
                              const IniLockWait& wait = {});

    // The text SaveIniFile writes, with its line ends: the settings and sections of
    // IniSettingsOf, the root's block first, an empty section as a block without settings and
    // a setting deeper in a section under its path from there.
    // leftOut, when given, gets what IniSettingsOf left out.
    std::string ComposeIniText(const Node& root, const std::string& header,
                               std::vector<std::string>* leftOut = nullptr);
    // Replaces the file at the path by the text, saying so on success and logging a failure
    // with the file written (a link resolved) and the system's reason. A file that holds the
    // text already is left as it is (the same file, not a copy) and counts as saved, without
    // a word of saving, since nothing was written. The
    // caller holds the file's CIniFileLock. current: the file's bytes when the caller has
    // just read them under that lock, so that they are not read a second time.
    // said: the words of the line that tells of the write, before " to '<file>'.".
    IniSaveResult WriteIniText(const std::string& path, const std::string& text, const std::string* current = nullptr,
                               std::string_view said = kIniSavedWords);
    // The whole file at the path into text: 0, or the system's error number.
    int ReadIniText(const std::string& path, std::string& text);
    // The file a write of the path replaces: a link's target, as the whole-file writer
    // follows it; any other path as it is.
    std::string IniRealFile(const std::string& path);
    // A save with nothing to write: the file at the path counts as saved, as it is.
    IniSaveResult IniSavedAsItIs(const std::string& path);
    // A save's result with the settings its file was written without (none when it failed).
    IniSaveResult WithLeftOut(IniSaveResult result, std::vector<std::string> leftOut);
    // The result of a save the lock did not let happen, logged.
    IniSaveResult IniLockRefused(const std::string& path, const CIniFileLock& lock);

    // One block: "[ name ]", an empty line, a line per named setting with its value in the
    // form IniValueText gives (a value no line can hold is left out), two empty lines.
    void WriteIniSection(std::ostream& stream, const std::string& name, const std::vector<IniSetting>& settings);
  }
}

// Header texts of a settings file, with "\n" line ends.
std::string ComposeIniHeader(const std::string& reason);
std::string MakeIniHeader(const std::string& reason);
std::string ComposeIniPreamble(const std::string& headerLines);
// The reason and time lines of ComposeIniHeader alone, and the header's title line (without
// its line end): what a writer that keeps the rest of a file changes in its header.
std::string ComposeIniHeaderLines(const std::string& reason);
std::string IniTitleLine();
