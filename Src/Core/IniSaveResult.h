#pragma once
// What became of a write of a settings file, for the caller to tell the player in its own
// window: the file meant (a linked settings file resolved to the file it names) and, when
// nothing was written, why.

#include <string>
#include <vector>

namespace Util
{
  namespace Config
  {
    struct IniSaveResult
    {
      enum class EOutcome
      {
        Saved,
        Failed,  // the system refused the read or the write: reason says why
        Busy,    // another copy of the program held the file's lock past the wait
        GaveUp,  // a quit came while another copy held the lock
      };

      EOutcome outcome = EOutcome::Failed;
      std::string file;
      std::string reason;  // the system's words; empty unless Failed
      // A save made without some settings, for no line of the file could hold them (IniNames.h):
      // their paths from the root ("scud/ROMPath"), for the player to be told with the save.
      std::vector<std::string> leftOut;

      bool Saved() const { return outcome == EOutcome::Saved; }
      explicit operator bool() const { return Saved(); }
    };
  }
}
