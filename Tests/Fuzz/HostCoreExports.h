/*
 * Declares the host-core library's entry points for fuzz targets to call directly. Each returns an
 * int32_t and takes an error buffer with its size; those that fill a caller's buffer also take its
 * capacity and report a written or required byte count.
 */
#pragma once
// The host-core library's exported entry points, called directly by the fuzz targets
// that link it.
#include "HostCoreApi.h"

#include <cstdint>

// C linkage keeps these names unmangled, so the declarations bind to the library's exported
// symbols.
extern "C"
{
  int32_t HostCore_LoadIni(const char* path, KestrelHostCore::HostCoreConfig* output, char* error, uint64_t errorSize);
  int32_t HostCore_LoadVkState(const char* path, uint8_t* destination, uint64_t capacity, uint64_t* written,
                               KestrelHostCore::HostSaveMeta* meta, char* error, uint64_t errorSize);
  int32_t HostCore_SniffState(const char* path, int32_t* isVkState, char* error, uint64_t errorSize);
  int32_t HostCore_ConvertStToVkState(const char* stPath, const char* vkPath, KestrelHostCore::HostSaveMeta* meta,
                                      char* error, uint64_t errorSize);
  int32_t HostCore_ListVkStates(const char* directory, uint8_t* output, uint64_t capacity, uint64_t* required,
                                char* error, uint64_t errorSize);
  int32_t HostCore_DecompressZstd(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t capacity,
                                  uint64_t* written, char* error, uint64_t errorSize);
}
