#pragma once
// A folder of its own for a run of the program: Kestrel and the host-core library copied
// beside a Data/ folder whose Games.xml names the board boot program, zipped as "kboot.zip".

#include "Support/Files.h"
#include <gtest/gtest.h>
#include "Support/ZipFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A copy of the program that no other process holds open for writing. A descriptor without
// close-on-exec is inherited by every shell another thread starts while the copy is being
// written, and as long as such a shell lives the copy cannot be run ("Text file busy"). The
// copy is written under another name and renamed, so that it is never run half written.
inline void CopyProgramFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
  const std::filesystem::path partial = to.string() + ".partial";
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int error = in < 0 ? errno : 0;
  struct stat info{};
  if (error == 0 && ::fstat(in, &info) != 0)
    error = errno;
  const int out = error == 0 ? ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777) : -1;
  if (error == 0 && out < 0)
    error = errno;
  char buffer[1 << 16];
  while (error == 0)
  {
    const ssize_t got = ::read(in, buffer, sizeof(buffer));
    if (got == 0)
      break;
    if (got < 0)
    {
      if (errno != EINTR)
        error = errno;
      continue;
    }
    for (ssize_t at = 0; error == 0 && at < got;)
    {
      const ssize_t put = ::write(out, buffer + at, static_cast<size_t>(got - at));
      if (put >= 0)
        at += put;
      else if (errno != EINTR)
        error = errno;
    }
  }
  if (in >= 0)
    ::close(in);
  if (out >= 0 && ::close(out) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(partial.c_str(), to.c_str()) != 0)
    error = errno;
  if (error != 0)
    throw std::system_error(error, std::generic_category(), "cannot copy " + from.string() + " to " + to.string());
}

// False when the boot program was not built (no PowerPC cross assembler): the test skips.
// `settings` becomes Data/Config/Kestrel.ini; without writeSettings there is none, as on a
// first start.
inline bool PrepareBootProgramFolder(const std::filesystem::path& root, const std::string& settings,
                                     bool writeSettings = true)
{
  namespace fs = std::filesystem;
  const std::string boot = KESTREL_BOOT_BIN;
  if (boot.empty() || !fs::exists(boot))
    return false;
  CopyProgramFile(fs::path(KESTREL_BIN_DIR) / "Kestrel", root / "Kestrel");
  CopyProgramFile(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so", root / "libKestrelHostCore.so");
  const std::string bytes = ReadWholeFile(boot);
  const std::vector<uint8_t> program(bytes.begin(), bytes.end());
  EXPECT_TRUE(WriteZip((root / "kboot.zip").string(), { { "boot.bin", program } }));
  fs::create_directories(root / "Data/Config");
  WriteWholeFile((root / "Data/Config/Games.xml").string(),
                 "<?xml version=\"1.0\"?>\n<games>\n<game name=\"kboot\"><identity><title>Kestrel boot check</title>"
                 "</identity><hardware><stepping>2.1</stepping></hardware><roms>"
                 "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"boot.bin\" offset=\"0\" crc32=\"" +
                   Hex32(Crc32Of(program)) + "\"/></region></roms></game>\n</games>\n");
  if (writeSettings)
    WriteWholeFile((root / "Data/Config/Kestrel.ini").string(), settings);
  return true;
}
