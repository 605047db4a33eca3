#pragma once
// Temporary files of whole-file writers ("<file>.tmp-<pid>-<n>") stay behind when a writer
// is killed half-way; the ones whose writer no longer runs are removed here.

#include <string>

// True when no process runs under pid any more. This process and processes of other users
// count as running.
bool ProcessHasEnded(long pid);

// The writer's process id when name has the form "<file>.tmp-<pid>-<n>", else 0.
long TemporaryFileWriter(const std::string& name);

// Removes from folder (not its subfolders) every such temporary file whose writer is no
// longer running. Files of running writers, this process's own among them, are kept.
void RemoveLeftoverTemporaries(const std::string& folder);
