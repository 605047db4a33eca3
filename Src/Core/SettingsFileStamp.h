#pragma once
// What tells one state of a settings file from another without reading it: taken before the
// file is read, so that a write made after the read is seen at the next look.

#include <string>

#include <sys/types.h>

// A writer that replaces the file makes a new inode; one that writes it in place changes its
// size or its times. The modification time can be put back (cp -p, touch -r, rsync -t); the
// change time cannot, since the kernel sets it on every write and on every change of the
// other times.
struct SettingsFileStamp
{
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;

  bool operator==(const SettingsFileStamp&) const = default;
};

// A file that cannot be looked at has the stamp of no file.
SettingsFileStamp StampOfSettingsFile(const std::string& path);
