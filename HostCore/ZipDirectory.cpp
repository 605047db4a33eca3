/*
 * Validates a zip archive's end record and central directory with a few whole reads, and keeps a
 * process-wide count of file operations. CheckZipDirectory reads the file's last 22 to 65,557
 * bytes and finds the end record there. It follows the zip64 locator when any field is at its
 * maximum, then reads the directory in one piece and steps over each counted record. It fails
 * through FailDirectory at the first inconsistency. ReadAt is its only file access, and each call
 * adds to the shared atomic counter that ZipFileOperations reports.
 */
#include "ZipDirectory.h"

#include "HostError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace KestrelHostCore
{
  namespace
  {
    constexpr size_t kEndRecordSize = 22;
    constexpr size_t kMaxCommentSize = 0xFFFF;
    constexpr size_t kZip64LocatorSize = 20;
    constexpr size_t kZip64EndRecordSize = 56;
    constexpr size_t kCentralRecordSize = 46;
    constexpr uint32_t kEndSignature = 0x06054B50;
    constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
    constexpr uint32_t kZip64EndSignature = 0x06064B50;
    constexpr uint32_t kCentralSignature = 0x02014B50;

    // Shared by every thread; relaxed increments keep the count exact without ordering any other
    // memory.
    std::atomic<uint64_t> s_operations {0};

    // Assembles bytes least significant first, so {0x34, 0x12} with bytes 2 gives 0x1234; bytes
    // must be at most 8 to fit the result.
    uint64_t Little(const uint8_t* p, size_t bytes)
    {
      uint64_t value = 0;
      for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
      return value;
    }

    [[noreturn]] void FailDirectory(const CFile& file, const std::string& why)
    {
      FailInvalid("'" + file.Path() + "' is not a zip archive or its directory is damaged (" + why + ").");
    }

    // Reads count bytes at offset; false when the file holds fewer.
    bool ReadAt(CFile& file, uint64_t offset, uint8_t* buffer, size_t count)
    {
      // One count for the seek and one for the read, so a call adds two when the seek succeeds and
      // one when it fails.
      CountZipFileOperation();
      if (::fseeko(file.Get(), static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
      CountZipFileOperation();
      return file.ReadSome(buffer, count) == count;
    }
  }

  uint64_t ZipFileOperations() { return s_operations.load(std::memory_order_relaxed); }
  void CountZipFileOperation() { s_operations.fetch_add(1, std::memory_order_relaxed); }

  void CheckZipDirectory(CFile& file)
  {
    const uint64_t length = file.Length();
    if (length < kEndRecordSize)
      FailDirectory(file, "it is too short to hold an end record");

    // The end record is the last thing in the file but for its comment.
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(length, kEndRecordSize + kMaxCommentSize));
    // The tail holds at most the 22-byte record plus a 65,535-byte comment; a 100-byte file gives
    // a 100-byte tail starting at offset 0.
    const uint64_t tailStart = length - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!ReadAt(file, tailStart, tail.data(), tail.size()))
      FailDirectory(file, "its end cannot be read");
    // Scans backward from the last offset where a whole record fits, so the match nearest the
    // file's end wins; for a 22-byte tail, end starts at 1 and position 0 is the only one tried.
    size_t end = tailSize - kEndRecordSize + 1;
    do
      --end;
    while (end > 0 && Little(&tail[end], 4) != kEndSignature);
    // Tested again because the loop also stops at position 0 when nothing matched.
    if (Little(&tail[end], 4) != kEndSignature)
      FailDirectory(file, "it has no end record");
    const uint64_t endOffset = tailStart + end;

    // End record fields: total entry count at 10, directory size at 12, directory offset at 16.
    uint64_t entries = Little(&tail[end + 10], 2);
    uint64_t size = Little(&tail[end + 12], 4);
    uint64_t offset = Little(&tail[end + 16], 4);
    // Where the directory ends: the end record, or the zip64 end record before it.
    uint64_t directoryEnd = endOffset;
    // A field at its all-ones maximum means the true value is kept in the zip64 end record.
    if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
    {
      uint8_t locator[kZip64LocatorSize];
      // The 20-byte locator lies directly before the end record and holds the zip64 end record's
      // offset at byte 8.
      if (endOffset < kZip64LocatorSize || !ReadAt(file, endOffset - kZip64LocatorSize, locator, sizeof(locator)) ||
          Little(locator, 4) != kZip64LocatorSignature)
        FailDirectory(file, "its zip64 end record cannot be found");
      const uint64_t recordOffset = Little(locator + 8, 8);
      uint8_t record[kZip64EndRecordSize];
      // The zip64 record must start no later than the locator; its count, size and offset sit at
      // 32, 40 and 48.
      if (recordOffset > endOffset - kZip64LocatorSize || !ReadAt(file, recordOffset, record, sizeof(record)) ||
          Little(record, 4) != kZip64EndSignature)
        FailDirectory(file, "its zip64 end record is damaged");
      entries = Little(record + 32, 8);
      size = Little(record + 40, 8);
      offset = Little(record + 48, 8);
      directoryEnd = recordOffset;
    }
    // As minizip reads it: the directory ends where its end record begins, so that bytes
    // prepended to the archive move the whole archive.
    if (size > directoryEnd || offset > directoryEnd - size)
      FailDirectory(file, "its directory lies outside the file");
    // The check above tests size first so that directoryEnd - size cannot wrap. Each central
    // record takes at least 46 bytes, so a 460-byte directory may count at most 10 entries.
    if (entries > size / kCentralRecordSize)
      FailDirectory(file, "it counts " + std::to_string(entries) + " entries in a directory of " + std::to_string(size) + " bytes");

    std::vector<uint8_t> directory(static_cast<size_t>(size));
    // Read back from directoryEnd rather than from the recorded offset, which was only checked to
    // fit: with directoryEnd 1000 and size 300 it reads from 700, and offset may be at most 700.
    if (!ReadAt(file, directoryEnd - size, directory.data(), directory.size()))
      FailDirectory(file, "its directory cannot be read");
    size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i)
    {
      // The size test also keeps the header fields read below inside the buffer.
      if (directory.size() - at < kCentralRecordSize || Little(&directory[at], 4) != kCentralSignature)
        FailDirectory(file, "entry " + std::to_string(i + 1) + " of " + std::to_string(entries) + " is missing");
      // Name, extra field and comment lengths sit at 28, 30 and 32; their sum is at most 196,605.
      const uint64_t variable = Little(&directory[at + 28], 2) + Little(&directory[at + 30], 2) + Little(&directory[at + 32], 2);
      // Written as a remainder so it cannot wrap, since at is at most the directory size minus 46
      // here.
      if (variable > directory.size() - at - kCentralRecordSize)
        FailDirectory(file, "entry " + std::to_string(i + 1) + " runs past the end of the directory");
      // Only the counted records are walked; bytes after the last one are not examined.
      at += kCentralRecordSize + static_cast<size_t>(variable);
    }
  }
}
