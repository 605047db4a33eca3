// The board's address decoder and game load, driven directly through its bus.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/ROMSet.h"
#include "RecordingRenderers.h"
#include "Support/LogCapture.h"
#include "Vozar3/Vozar3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
  // Fills `size` bytes with `fill`, then overwrites single bytes at the listed offsets. A test can
  // then tell from a read's value which part of a ROM it landed in.
  ROM MakeROM(size_t size, uint8_t fill, const std::vector<std::pair<size_t, uint8_t>>& marks = {})
  {
    ROM rom;
    rom.data = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    memset(rom.data.get(), fill, size);
    for (auto [offset, value] : marks)
      rom.data[offset] = value;
    rom.size = size;
    return rom;
  }

  Game MakeGame(const std::string& stepping)
  {
    Game game;
    game.name = "mapgame";
    game.title = "Map";
    game.stepping = stepping;
    return game;
  }
}

class BoardMapTest : public ::testing::Test
{
protected:
  // Builds a fresh board on each call and adds a 1 MB zero crom when the caller gave none.
  // Renderers are attached after the load and before Reset, so the reset state is seen by both
  // recorders.
  void Boot(const std::string& stepping, ROMSet roms = {})
  {
    m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
    m_config->StoreAt<bool>("MultiThreaded", false);
    // Read from the member, so a test can change m_gpuMultiThreaded before calling Boot.
    m_config->StoreAt<bool>("GPUMultiThreaded", m_gpuMultiThreaded);
    m_board = std::make_unique<CVozar3>(*m_config);
    ASSERT_FALSE(m_board->Init());
    if (roms.rom_by_region.count("crom") == 0)
      roms.rom_by_region["crom"] = MakeROM(0x100000, 0);
    ASSERT_FALSE(m_board->LoadGame(MakeGame(stepping), roms));
    m_board->AttachRenderers(&m_render2D, &m_render3D, nullptr);
    m_board->Reset();
  }

  // The board itself is the bus, so these accesses go through its address decoder as processor
  // accesses would.
  IBus& Bus() { return *m_board; }

  // Off: the renderer is handed the live memories rather than per-frame copies.
  bool m_gpuMultiThreaded = true;
  std::unique_ptr<Util::Config::Node> m_config;
  CRecordingRender2D m_render2D;
  CRecordingRender3D m_render3D;
  std::unique_ptr<CVozar3> m_board;
};

TEST_F(BoardMapTest, RAMAtEveryWidthAndSplitAccesses)
{
  // Guest order is big-endian: the first byte of the word written at 0x1000 reads back as 0x11.
  Boot("2.1");
  Bus().Write32(0x1000, 0x11223344);
  Bus().Write32(0x1004, 0x55667788);
  EXPECT_EQ(0x11u, Bus().Read8(0x1000));
  EXPECT_EQ(0x44u, Bus().Read8(0x1003));
  EXPECT_EQ(0x3344u, Bus().Read16(0x1002));
  EXPECT_EQ(0x2233u, Bus().Read16(0x1001)) << "an odd halfword is two bytes";
  EXPECT_EQ(0x33445566u, Bus().Read32(0x1002)) << "an unaligned word is two halfwords";
  EXPECT_EQ(0x1122334455667788ull, Bus().Read64(0x1000));
  // A halfword at odd 0x1003 straddles two words: 0xA1 lands at 0x1003 and 0xB2 at 0x1004, as the
  // two reads after it show.
  Bus().Write16(0x1003, 0xA1B2);
  EXPECT_EQ(0x112233A1u, Bus().Read32(0x1000));
  EXPECT_EQ(0xB2u, Bus().Read8(0x1004));
  // The host keeps each guest word as a host word.
  uint32_t host;
  // A raw copy of the four bytes equals the guest value only if RAM is stored word by word in host
  // order. The state layout test's 'RAM words as stored' relies on the same layout.
  memcpy(&host, m_board->RAM() + 0x1000, 4);
  EXPECT_EQ(0x112233A1u, host);
}

TEST_F(BoardMapTest, SystemRegistersAndBackupRAM)
{
  Boot("2.1");
  // Only the first byte, 0x12, is kept. The next lane reads 0xFF even though 0x34 was written to
  // it.
  Bus().Write32(0xF0100014, 0x12345678);
  EXPECT_EQ(0x12u, Bus().Read8(0xF0100014)) << "the first byte lane is the interrupt mask";
  EXPECT_EQ(0xFFu, Bus().Read8(0xF0100015));

  // Backup RAM takes 32-bit accesses and 16-bit reads. The halfword at +2 is the low half, 0xF00D,
  // in big-endian order.
  Bus().Write32(0xF00C0010, 0xCAFEF00D);
  EXPECT_EQ(0xCAFEF00Du, Bus().Read32(0xF00C0010));
  EXPECT_EQ(0xF00Du, Bus().Read16(0xF00C0012));
  {
    // The refused 8-bit read is reported as a debug line that names the access width and the
    // address.
    CLogCapture log;
    EXPECT_EQ(0xFFu, Bus().Read8(0xF00C0010)) << "backup RAM has no 8-bit reads";
    ASSERT_FALSE(log->debugs.empty());
    EXPECT_NE(std::string::npos, log->debugs.back().find("read8 : F00C0010"));
  }
  // 0xF0080004 is the sound control byte that the state test saves; after reset it reads 0x83.
  EXPECT_EQ(0x83u, Bus().Read8(0xF0080004));
  EXPECT_EQ(0u, Bus().Read8(0xF0080008));
}

TEST_F(BoardMapTest, CROMBanksAndFixedCROM)
{
  ROMSet roms;
  // A 4 MB fixed part fills the top half; the banked region fills the rest and mirrors.
  roms.rom_by_region["crom"] = MakeROM(0x400000, 0x00, { { 0, 0xC0 } });
  roms.rom_by_region["banked_crom"] =
    MakeROM(0x1000000, 0x00, { { 0, 0xB0 }, { 0x800000, 0xB1 }, { 0x3FFFFC, 0xEE } });
  Boot("2.1", roms);
  EXPECT_EQ(0xC0000000u, Bus().Read32(0xFFC00000)) << "4 MB crom lands at the top of the fixed CROM";
  EXPECT_EQ(0xB0000000u, Bus().Read32(0xFF800000)) << "the banked region fills the fixed CROM below it";
  EXPECT_EQ(0xB0000000u, Bus().Read32(0xFF000000)) << "bank 0 after reset";
  // The bank register reads back the value written to it.
  Bus().Write8(0xF0100008, 0xFE);
  EXPECT_EQ(0xFEu, Bus().Read8(0xF0100008));
  // Bank 1's window starts at the banked region's byte 0x800000, where the 0xB1 mark sits.
  EXPECT_EQ(0xB1000000u, Bus().Read32(0xFF000000)) << "0xFE selects bank 1";
  Bus().Write8(0xF0100008, 0xFD);
  EXPECT_EQ(0x00000000u, Bus().Read32(0xFF000000));
  Bus().Write8(0xF0100008, 0xF7);
  EXPECT_EQ(0xB0000000u, Bus().Read32(0xFF000000)) << "a 16 MB banked region is present twice";
  {
    // The capture keeps any line about the dropped write out of the test's output.
    CLogCapture log;
    Bus().Write32(0xFF800000, 0x12345678);
    EXPECT_EQ(0xB0000000u, Bus().Read32(0xFF800000)) << "CROM writes are dropped";
  }
}

// No renderers are attached and MultiThreaded is left at its default, because the load is refused
// before either matters. 0x800004 bytes is four bytes over the 8 MB fixed CROM. LoadGame returns
// true for failure and logs one error.
TEST_F(BoardMapTest, OversizedCROMIsRefused)
{
  m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
  m_board = std::make_unique<CVozar3>(*m_config);
  ASSERT_FALSE(m_board->Init());
  ROMSet roms;
  roms.rom_by_region["crom"] = MakeROM(0x800004, 0);
  CLogCapture log;
  EXPECT_TRUE(m_board->LoadGame(MakeGame("2.1"), roms));
  ASSERT_EQ(1u, log->errors.size());
  EXPECT_NE(std::string::npos, log->errors[0].find("more than the board's 8 MB fixed CROM"));
}

TEST_F(BoardMapTest, UnknownSteppingIsRefused)
{
  m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
  // Near misses are refused: '2.10', a string with a trailing space, another major number and the
  // empty string. The message quotes the string unchanged between parentheses.
  for (const char* stepping : { "2.10", "1.0 ", "3.0", "" })
  {
    // Each stepping gets a fresh board, but all of them share the one config node, which outlives
    // them.
    m_board = std::make_unique<CVozar3>(*m_config);
    ASSERT_FALSE(m_board->Init());
    ROMSet roms;
    roms.rom_by_region["crom"] = MakeROM(0x1000, 0);
    CLogCapture log;
    EXPECT_TRUE(m_board->LoadGame(MakeGame(stepping), roms)) << stepping;
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_EQ(std::string("Cannot configure Vozar 3 because game uses unrecognized stepping (") + stepping + ").",
              log->errors[0]);
  }
}

// The first read at 0xF01A001C is the one-shot read. The second shows that, with no encryption
// key, later reads give the same 0xFFFF0000.
TEST_F(BoardMapTest, SecurityDeviceOneShotRead)
{
  Boot("2.1");
  Bus().Write32(0xF01A0010, 0);
  EXPECT_EQ(0xFFFF0000u, Bus().Read32(0xF01A001C));
  EXPECT_EQ(0xFFFF0000u, Bus().Read32(0xF01A001C)) << "a key-less device answers 0xFFFF";
  EXPECT_EQ(0u, Bus().Read32(0xF01A0000));
}

// MakeGame sets no net board. A 32-bit write at 0xC0000000 is still dropped silently, while 16-bit
// accesses at 0xC0000100 read back what was written.
TEST_F(BoardMapTest, NetRangeWithoutANetBoard)
{
  Boot("2.1");
  CLogCapture log;
  Bus().Write32(0xC0000000, 0x12345678);
  EXPECT_TRUE(log->debugs.empty()) << "dropped without a log line";
  Bus().Write16(0xC0000100, 0xBEEF);
  EXPECT_EQ(0xBEEFu, Bus().Read16(0xC0000100)) << "16-bit accesses still reach the net board";
}

TEST_F(BoardMapTest, BoardAnswersAsPCIDevice16)
{
  Boot("2.1");
  IPCIDevice& pci = *m_board;
  // Register 0 read at 32 bits gives the ID word. A 16-bit width or register 4 gives 0.
  EXPECT_EQ(0x182711DBu, pci.ReadPCIConfig(16, 0, 32, 0));
  EXPECT_EQ(0u, pci.ReadPCIConfig(16, 0, 16, 0));
  EXPECT_EQ(0u, pci.ReadPCIConfig(16, 4, 32, 0));
}

// RunFrame both simulates and renders, uploading the layers once. RenderFrameInterpolated presents
// again at a blend fraction but uploads only when a new simulated frame exists. So one
// RunSimulationFrame followed by two presentations adds exactly one upload.
TEST_F(BoardMapTest, RenderSequenceUploadsLayersOncePerSimulatedFrame)
{
  Boot("2.1");
  m_board->RunFrame();
  int uploads = m_render2D.uploads;
  EXPECT_EQ(1, uploads);
  m_board->RenderFrameInterpolated(0.5, false);
  EXPECT_EQ(uploads, m_render2D.uploads) << "no new simulated frame, no upload";
  // Each presentation opens and closes a 2D frame, so the two counts stay paired.
  EXPECT_EQ(m_render2D.beginFrames, m_render2D.endFrames);
  m_board->RunSimulationFrame();
  m_board->RenderFrameInterpolated(0.25, true);
  m_board->RenderFrameInterpolated(0.75, false);
  EXPECT_EQ(uploads + 1, m_render2D.uploads) << "two presentations of one simulated frame upload once";
}

// The Real3D sits on the little-endian PCI side: the word it reads is the guest's four
// bytes taken in address order from the low end, which is the CPU's 32-bit value
// byte-reversed. The renderer is handed exactly those words.
TEST_F(BoardMapTest, Real3DMemoriesHoldTheWordsTheRendererReads)
{
  // Set before Boot, which copies it into the config. The cases below read the renderer's memory
  // straight after a bus write.
  m_gpuMultiThreaded = false;
  Boot("2.1");
  struct Case
  {
    const char* name;
    uint32_t address;
    // Points at the recording renderer's field, so each case reads whatever memory the board
    // handed to the renderer.
    const uint32_t* const* memory;
    uint32_t wordIndex;
  };
  // Word index is the offset from the memory's base divided by 4. 0x8C000010 is word 4 of the low
  // culling RAM, 0x8E000100 is word 0x40 of the high one, and 0x98000008 is word 2 of polygon RAM.
  const Case cases[] = {
    { "culling RAM low", 0x8C000010, &m_render3D.cullingLow, 4 },
    { "culling RAM high", 0x8E000100, &m_render3D.cullingHigh, 0x40 },
    { "polygon RAM", 0x98000008, &m_render3D.polygon, 2 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, *c.memory);
    Bus().Write32(c.address, 0x11223344);
    EXPECT_EQ(0x44332211u, (*c.memory)[c.wordIndex]);
    uint8_t bytes[4];
    // On a little-endian host the bytes of 0x44332211 lie in memory as 0x11, 0x22, 0x33, 0x44, the
    // guest's address order.
    std::memcpy(bytes, &(*c.memory)[c.wordIndex], 4);
    EXPECT_EQ(0x11, bytes[0]) << "the stored bytes follow the CPU's address order";
    EXPECT_EQ(0x44, bytes[3]);
  }
}
