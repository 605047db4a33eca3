#pragma once
// Shared pieces of the fuzz targets: a scratch file per process for readers that take a
// path, and a logger that keeps nothing, so that the messages of bad input cost little.

#include "Core/Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Fuzz
{
  class CSilentLogger : public CLogger
  {
  public:
    void WriteDebug(const char*, va_list) override {}
    void WriteInfo(const char*, va_list) override {}
    void WriteError(const char*, va_list) override {}
  };

  // Installs the silent logger once; with KESTREL_FUZZ_VERBOSE set, errors go to the
  // console instead, for looking into one input.
  inline void QuietLogs()
  {
    static const bool installed = [] {
      if (std::getenv("KESTREL_FUZZ_VERBOSE"))
        InstallLogger(std::make_shared<CConsoleErrorLogger>());
      else
        InstallLogger(std::make_shared<CSilentLogger>());
      return true;
    }();
    (void)installed;
  }

  // A folder of this process's own under the system's temporary folder, removed when the
  // process ends normally (a run that crashed keeps it, with the files of its last input).
  inline const std::filesystem::path& ScratchFolder()
  {
    static const std::filesystem::path folder = [] {
      std::filesystem::path p = std::filesystem::temp_directory_path() / ("kestrel-fuzz-" + std::to_string(getpid()));
      std::filesystem::create_directories(p);
      // Kept apart from the folder's own static, which is gone before this runs.
      static const std::filesystem::path* const removed = new std::filesystem::path(p);
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*removed, ignored);
      });
      return p;
    }();
    return folder;
  }

  // Writes the input to a scratch file of the given name and returns its path.
  inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size)
  {
    const std::string path = (ScratchFolder() / name).string();
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
      if (size)
        std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    return path;
  }

  // A whole file's bytes; empty when it cannot be read.
  inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
  {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
      uint8_t chunk[65536];
      size_t got;
      while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
      std::fclose(f);
    }
    return bytes;
  }
}
