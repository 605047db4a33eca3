#pragma once
// A temporary folder with the boot program zipped as a game and a Games.xml for it.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace BootProgram
{
  // Word offsets of the program's results, from 0x00100000.
  enum Result : uint32_t
  {
    Signature = 0x00,
    RAMChecks = 0x04,
    BankRegister = 0x08,
    Bank1Word = 0x0C,
    Bank0Word = 0x10,
    VBlanks = 0x14,
    BridgeID = 0x18,
    Real3DPCIID = 0x1C,
    IRQEnable = 0x20,
    Double0 = 0x24,
    Double1 = 0x28,
    EEPROMWord = 0x2C,
    SCSIISTAT = 0x30,
    SCSIDSTAT = 0x34,
    Copies = 0x38,
    Heartbeat = 0x3C,
    DMAID = 0x40,
    JTAGBits = 0x44
  };
  constexpr uint32_t kResults = 0x00100000;
  constexpr uint32_t kSignature = 0x4B455354;
}

class BootFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string boot = KESTREL_BOOT_BIN;
    if (boot.empty() || !std::filesystem::exists(boot))
      GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    std::string bytes = ReadWholeFile(boot);
    std::vector<uint8_t> program(bytes.begin(), bytes.end());
    // Banks 0 and 1 of the banked CROM start with words of their own.
    std::vector<uint8_t> banked(0x1000000, 0);
    for (int i = 0; i < 4; i++)
    {
      banked[i] = 0xB0;
      banked[0x800000 + i] = 0xB1;
    }
    ASSERT_TRUE(WriteZip(ZipPath(), { { "boot.bin", program }, { "banked.bin", banked } }));
    WriteWholeFile(XmlPath(), GamesXml(Crc32Of(program), Crc32Of(banked)));
  }

  static std::string GamesXml(uint32_t bootCrc, uint32_t bankedCrc)
  {
    return "<?xml version=\"1.0\"?>\n<games>\n"
           "<game name=\"kboot\"><identity><title>Kestrel boot check</title><manufacturer>Kestrel</manufacturer>"
           "<year>2026</year></identity><hardware><stepping>2.1</stepping></hardware><roms>"
           "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"boot.bin\" offset=\"0\" crc32=\"" +
           Hex32(bootCrc) +
           "\"/></region>"
           "<region name=\"banked_crom\" stride=\"4\" chunk_size=\"4\"><file name=\"banked.bin\" offset=\"0\" "
           "crc32=\"" +
           Hex32(bankedCrc) + "\"/></region></roms></game>\n</games>\n";
  }

  std::string XmlPath() const { return m_dir.File("Games.xml"); }
  std::string ZipPath() const { return m_dir.File("kboot.zip"); }

  // Runs kboard in a folder of its own (the dumps land in its working directory); the
  // folder is made inside the test's temporary folder.
  struct Run : CommandResult
  {
    std::filesystem::path folder;
  };
  Run RunKboard(const std::string& name, const std::string& arguments) const
  {
    Run run;
    run.folder = m_dir.Path() / name;
    std::filesystem::create_directories(run.folder);
    static_cast<CommandResult&>(run) = RunCommand("cd '" + run.folder.string() + "' && " + ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kboard") +
                                                  " '" + XmlPath() + "' '" + ZipPath() + "' " + arguments);
    return run;
  }

  // A big-endian word of a guest-order memory dump.
  static uint32_t DumpWord(const std::string& dump, uint32_t address)
  {
    if (address + 4 > dump.size())
      return 0xDEADDEAD;
    return uint32_t(uint8_t(dump[address])) << 24 | uint32_t(uint8_t(dump[address + 1])) << 16 |
           uint32_t(uint8_t(dump[address + 2])) << 8 | uint8_t(dump[address + 3]);
  }

  CTempDir m_dir;
};
