// ROM zips: the archive's directory and members, read against a small fixed Games.xml
// with a parent and a clone, interleaved regions and checksums.
#include "FuzzSupport.h"
#include "Games/GameLoader.h"
#include "Games/ROMSet.h"

#include <memory>

namespace
{
  // The fixed game list: the parent's crom interleaves two files in 2-byte chunks at a stride of 8
  // with byte swapping, its vrom holds one file in 4-byte chunks, and the clone names its own two
  // crom files with other checksums.
  const char kGames[] = R"(<?xml version="1.0"?>
<games>
  <game name="parent">
    <identity><title>Parent</title><manufacturer>Fuzz</manufacturer><year>1998</year></identity>
    <hardware><platform>Vozar 3</platform><stepping>2.1</stepping></hardware>
    <roms>
      <region name="crom" stride="8" chunk_size="2" byte_swap="true">
        <file offset="0" name="a.bin" crc32="0x12345678"/>
        <file offset="2" name="b.bin" crc32="0x9ABCDEF0"/>
      </region>
      <region name="vrom" stride="4" chunk_size="4">
        <file offset="0" name="v.bin" crc32="0x0BADC0DE"/>
      </region>
    </roms>
  </game>
  <game name="clone" parent="parent">
    <identity><title>Clone</title></identity>
    <hardware><platform>Vozar 3</platform><stepping>2.1</stepping></hardware>
    <roms>
      <region name="crom" stride="8" chunk_size="2" byte_swap="true">
        <file offset="0" name="c.bin" crc32="0x11111111"/>
        <file offset="2" name="d.bin" crc32="0x22222222"/>
      </region>
    </roms>
  </game>
</games>
)";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  // Built once per process; the size leaves out the literal's terminating zero, so the scratch
  // Games.xml holds only the text.
  static const std::unique_ptr<GameLoader> loader = [] {
    const std::string xml = Fuzz::WriteScratch("Games.xml", reinterpret_cast<const uint8_t*>(kGames), sizeof(kGames) - 1);
    return std::make_unique<GameLoader>(xml);
  }();
  // Each input replaces the same scratch zip, named after the parent set.
  const std::string path = Fuzz::WriteScratch("parent.zip", data, size);
  Game identified;
  (void)loader->IdentifyGame(identified, path);
  // Load runs on fresh objects whatever identification returned, so the load path is reached even
  // when identifying fails.
  Game game;
  ROMSet roms;
  (void)loader->Load(game, roms, path);
  return 0;
}
