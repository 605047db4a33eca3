#pragma once
// The one way a user's file is written: the bytes go to a temporary file of this writer's
// own beside the target, created exclusively so that a second writer of the same file (a
// second copy of the program on the same folder) never writes into it. Only a complete,
// synced file is renamed over the target, and the folder is synced after that so that the
// new name survives a power cut. Until Commit the target is as it was.

#include <cstdio>
#include <string>

class CWholeFileWriter
{
public:
  CWholeFileWriter() = default;
  // An uncommitted file is abandoned: its temporary file goes, the target stays.
  ~CWholeFileWriter();
  CWholeFileWriter(const CWholeFileWriter&) = delete;
  CWholeFileWriter& operator=(const CWholeFileWriter&) = delete;

  // Creates the temporary file for path (a link is followed, so the file it names is
  // replaced) and locks it until Commit or Abandon, the sign to every leftover sweep that
  // its writer is at work. Nothing else in the folder is touched. False with the reason in
  // Error().
  bool Open(const std::string& path);
  // The open temporary file, for writers that seek and patch as they go.
  FILE* Stream() const { return m_stream; }
  bool Write(const void* data, size_t count);
  // Flushes, syncs and closes the temporary file, renames it over the target and syncs
  // the folder. False with the reason in Error(); the temporary file is gone either way.
  // A failed folder sync is told too, though the new file is then in place already: it
  // may not survive a power cut.
  bool Commit();
  // Drops what was written; the target is untouched.
  void Abandon();

  // Why the last Open, Write or Commit failed, in the system's words.
  const std::string& Error() const { return m_error; }
  const std::string& TemporaryPath() const { return m_temporary; }

private:
  bool Fail(int code);

  FILE* m_stream = nullptr;
  std::string m_target;
  std::string m_temporary;
  std::string m_error;
};

// What a commit has done, step by step, for a test to follow; nothing is told in normal use.
enum class EWholeFileStep
{
  SyncedFile,
  Renamed,
  SyncedFolder,
};
using WholeFileObserver = void (*)(EWholeFileStep step, const std::string& path);
// Null stops the telling. The observer is called from whichever thread commits.
void SetWholeFileObserver(WholeFileObserver observer);
