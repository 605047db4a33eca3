/*
 * Opens the built library once with dlopen, the way the program does, and resolves each of its
 * eleven exports into a Library record of function pointers. Lib() builds that record on first use
 * and hands out the same one afterwards; HostCoreTestBase checks in SetUp that the handle and
 * every pointer are set, so a test body only runs against a complete library and reaches it
 * through L(). The fixture also owns the 512-byte m_error buffer the tests pass as the error
 * argument. PatternBytes, NoiseBytes and MakeMeta build reproducible inputs, and Quote makes the
 * library path safe in a shell command.
 */
#pragma once
// The real libKestrelHostCore.so, opened with dlopen the way the program opens it,
// and small helpers shared by the host-core tests.

#include "HostCore/HostCoreApi.h"
#include "Support/Command.h"
#include "Support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

namespace HostCoreTest
{
  using KestrelHostCore::HostCoreConfig;
  using KestrelHostCore::HostSaveMeta;

  // Handle stays null when dlopen failed, and a pointer stays null when its symbol was not found;
  // Lib records both instead of failing, and SetUp turns them into test failures.
  struct Library
  {
    void* Handle = nullptr;
    HostCore_AbiVersionFn AbiVersion = nullptr;
    HostCore_VersionFn Version = nullptr;
    HostCore_LoadIniFn LoadIni = nullptr;
    HostCore_SaveIniFn SaveIni = nullptr;
    HostCore_SaveVkStateFn SaveVkState = nullptr;
    HostCore_LoadVkStateFn LoadVkState = nullptr;
    HostCore_SniffStateFn SniffState = nullptr;
    HostCore_RenameVkStateFn RenameVkState = nullptr;
    HostCore_ConvertStToVkStateFn ConvertStToVkState = nullptr;
    HostCore_ListVkStatesFn ListVkStates = nullptr;
    HostCore_DecompressZstdFn DecompressZstd = nullptr;
  };

  // KESTREL_BIN_DIR is joined with the file name, so the tests load the copy in the build folder,
  // not one found through the loader's search path.
  inline std::string LibraryPath() { return std::string(KESTREL_BIN_DIR) + "/libKestrelHostCore.so"; }

  template <typename T>
  void Bind(void* handle, T& slot, const char* name)
  {
    // dlsym gives a void* (null for a missing name), cast to the export's function-pointer type T.
    slot = reinterpret_cast<T>(dlsym(handle, name));
  }

  inline const Library& Lib()
  {
    // A function-local static: the lambda runs once, on the first call, and every later call,
    // including after a failed dlopen, returns that same record; the handle is never closed.
    static const Library library = []
    {
      Library bound;
      // RTLD_NOW resolves every symbol the library needs while it loads, so a missing dependency
      // fails here rather than at a first call; RTLD_LOCAL keeps its symbols out of the global
      // namespace.
      bound.Handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
      // Without a handle nothing is bound: every pointer stays null.
      if (!bound.Handle)
        return bound;
      Bind(bound.Handle, bound.AbiVersion, "HostCore_AbiVersion");
      Bind(bound.Handle, bound.Version, "HostCore_Version");
      Bind(bound.Handle, bound.LoadIni, "HostCore_LoadIni");
      Bind(bound.Handle, bound.SaveIni, "HostCore_SaveIni");
      Bind(bound.Handle, bound.SaveVkState, "HostCore_SaveVkState");
      Bind(bound.Handle, bound.LoadVkState, "HostCore_LoadVkState");
      Bind(bound.Handle, bound.SniffState, "HostCore_SniffState");
      Bind(bound.Handle, bound.RenameVkState, "HostCore_RenameVkState");
      Bind(bound.Handle, bound.ConvertStToVkState, "HostCore_ConvertStToVkState");
      Bind(bound.Handle, bound.ListVkStates, "HostCore_ListVkStates");
      Bind(bound.Handle, bound.DecompressZstd, "HostCore_DecompressZstd");
      return bound;
    }();
    return library;
  }

  // Every test starts by making sure the library is there and complete.
  class HostCoreTestBase : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      const Library& lib = Lib();
      // ASSERT in SetUp ends the test before its body runs; the message carries dlerror's reason.
      ASSERT_NE(lib.Handle, nullptr) << "cannot dlopen " << LibraryPath() << ": " << dlerror();
      // One null pointer is enough to stop the test, so bodies may call any export without
      // checking it.
      ASSERT_TRUE(lib.AbiVersion && lib.Version && lib.LoadIni && lib.SaveIni && lib.SaveVkState && lib.LoadVkState && lib.SniffState &&
                  lib.RenameVkState && lib.ConvertStToVkState && lib.ListVkStates && lib.DecompressZstd);
    }
    const Library& L() const { return Lib(); }
    // The error buffer every test passes; Error() reads it only up to its first NUL, so a test
    // clears it first or relies on the library to terminate what it writes.
    char m_error[512] = {};
    std::string Error() const { return std::string(m_error); }
  };

  inline std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 1)
  {
    // Partly compressible, like a real state: runs of zeros among noise.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
      bytes[i] = (i / 4096) % 3 == 0 ? 0 : static_cast<uint8_t>(random());
    return bytes;
  }

  // Every byte random, so the result hardly compresses; the default seed differs from
  // PatternBytes'.
  inline std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed = 7)
  {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
      b = static_cast<uint8_t>(random());
    return bytes;
  }

  inline HostSaveMeta MakeMeta(const std::string& game, const std::string& title, const std::string& saved,
                               const std::string& crc = "0123ABCD", const std::string& version = "0.9.9.8")
  {
    HostSaveMeta meta;
    // Zeroing first makes every unused byte and every terminator zero.
    std::memset(&meta, 0, sizeof(meta));
    // Each strncpy copies at most size - 1 bytes, so the last byte of each field stays the zero
    // set above and an over-long value is cut rather than left unterminated.
    meta.StructSize = KestrelHostCore::kSaveMetaStructSize;
    std::strncpy(meta.game, game.c_str(), sizeof(meta.game) - 1);
    std::strncpy(meta.crc, crc.c_str(), sizeof(meta.crc) - 1);
    std::strncpy(meta.title, title.c_str(), sizeof(meta.title) - 1);
    std::strncpy(meta.saved, saved.c_str(), sizeof(meta.saved) - 1);
    std::strncpy(meta.version, version.c_str(), sizeof(meta.version) - 1);
    return meta;
  }

  // The path as one word of a shell command: the library lies in the build's folder, whose
  // path may hold an apostrophe.
  inline std::string Quote(const std::string& path) { return ShellQuoted(path); }
}
