#pragma once
// The locks that tell a file at work from one left behind. A writer locks its temporary
// file from its creation until the file has its final name, and a process holds a lock file
// for as long as it uses files that carry no lock of their own (the save flow's staging
// files): a file whose lock can be taken has no owner left, whatever machine or pid
// namespace the owner ran in, which a process id alone cannot tell.

#include <optional>
#include <string>
#include <sys/types.h>

namespace Temporaries
{
  enum class ELock
  {
    Held,         // locked here, and still under its name
    Busy,         // another holds the lock, or took the file away meanwhile
    Unsupported,  // the file system has no locks
  };

  // The one step between opening a file by its name and trusting it: its lock, taken
  // without waiting, then a fresh look at the name, which must still lead to the file
  // opened (a sweep may have removed it, or another file taken the name, meanwhile).
  ELock LockWhileNamed(int fd, const std::string& path);

  // Creates the file at path exclusively, for reading and writing, and locks it: the
  // descriptor, kept until the file is done with, or -1 with the reason in error. EEXIST
  // also when a sweep took the new file before the lock, so that the caller goes on to
  // another name. Where files cannot be locked the name alone keeps the file: no sweep
  // can take it either.
  int CreateLockedFile(const std::string& path, int& error);

  // Removes the regular file at path when nobody holds its lock. True when removed.
  bool RemoveUnlockedFile(const std::string& path);

  // For a sweep: the lock file at path (made when missing), locked when nobody holds it:
  // its owner has ended, and the owner's files may be removed before ReleaseLockFile.
  // -1 when the owner is at work or it cannot be told.
  int TakeAbandonedLockFile(const std::string& path);
  // Removes the lock file while still holding it, then lets go of it.
  void ReleaseLockFile(const std::string& path, int fd);

  // A regular file as a sweep saw it, so that it removes that file and no other that took
  // the name since.
  struct SeenFile
  {
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<SeenFile> SeeRegularFile(const std::string& path);
  // Removes path when it still names the file seen. True when removed.
  bool RemoveSeenFile(const std::string& path, const SeenFile& seen);
}
