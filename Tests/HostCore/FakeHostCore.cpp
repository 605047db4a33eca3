// A stand-in for libKestrelHostCore.so that misbehaves in one chosen way, for the
// tests of the program's client. Built several times with different switches.

#include "HostCore/HostCoreApi.h"

#include <cstring>

#ifndef FAKE_ABI
#define FAKE_ABI 1
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using KestrelHostCore::HostCoreConfig;
using KestrelHostCore::HostSaveMeta;

FAKE_EXPORT int32_t HostCore_AbiVersion() { return FAKE_ABI; }

FAKE_EXPORT const char* HostCore_Version() { return "FakeHostCore 0.0 (test)"; }

FAKE_EXPORT int32_t HostCore_LoadIni(const char*, HostCoreConfig* output, char*, uint64_t)
{
  std::memset(output, 0, sizeof(*output));
  // A record from a library built against another layout.
  output->StructSize = 96;
  return 0;
}

FAKE_EXPORT int32_t HostCore_SaveIni(const char*, const HostCoreConfig*, char*, uint64_t) { return 0; }

FAKE_EXPORT int32_t HostCore_SaveVkState(const char*, HostSaveMeta*, const uint8_t*, uint64_t, const uint8_t*, uint64_t, char* error, uint64_t errorSize)
{
  if (error && errorSize > 0)
    std::strncpy(error, "fake save failure", errorSize - 1);
  return 3;
}

// Fails without a message, so the client falls back to its own text.
FAKE_EXPORT int32_t HostCore_LoadVkState(const char*, uint8_t*, uint64_t, uint64_t*, HostSaveMeta*, char*, uint64_t) { return 3; }

#ifndef FAKE_OMIT_SNIFF
FAKE_EXPORT int32_t HostCore_SniffState(const char*, int32_t* isVkState, char*, uint64_t)
{
  *isVkState = 0;
  return 0;
}
#endif

FAKE_EXPORT int32_t HostCore_RenameVkState(const char*, const char*, char*, uint64_t) { return 3; }

FAKE_EXPORT int32_t HostCore_ConvertStToVkState(const char*, const char*, HostSaveMeta*, char*, uint64_t) { return 0; }

// A list in a format this client does not know.
FAKE_EXPORT int32_t HostCore_ListVkStates(const char*, uint8_t* output, uint64_t capacity, uint64_t* required, char*, uint64_t)
{
  *required = 8;
  if (!output || capacity < 8)
    return 4;
  const int32_t header[2] = {2, 0};
  std::memcpy(output, header, sizeof(header));
  return 0;
}

#ifndef FAKE_OMIT_ZSTD
FAKE_EXPORT int32_t HostCore_DecompressZstd(const uint8_t*, uint64_t, uint8_t*, uint64_t, uint64_t*, char*, uint64_t) { return 6; }
#endif
