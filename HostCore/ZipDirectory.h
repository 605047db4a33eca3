#pragma once
// The central directory of a zip archive, checked before minizip reads it: minizip trusts
// the lengths of each record's name, extra field and comment, and walks an extra field
// that runs past the end of the file a few bytes at a time, one read and seek per step,
// so that a record claiming 64 KB in a file of a few hundred bytes costs tens of
// thousands of file operations at every lookup. Here the directory is read once, whole,
// and every record must lie inside it.

#include "FileIo.h"

#include <cstdint>

namespace KestrelHostCore
{
  // Fails with InvalidData (naming the file) when the archive has no end record, or its
  // directory lies outside the file or holds records that run past its end or fewer
  // records than it counts. Leaves the file's position undefined.
  void CheckZipDirectory(CFile& file);

  // File operations (reads, seeks and tells) made on zip archives being read, counted over
  // the whole process: the bound of a reader's work that tests can see.
  uint64_t ZipFileOperations();
  void CountZipFileOperation();
}
