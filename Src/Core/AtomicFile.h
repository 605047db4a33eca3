#pragma once
// Whole-file writes that either complete or leave the old file as it was: the bytes go to a
// temporary file in the target's folder, which replaces the target only when every write,
// the flush to disk and the close succeeded.

#include <string>

// False on failure, with the reason in *error when error is not null; no temporary file is
// left behind either way.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// Line ends as a text-mode stream of the original platform stores them: every "\n" becomes
// "\r\n". The settings files keep that form on every platform.
std::string ToCrLfLineEnds(const std::string& text);
