// The eleven exports of libKestrelHostCore.so. Each checks its arguments, runs its
// work under one guard that turns every failure into a status and a message in the
// caller's buffer, and never lets an exception cross the boundary.

#include "FixedText.h"
#include "HostCoreApi.h"
#include "HostError.h"
#include "IniConfig.h"
#include "VkState.h"
#include "ZstdCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <zstd.h>

// Gives each export C linkage and default visibility, so its unmangled name can be reached from
// outside the shared library.
#define HOSTCORE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace KestrelHostCore;

namespace
{
  // Static storage, so the pointer HostCore_Version returns stays valid and is never the caller's
  // to free. The zstd part comes from the zstd.h seen at build time.
  const char kVersionText[] = "KestrelHostCore 1.0 (Linux x86-64, zstd " ZSTD_VERSION_STRING ", minizip 1.1)";

  // A null buffer or a zero size means the caller wants no message. The size is capped at
  // kMaxBlockSize before the cast to the int64_t that FixedText::Write takes.
  void WriteError(char* error, uint64_t errorSize, std::string_view message)
  {
    if (error == nullptr || errorSize == 0)
      return;
    FixedText::Write(error, static_cast<int64_t>(std::min<uint64_t>(errorSize, kMaxBlockSize)), message);
  }

  // Argument checks fail before any work starts, so they return kStatusBadArgument whatever
  // StatusMap the export would use.
  int32_t Reject(char* error, uint64_t errorSize, const char* message)
  {
    WriteError(error, errorSize, message);
    return kStatusBadArgument;
  }

  // The status each failure kind becomes for one export.
  struct StatusMap
  {
    int32_t InvalidData;
    int32_t Unsupported;
    int32_t Other;
  };

  constexpr StatusMap kWorkFailed {kStatusFailed, kStatusFailed, kStatusFailed};
  constexpr StatusMap kContainerFailed {kStatusInvalid, kStatusInvalid, kStatusInvalid};
  // Only a load tells an unsupported file from a bad one. For zstd only bad data is
  // kStatusInvalid; memory and other failures are kStatusOther.
  constexpr StatusMap kLoadFailed {kStatusInvalid, kStatusUnsupported, kStatusInvalid};
  constexpr StatusMap kZstdFailed {kStatusInvalid, kStatusOther, kStatusOther};

  // noexcept and the final catch (...) keep every exception on this side of the C boundary.
  // bad_alloc is caught before std::exception, which it derives from; otherwise it would reach
  // that handler and lose its fixed message.
  template <typename Work>
  int32_t Guarded(char* error, uint64_t errorSize, StatusMap statuses, Work&& work) noexcept
  {
    try
    {
      return work();
    }
    catch (const HostError& failure)
    {
      // An ErrorKind other than InvalidData or Unsupported falls to Other.
      const int32_t status = failure.Kind() == ErrorKind::InvalidData   ? statuses.InvalidData
                             : failure.Kind() == ErrorKind::Unsupported ? statuses.Unsupported
                                                                        : statuses.Other;
      WriteError(error, errorSize, failure.what());
      return status;
    }
    catch (const std::bad_alloc&)
    {
      WriteError(error, errorSize, "Out of memory.");
      return statuses.Other;
    }
    catch (const std::exception& failure)
    {
      WriteError(error, errorSize, failure.what());
      return statuses.Other;
    }
    catch (...)
    {
      WriteError(error, errorSize, "Unknown failure.");
      return statuses.Other;
    }
  }

  // A null pointer or a zero size gives an empty span, so (nullptr, 0) stands for an absent block.
  // A null pointer with a nonzero size is also taken as empty.
  std::span<const uint8_t> Bytes(const uint8_t* data, uint64_t size)
  {
    if (data == nullptr || size == 0)
      return {};
    return {data, static_cast<size_t>(size)};
  }

  // memcpy writes the value in host byte order and needs no int32_t alignment at the cursor, which
  // then moves past the four bytes.
  void PutInt32(uint8_t*& cursor, int32_t value)
  {
    std::memcpy(cursor, &value, sizeof(value));
    cursor += sizeof(value);
  }
}

HOSTCORE_EXPORT int32_t HostCore_AbiVersion() { return kAbiVersion; }

HOSTCORE_EXPORT const char* HostCore_Version() { return kVersionText; }

HOSTCORE_EXPORT int32_t HostCore_LoadIni(const char* path, HostCoreConfig* output, char* error, uint64_t errorSize)
{
  // Null checks come before Guarded and report kStatusBadArgument. The error buffer itself may be
  // null.
  if (path == nullptr || output == nullptr)
    return Reject(error, errorSize, "path and output must not be null.");
  return Guarded(error, errorSize, kWorkFailed,
                 [&]
                 {
                   // The config is built in a local and copied out only after Load returns, so
                   // output stays untouched when Load throws.
                   const HostCoreConfig config = IniConfig::Load(path);
                   std::memcpy(output, &config, sizeof(config));
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_SaveIni(const char* path, const HostCoreConfig* config, char* error, uint64_t errorSize)
{
  if (path == nullptr || config == nullptr)
    return Reject(error, errorSize, "path and config must not be null.");
  return Guarded(error, errorSize, kWorkFailed,
                 [&]
                 {
                   // Save works on a local copy of the caller's struct, not on the caller's
                   // memory.
                   HostCoreConfig copy;
                   std::memcpy(&copy, config, sizeof(copy));
                   IniConfig::Save(path, copy);
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_SaveVkState(const char* path, HostSaveMeta* meta, const uint8_t* state, uint64_t stateSize,
                                             const uint8_t* thumbnail, uint64_t thumbnailSize, char* error, uint64_t errorSize)
{
  if (path == nullptr || meta == nullptr)
    return Reject(error, errorSize, "path and meta must not be null.");
  // Sizes are bounded before Bytes casts them to size_t, and an oversized block is refused before
  // any file is touched.
  if (stateSize > kMaxBlockSize || thumbnailSize > kMaxBlockSize)
    return Reject(error, errorSize, "The state or thumbnail is too large.");
  return Guarded(error, errorSize, kContainerFailed,
                 [&]
                 {
                   // Only the three size fields go back to the caller's meta, and only after Save
                   // returns. The other fields the caller passed stay as they were.
                   HostSaveMeta copy;
                   std::memcpy(&copy, meta, sizeof(copy));
                   VkState::Save(path, copy, Bytes(state, stateSize), Bytes(thumbnail, thumbnailSize));
                   meta->FileSize = copy.FileSize;
                   meta->RawSize = copy.RawSize;
                   meta->ThumbSize = copy.ThumbSize;
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_LoadVkState(const char* path, uint8_t* destination, uint64_t capacity, uint64_t* written, HostSaveMeta* meta,
                                             char* error, uint64_t errorSize)
{
  if (path == nullptr || written == nullptr)
    return Reject(error, errorSize, "path and written must not be null.");
  return Guarded(error, errorSize, kLoadFailed,
                 [&]
                 {
                   // A null destination gives usable 0 and so an empty span. A capacity above
                   // kMaxBlockSize is capped before the cast to size_t.
                   const uint64_t usable = destination == nullptr ? 0 : std::min(capacity, kMaxBlockSize);
                   HostSaveMeta loaded;
                   // Zeroed because meta is copied out below even when the core did not fit, so no
                   // indeterminate bytes reach the caller.
                   std::memset(&loaded, 0, sizeof(loaded));
                   uint64_t count = 0;
                   // written receives TryLoadCore's count in both outcomes, and only the fits flag
                   // picks the status.
                   const bool fits = VkState::TryLoadCore(path, loaded, std::span<uint8_t>(destination, static_cast<size_t>(usable)), count);
                   *written = count;
                   if (meta != nullptr)
                     std::memcpy(meta, &loaded, sizeof(loaded));
                   return fits ? kStatusOk : kStatusBufferTooSmall;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_SniffState(const char* path, int32_t* isVkState, char* error, uint64_t errorSize)
{
  if (path == nullptr || isVkState == nullptr)
    return Reject(error, errorSize, "path and isVkState must not be null.");
  // A file that is not a zip is no failure: the status is kStatusOk with 0 in isVkState.
  return Guarded(error, errorSize, kWorkFailed,
                 [&]
                 {
                   *isVkState = VkState::IsZip(path) ? 1 : 0;
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_RenameVkState(const char* path, const char* newTitle, char* error, uint64_t errorSize)
{
  if (path == nullptr || newTitle == nullptr)
    return Reject(error, errorSize, "path and newTitle must not be null.");
  return Guarded(error, errorSize, kContainerFailed,
                 [&]
                 {
                   VkState::Rename(path, newTitle);
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_ConvertStToVkState(const char* stPath, const char* vkPath, HostSaveMeta* meta, char* error, uint64_t errorSize)
{
  if (stPath == nullptr || vkPath == nullptr || meta == nullptr)
    return Reject(error, errorSize, "paths and meta must not be null.");
  return Guarded(error, errorSize, kContainerFailed,
                 [&]
                 {
                   HostSaveMeta copy;
                   std::memcpy(&copy, meta, sizeof(copy));
                   VkState::ConvertLegacy(stPath, vkPath, copy);
                   meta->FileSize = copy.FileSize;
                   meta->RawSize = copy.RawSize;
                   meta->ThumbSize = copy.ThumbSize;
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_ListVkStates(const char* directory, uint8_t* output, uint64_t capacity, uint64_t* required, char* error,
                                              uint64_t errorSize)
{
  if (directory == nullptr || required == nullptr)
    return Reject(error, errorSize, "directory and required must not be null.");
  return Guarded(error, errorSize, kWorkFailed,
                 [&]
                 {
                   const std::vector<VkState::SaveListEntry> entries = VkState::List(directory);
                   // The total must match what the loop below writes. For two entries with paths
                   // of 10 and 12 bytes and thumbnails of 0 and 500, it is the header plus twice
                   // the fixed entry size plus 522.
                   uint64_t size = kSaveListHeaderSize;
                   for (const auto& entry : entries)
                     size += kSaveListEntryFixedSize + entry.Path.size() + entry.Thumbnail.size();
                   *required = size;
                   // required is set before the capacity check, so a call with null output reports
                   // the size to allocate. List runs again on each call, so a folder that changed
                   // in between can still give kStatusBufferTooSmall on the second call.
                   if (output == nullptr || capacity < size)
                     return kStatusBufferTooSmall;
                   uint8_t* cursor = output;
                   // The header is the format tag, then the entry count, each a host-order int32.
                   PutInt32(cursor, kSaveListFormat);
                   PutInt32(cursor, static_cast<int32_t>(entries.size()));
                   for (const auto& entry : entries)
                   {
                     std::memcpy(cursor, &entry.Meta, sizeof(entry.Meta));
                     cursor += sizeof(entry.Meta);
                     // The path goes out as its length followed by its bytes, with no terminating
                     // zero.
                     PutInt32(cursor, static_cast<int32_t>(entry.Path.size()));
                     std::memcpy(cursor, entry.Path.data(), entry.Path.size());
                     cursor += entry.Path.size();
                     PutInt32(cursor, static_cast<int32_t>(entry.Thumbnail.size()));
                     // An entry with no thumbnail writes length 0 and no bytes. The memcpy is
                     // skipped, since data() of an empty vector may be null.
                     if (!entry.Thumbnail.empty())
                       std::memcpy(cursor, entry.Thumbnail.data(), entry.Thumbnail.size());
                     cursor += entry.Thumbnail.size();
                   }
                   return kStatusOk;
                 });
}

HOSTCORE_EXPORT int32_t HostCore_DecompressZstd(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t capacity,
                                                uint64_t* written, char* error, uint64_t errorSize)
{
  // An empty source is refused with the null checks as a bad argument.
  if (source == nullptr || written == nullptr || sourceSize == 0)
    return Reject(error, errorSize, "source and written must not be empty.");
  if (sourceSize > kMaxBlockSize)
    return Reject(error, errorSize, "The compressed frame is too large.");
  return Guarded(error, errorSize, kZstdFailed,
                 [&]
                 {
                   const std::span<const uint8_t> input(source, static_cast<size_t>(sourceSize));
                   // With a buffer, the frame is decoded straight into it, written gets what
                   // Decompress returns, and the size query below is skipped.
                   if (destination != nullptr && capacity != 0)
                   {
                     const uint64_t usable = std::min(capacity, kMaxBlockSize);
                     *written = ZstdCodec::Decompress(input, std::span<uint8_t>(destination, static_cast<size_t>(usable)));
                     return kStatusOk;
                   }
                   // A size outside 1..kMaxBlockSize from GetDecompressedSize is refused before
                   // anything is decoded.
                   const uint64_t size = ZstdCodec::GetDecompressedSize(input);
                   if (size < 1 || size > kMaxBlockSize)
                     FailInvalid("The zstd frame reports an unusable decompressed size (" + std::to_string(size) + ").");
                   // A capacity without a destination is the most the caller will take: the
                   // data is decoded no further than that to measure it.
                   const uint64_t limit = capacity != 0 ? std::min(capacity, kMaxDecodedSize) : kMaxDecodedSize;
                   const std::string tooLarge = "The zstd frame decodes to more than " + std::to_string(limit) + " bytes.";
                   uint64_t recorded = 0;
                   const bool declared = ZstdCodec::RecordedContentSize(input, recorded);
                   // A declared size over the limit fails at once, with nothing decoded.
                   if (declared && recorded > limit)
                     FailInvalid(tooLarge);
                   // The caller allocates what is reported, so the claim is held against what
                   // the data really decodes to before it is passed on; a frame that leaves its
                   // size out gets its true size, not the bound of its blocks.
                   size_t position = 0;
                   // The position starts at 0, so the whole input is read from its first byte.
                   const uint64_t content = ZstdCodec::MeasureContent(ZstdCodec::SpanSource(input, position), limit);
                   if (content > limit)
                     FailInvalid(tooLarge);
                   // A header that says 100 bytes over blocks that give 90 fails here, so the
                   // caller is never told a size the data does not have.
                   if (declared && recorded != content)
                     FailInvalid("The zstd frame declares " + std::to_string(recorded) + " bytes but holds " + std::to_string(content) + ".");
                   // Zero content is refused even when the frame declares no size, keeping the
                   // same floor of one byte checked above.
                   if (content < 1)
                     FailInvalid("The zstd frame reports an unusable decompressed size (0).");
                   *written = content;
                   // The query path ends with kStatusBufferTooSmall and the true size in written,
                   // having given the caller no bytes. The caller is to allocate written bytes and
                   // call again with a destination.
                   return kStatusBufferTooSmall;
                 });
}
