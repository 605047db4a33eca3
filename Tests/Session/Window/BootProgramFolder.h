#pragma once
// A folder of its own for a run of the program: Kestrel and the host-core library copied
// beside a Data/ folder whose Games.xml names the board boot program, zipped as "kboot.zip".

#include "Support/Files.h"
#include <gtest/gtest.h>
#include "Support/ZipFixture.h"

#include <filesystem>
#include <string>
#include <vector>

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
  fs::copy_file(fs::path(KESTREL_BIN_DIR) / "Kestrel", root / "Kestrel");
  fs::copy_file(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so", root / "libKestrelHostCore.so");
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
