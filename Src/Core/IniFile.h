#pragma once
// The settings file: an INI dialect with ";" comments, "[ a, b ]" section lists and
// "name = value" lines. Everything read is stored as text; typed reads convert it.

#include "Core/Config.h"

#include <ostream>
#include <string>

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
    void SaveIniFile(const std::string& path, const Node& root, const std::string& header);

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
