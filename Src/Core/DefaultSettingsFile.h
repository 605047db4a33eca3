#pragma once
// The commented settings file written at first start: the ROM folder, the main graphics,
// refresh-rate and network settings and every input binding with its declared default.

#include <string>

// The whole text, with "\n" line ends.
std::string ComposeDefaultSettingsFile();

// Writes the text (CR LF line ends) when no file exists at the path; an existing file, even
// an empty one, is left alone. 0 when the file exists afterwards, 1 when it could not be
// written (reported with LogError).
int WriteDefaultSettingsFile(const std::string& path);
