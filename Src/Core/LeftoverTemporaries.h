#pragma once
// What runs killed half-way through a write left in the program's own folders: the
// temporary files of its whole-file writers ("<file>.tmp-<pid>-<n>", see the shared
// temporary-file rules). Each folder is swept only for the files the program itself writes
// there, so that a player's own file that merely looks like a temporary file
// ("notes.tmp-123-4") stays, and every removal is named in the log.

#include "Temporaries/LeftoverSweep.h"

#include <string>

// Removes from folder (not its subfolders) the temporary files of the targets isOurs takes
// whose writers have ended.
void RemoveLeftoverTemporaries(const std::string& folder, const Temporaries::TargetRule& isOurs);

// The log line of one removal of a leftover (a temporary or a staging file) at path.
void LogLeftoverRemoved(const std::string& path);
