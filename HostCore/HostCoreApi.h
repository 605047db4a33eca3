#pragma once
// The binary interface of libKestrelHostCore.so, version 1 of the host-core ABI.
// Both the library and the program's client include this header, so every record
// that crosses the boundary has exactly one definition; the asserts below pin the
// layouts so that a change to either side cannot silently shift a field.

#include <cstddef>
#include <cstdint>

namespace KestrelHostCore
{
  constexpr int32_t kAbiVersion = 1;

  // The start-up settings record that HostCore_LoadIni fills and HostCore_SaveIni writes.
  struct HostCoreConfig
  {
    uint32_t StructSize;
    uint32_t Version;
    int32_t XResolution;
    int32_t YResolution;
    int32_t MSAA;
    int32_t VSync;
    int32_t VRREnabled;
    int32_t PostCRT;
    int32_t MousePollingHz;
    int32_t MouseFilter;
    int32_t RecenterKey;
    int32_t SteamDeckBackButtons;
    char CrtShaderName[64];
  };

  // The metadata of one save-state container as the caller sees it. StructSize is 0
  // for a raw legacy state, which carries no metadata of its own.
  struct HostSaveMeta
  {
    uint32_t StructSize;
    char game[64];
    char crc[16];
    char title[128];
    char saved[32];
    char version[32];
    uint8_t padding[4];
    int64_t FileSize;
    int64_t RawSize;
    int64_t ThumbSize;
  };

  // Status codes of the exports.
  enum HostStatus : int32_t
  {
    kStatusOk = 0,
    kStatusBadArgument = 1,
    kStatusFailed = 2,
    kStatusInvalid = 3,
    kStatusBufferTooSmall = 4,
    kStatusUnsupported = 5,
    kStatusOther = 6
  };

  constexpr uint32_t kConfigStructSize = 112;
  constexpr uint32_t kConfigVersion = 1;
  constexpr uint32_t kSaveMetaStructSize = 304;

  // SaveListBlob: int32 format (1), int32 count, then per entry the 304-byte
  // HostSaveMeta, int32 path length, the UTF-8 path, int32 thumbnail length and
  // the PNG bytes. Little-endian, no padding.
  constexpr int32_t kSaveListFormat = 1;
  constexpr uint64_t kSaveListHeaderSize = 8;
  constexpr uint64_t kSaveListEntryFixedSize = kSaveMetaStructSize + 8;

  // Sizes, counts and the error capacity are 64-bit byte counts; the library caps
  // every one it uses at this value.
  constexpr uint64_t kMaxBlockSize = 0x7FFFFFFFu;

  static_assert(sizeof(HostCoreConfig) == 112);
  static_assert(offsetof(HostCoreConfig, StructSize) == 0);
  static_assert(offsetof(HostCoreConfig, Version) == 4);
  static_assert(offsetof(HostCoreConfig, XResolution) == 8);
  static_assert(offsetof(HostCoreConfig, YResolution) == 12);
  static_assert(offsetof(HostCoreConfig, MSAA) == 16);
  static_assert(offsetof(HostCoreConfig, VSync) == 20);
  static_assert(offsetof(HostCoreConfig, VRREnabled) == 24);
  static_assert(offsetof(HostCoreConfig, PostCRT) == 28);
  static_assert(offsetof(HostCoreConfig, MousePollingHz) == 32);
  static_assert(offsetof(HostCoreConfig, MouseFilter) == 36);
  static_assert(offsetof(HostCoreConfig, RecenterKey) == 40);
  static_assert(offsetof(HostCoreConfig, SteamDeckBackButtons) == 44);
  static_assert(offsetof(HostCoreConfig, CrtShaderName) == 48);

  static_assert(sizeof(HostSaveMeta) == 304);
  static_assert(offsetof(HostSaveMeta, StructSize) == 0);
  static_assert(offsetof(HostSaveMeta, game) == 4);
  static_assert(offsetof(HostSaveMeta, crc) == 68);
  static_assert(offsetof(HostSaveMeta, title) == 84);
  static_assert(offsetof(HostSaveMeta, saved) == 212);
  static_assert(offsetof(HostSaveMeta, version) == 244);
  static_assert(offsetof(HostSaveMeta, padding) == 276);
  static_assert(offsetof(HostSaveMeta, FileSize) == 280);
  static_assert(offsetof(HostSaveMeta, RawSize) == 288);
  static_assert(offsetof(HostSaveMeta, ThumbSize) == 296);
  static_assert(kSaveListEntryFixedSize == 312);
}

// The eleven exports, in the order in which the program binds them. Every export but
// the first two ends with an error buffer and its capacity and returns a HostStatus.
extern "C"
{
  using HostCore_AbiVersionFn = int32_t (*)();
  using HostCore_VersionFn = const char* (*)();
  using HostCore_LoadIniFn = int32_t (*)(const char* path, KestrelHostCore::HostCoreConfig* output, char* error, uint64_t errorSize);
  // A save takes turns with the settings file's other writers, in this process or
  // another: each holds an flock on the file's folder from reading the file to replacing
  // it. The call waits for that lock for up to 5 s (the library's IniRules::kIniLockLimit,
  // trying again every 20 ms), so it may block the caller that long. When another writer
  // keeps the lock past the wait, nothing is written and the call returns kStatusFailed
  // (2), as every failed save does, with "Another copy of Kestrel is using the settings
  // file '<path>'. The settings were not saved." in error. A folder that cannot be opened
  // or locked at all does not hold the save back.
  using HostCore_SaveIniFn = int32_t (*)(const char* path, const KestrelHostCore::HostCoreConfig* config, char* error, uint64_t errorSize);
  using HostCore_SaveVkStateFn = int32_t (*)(const char* path, KestrelHostCore::HostSaveMeta* meta, const uint8_t* state, uint64_t stateSize,
                                             const uint8_t* thumbnail, uint64_t thumbnailSize, char* error, uint64_t errorSize);
  using HostCore_LoadVkStateFn = int32_t (*)(const char* path, uint8_t* destination, uint64_t capacity, uint64_t* written,
                                             KestrelHostCore::HostSaveMeta* meta, char* error, uint64_t errorSize);
  using HostCore_SniffStateFn = int32_t (*)(const char* path, int32_t* isVkState, char* error, uint64_t errorSize);
  using HostCore_RenameVkStateFn = int32_t (*)(const char* path, const char* newTitle, char* error, uint64_t errorSize);
  using HostCore_ConvertStToVkStateFn = int32_t (*)(const char* stPath, const char* vkPath, KestrelHostCore::HostSaveMeta* meta, char* error,
                                                    uint64_t errorSize);
  using HostCore_ListVkStatesFn = int32_t (*)(const char* directory, uint8_t* output, uint64_t capacity, uint64_t* required, char* error,
                                              uint64_t errorSize);
  using HostCore_DecompressZstdFn = int32_t (*)(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t capacity,
                                                uint64_t* written, char* error, uint64_t errorSize);
}
