#pragma once
// Whole-file writes that either complete or leave the old file as it was, for writers that
// hold the whole file in memory; see CWholeFileWriter.

#include <string>

// False on failure, with the reason in *error when error is not null; no temporary file is
// left behind either way.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// Copies the file at from to a whole new file at to, replacing what is there; the copy
// keeps the original's permissions. False on failure, with the reason in *error when error
// is not null.
bool CopyFileWhole(const std::string& from, const std::string& to, std::string* error = nullptr);

// Line ends as a text-mode stream of the original platform stores them: every "\n" becomes
// "\r\n". The settings files keep that form on every platform.
std::string ToCrLfLineEnds(const std::string& text);
