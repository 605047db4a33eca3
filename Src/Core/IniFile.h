#pragma once
// The settings file: an INI dialect with ";" comments, "[ a, b ]" section lists and
// "name = value" lines. Everything read is stored as text; typed reads convert it.

#include "Core/Config.h"
#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"

#include <ostream>
#include <string>
#include <string_view>

// The UTF-8 byte-order mark some editors put at the start of a text file.
inline constexpr std::string_view kIniByteOrderMark = "\xEF\xBB\xBF";

namespace Util
{
  namespace Config
  {
    // True on failure. On success the root has been replaced by the file's tree: settings
    // outside any section and under [Global] are the root's leaves, other sections its children.
    bool LoadIniFile(Node& root, const std::string& path);

    // True when the line had a syntax error or extraneous quotes; a message is logged unless
    // alreadyReported is set.
    bool ParseIniSettingLine(Node& section, const std::string& path, int lineNumber, const std::string& text,
                             bool alreadyReported);

    // Writes the header, the root's block and one block per section. An older file at the path
    // is replaced only when the whole new file has been written; failures are logged.
    IniSaveResult SaveIniFile(const std::string& path, const Node& root, const std::string& header,
                              const IniLockWait& wait = {});

    // The text SaveIniFile writes, with its line ends.
    std::string ComposeIniText(const Node& root, const std::string& header);
    // Replaces the file at the path by the text, saying so on success and logging a failure
    // with the file written (a link resolved) and the system's reason. The caller holds the
    // file's CIniFileLock.
    IniSaveResult WriteIniText(const std::string& path, const std::string& text);
    // The file a write of the path replaces: a link's target, as the whole-file writer
    // follows it; any other path as it is.
    std::string IniRealFile(const std::string& path);
    // The result of a save the lock did not let happen, logged.
    IniSaveResult IniLockRefused(const std::string& path, const CIniFileLock& lock);

    void WriteIniSection(std::ostream& stream, const Node& node);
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
