/*
 * Drives CReal3D directly through the fixture's word bus, interrupt controller and recording
 * renderer, and checks what it stores, logs and forwards. While the ping-pong flag is out of step,
 * writes to polygon RAM and high culling RAM are only logged in low culling RAM and are replayed
 * by BeginVBlank, and Flush waits in the same way. DMA uses register 0x00 as source, 0x04 as
 * destination and 0x08 as the word count that starts the copy, and raises interrupt 0x100 as given
 * to Init. Later groups cover steppings, renderer attachment, multi-threaded snapshots and save
 * states, including patched corrupt files.
 */
#include "Real3DFixture.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace
{
  // Gives a float's bit pattern by copying its bytes, which is how the device's float registers
  // read.
  uint32_t FloatBits(float value)
  {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
}

TEST_F(Real3DTest, StatusRegisterFollowsThePingPong)
{
  // 0xFDFFFFFF is all ones with bit 25 clear; bit 25 is set while the ping-pong flag is flipped.
  EXPECT_EQ(0xFDFFFFFFu, real3D.ReadRegister(0));
  real3D.FlipPingPong();
  EXPECT_EQ(0xFFFFFFFFu, real3D.ReadRegister(0));
  real3D.FlipPingPong();
  EXPECT_EQ(0xFDFFFFFFu, real3D.ReadRegister(0));
  // Registers from 20 upwards read the renderer's line-of-sight answers one word apiece, so 24
  // gives entry 1 (1.0) and 32 gives entry 3 (0.25) of the fixture's list.
  EXPECT_EQ(FloatBits(1.0f), real3D.ReadRegister(24));
  EXPECT_EQ(FloatBits(0.25f), real3D.ReadRegister(32));
  EXPECT_EQ(0xFFFFFFFFu, real3D.ReadRegister(4));
}

TEST_F(Real3DTest, WritesDuringTheHandOverWaitForTheVerticalBlank)
{
  real3D.FlipPingPong();
  real3D.WriteHighCullingRAM(0x10, 0xA);
  real3D.WriteHighCullingRAM(0x14, 0xB);
  real3D.WriteHighCullingRAM(0x18, 0xC);
  real3D.WriteHighCullingRAM(0x10, 0xD);
  EXPECT_EQ(0u, real3D.CullingRAMHigh()[4]);
  // One record for the ascending run, a new one for the repeated index.
  const uint32_t* log = real3D.CullingRAMLow();
  // Each record holds the first index, then the last index, then the data. Writes to 0x10, 0x14
  // and 0x18 are indices 4 to 6, and going back to index 4 starts a second record.
  const uint32_t expected[] = { 4, 6, 0xA, 0xB, 0xC, 4, 4, 0xD };
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(expected[i], log[i]) << "log word " << i;

  real3D.BeginVBlank();
  EXPECT_EQ(0xDu, real3D.CullingRAMHigh()[4]);
  EXPECT_EQ(0xBu, real3D.CullingRAMHigh()[5]);
  EXPECT_EQ(0xCu, real3D.CullingRAMHigh()[6]);
  // In step again: stored at once.
  real3D.WriteHighCullingRAM(0x20, 0x77);
  EXPECT_EQ(0x77u, real3D.CullingRAMHigh()[8]);
}

TEST_F(Real3DTest, PolygonLogStartsAtLogRegisterZero)
{
  // Log register 0 holds the word in low culling RAM where the polygon log begins; the high
  // culling log in the previous test begins at word 0.
  real3D.WriteLogRegister(0x9C000000, 0x100);
  real3D.WriteLogRegister(0x9C000004, 0x999); // registers 1-3 are kept but unused
  real3D.FlipPingPong();
  real3D.WritePolygonRAM(0x400, 0x12345678);
  EXPECT_EQ(0u, real3D.PolygonRAM()[0x100]);
  // The record at 0x100 begins with polygon index 0x100 (byte 0x400 / 4), and its data follows the
  // two index words, at 0x102.
  EXPECT_EQ(0x100u, real3D.CullingRAMLow()[0x100]);
  EXPECT_EQ(0x12345678u, real3D.CullingRAMLow()[0x102]);
  real3D.BeginVBlank();
  EXPECT_EQ(0x12345678u, real3D.PolygonRAM()[0x100]);
}

TEST_F(Real3DTest, LogsNeverWriteOutsideTheirMemories)
{
  // The polygon log would start at the last word of culling RAM low: the write is dropped.
  real3D.WriteLogRegister(0x9C000000, 0xFFFFF);
  real3D.FlipPingPong();
  real3D.WritePolygonRAM(0, 0x11);
  real3D.BeginVBlank();
  EXPECT_EQ(0u, real3D.PolygonRAM()[0]);

  // A record the guest rewrote to claim a huge run and a target past the memory.
  real3D.WriteLogRegister(0x9C000000, 0x1000);
  real3D.FlipPingPong();
  real3D.WritePolygonRAM(0x40, 0x22);
  real3D.WriteHighCullingRAM(0x40, 0x33);
  real3D.WriteLowCullingRAM(4 * 0x1000, 0xFFFFFF00);     // first
  real3D.WriteLowCullingRAM(4 * 0x1001, 0xFFFFFFFF);     // last
  real3D.WriteLowCullingRAM(4 * 1, 0x7FFFFFFF);          // culling-high record: last
  real3D.BeginVBlank();
  // The high-culling record still replays its first data word even though its last index is
  // 0x7FFFFFFF. The polygon record's first index lies past polygon RAM, so it stores nothing.
  EXPECT_EQ(0x33u, real3D.CullingRAMHigh()[0x10]);
  EXPECT_EQ(0u, real3D.PolygonRAM()[0x10]);
}

TEST_F(Real3DTest, FlushAndFrameSignalLatchBlockCulling)
{
  // JTAG word 0 bit 2 turns block culling on. Flush only latches it, and the renderer is told at
  // the next tile-generator register write.
  real3D.WriteJTAGData(0, 0x4);
  real3D.Flush();
  EXPECT_TRUE(render.blockCulling.empty());
  real3D.NotifyTileGenRegisterWrite(0);
  ASSERT_EQ(1u, render.blockCulling.size());
  EXPECT_TRUE(render.blockCulling[0]);

  // Out of step: the flush waits for the vertical blank.
  real3D.FlipPingPong();
  real3D.WriteJTAGData(0, 0x0);
  real3D.Flush();
  real3D.NotifyTileGenRegisterWrite(0);
  EXPECT_EQ(1u, render.blockCulling.size());
  real3D.BeginVBlank();
  ASSERT_EQ(2u, render.blockCulling.size());
  EXPECT_FALSE(render.blockCulling[1]);
}

TEST_F(Real3DTest, JTAGWordThreeSetsTheInvertedNodeFlag)
{
  // JTAG word 3 with bit 18 set gives a node flag of false, and with it clear gives true. The
  // write to index -1 changes no flag, and word 3 keeps the last value written.
  real3D.WriteJTAGData(3, 1u << 18);
  real3D.WriteJTAGData(3, 0);
  real3D.WriteJTAGData(-1, 0xFFFFFFFF);
  EXPECT_EQ((std::vector<bool>{ false, true }), render.nodeFlags);
  EXPECT_EQ(0u, real3D.JTAGData(3));
}

TEST_F(Real3DTest, DMACopiesThroughTheBusAndRaisesItsInterrupt)
{
  bus.memory[4] = 0x11223344;
  bus.memory[5] = 0x55667788;
  // Bit 0 of register 0x0E asks for the interrupt and bit 7 byte-reverses each word; writing the
  // count at 0x08 starts the copy.
  real3D.WriteDMARegister8(0x0E, 0x81); // interrupt, byte-reversed
  real3D.WriteDMARegister32(0x00, 0x10);
  real3D.WriteDMARegister32(0x04, 0x8C000100);
  real3D.WriteDMARegister32(0x08, 2);
  ASSERT_EQ(2u, bus.writes.size());
  EXPECT_EQ(0x8C000100u, bus.writes[0].address);
  // Source 0x10 is bus word 4, and 0x11223344 reversed byte by byte is 0x44332211.
  EXPECT_EQ(0x44332211u, bus.writes[0].data);
  EXPECT_EQ(0x8C000104u, bus.writes[1].address);
  EXPECT_EQ(0x88776655u, bus.writes[1].data);
  EXPECT_EQ(0x81, real3D.ReadDMARegister8(0x0E));
  EXPECT_EQ(1, real3D.ReadDMARegister8(0x0C));
  EXPECT_EQ(0x100u, irq.Pending());

  // Only a write to 0x0D with bit 0 set acknowledges, clearing status 0x0C and the pending
  // interrupt; writing 0 leaves both as they were.
  real3D.WriteDMARegister8(0x0D, 0x00);
  EXPECT_EQ(0x100u, irq.Pending());
  real3D.WriteDMARegister8(0x0D, 0x01);
  EXPECT_EQ(0, real3D.ReadDMARegister8(0x0C));
  EXPECT_EQ(0u, irq.Pending());
}

TEST_F(Real3DTest, EmptyDMAStillRaisesTheInterrupt)
{
  real3D.WriteDMARegister8(0x0E, 0x01);
  real3D.WriteDMARegister32(0x08, 0);
  EXPECT_TRUE(bus.writes.empty());
  EXPECT_EQ(0x100u, irq.Pending());
}

TEST_F(Real3DTest, DMAWritingItsLengthRegisterStartsNoNestedCopy)
{
  int nested = 0;
  // The callback rewrites the length register from inside each bus write, capped at 1000 times.
  // Only the four words of the first copy reach the bus.
  bus.onWrite = [&](uint32_t, uint32_t) {
    if (nested++ < 1000)
      real3D.WriteDMARegister32(0x08, 3);
  };
  real3D.WriteDMARegister32(0x00, 0);
  real3D.WriteDMARegister32(0x04, 0xC2000008);
  real3D.WriteDMARegister32(0x08, 4);
  EXPECT_EQ(4u, bus.writes.size());
}

TEST_F(Real3DTest, DMALengthIsBoundedByTheMemoryRange)
{
  // The query gives the bytes left in a range from an address, and 0 elsewhere. Source 0 has 0x40
  // bytes (16 words) left and destination 0x8C000000 has 0x400000, so a copy of 0xFFFFFFFF words
  // stops after 16 reads and 16 writes.
  real3D.SetDMARangeQuery([](uint32_t address) -> uint64_t {
    if (address < 0x40)
      return 0x40 - address;
    if ((address >> 24) == 0x8C)
      return 0x400000 - (address & 0x3FFFFF);
    return 0;
  });
  real3D.WriteDMARegister32(0x00, 0);
  real3D.WriteDMARegister32(0x04, 0x8C000000);
  real3D.WriteDMARegister32(0x08, 0xFFFFFFFF);
  EXPECT_EQ(16u, bus.writes.size());
  EXPECT_EQ(16u, bus.reads);
}

TEST_F(Real3DTest, DMAWithoutARangeAnswerStaysInItsWindow)
{
  // With no query set, source 0x00FFFFF0 lies 16 bytes below 0x01000000, and the copy stops there
  // after 4 words.
  real3D.WriteDMARegister32(0x00, 0x00FFFFF0);
  real3D.WriteDMARegister32(0x04, 0x8C000000);
  real3D.WriteDMARegister32(0x08, 0xFFFFFFFF);
  EXPECT_EQ(4u, bus.writes.size());
}

TEST_F(Real3DTest, DMACommandsFillTheDataRegister)
{
  real3D.SetStepping(0x21);
  real3D.WriteDMARegister32(0x10, 0x20000000);
  EXPECT_EQ(0x16C311DBu, real3D.ReadDMARegister32(0x14));
  // A command with bit 31 set reads the status register whose offset is in the low bits. 20 gives
  // line-of-sight entry 0 (0.5), 0 gives register 0 while in step (0xFDFFFFFF), and 8 gives all
  // ones.
  real3D.WriteDMARegister32(0x10, 0x80000000 | 20);
  EXPECT_EQ(FloatBits(0.5f), real3D.ReadDMARegister32(0x14));
  real3D.WriteDMARegister32(0x10, 0x80000000);
  EXPECT_EQ(0xFDFFFFFFu, real3D.ReadDMARegister32(0x14));
  real3D.WriteDMARegister32(0x10, 0x80000000 | 8);
  EXPECT_EQ(0xFFFFFFFFu, real3D.ReadDMARegister32(0x14));
  // Command 0, or any write to the data register itself, leaves all ones there, and neither one
  // touches source register 0x00.
  real3D.WriteDMARegister32(0x10, 0);
  EXPECT_EQ(0xFFFFFFFFu, real3D.ReadDMARegister32(0x14));
  real3D.WriteDMARegister32(0x10, 0x20000000);
  real3D.WriteDMARegister32(0x14, 0);
  EXPECT_EQ(0xFFFFFFFFu, real3D.ReadDMARegister32(0x14));
  EXPECT_EQ(0u, real3D.ReadDMARegister32(0x00));
}

struct SteppingCase
{
  uint32_t requested;
  uint32_t stored;
  uint32_t pciRead;
};

class Real3DSteppingTest : public Real3DTest, public ::testing::WithParamInterface<SteppingCase>
{
};

TEST_P(Real3DSteppingTest, PCIIdentityFollowsTheStepping)
{
  const SteppingCase& c = GetParam();
  real3D.SetStepping(c.requested);
  EXPECT_EQ(c.stored, real3D.Stepping());
  EXPECT_EQ(c.stored, render.steps.back());
  EXPECT_EQ(c.pciRead, real3D.ReadPCIConfig(0, 0, 32, 0));
  // 16-bit reads split the word: offset 0 gives the high half and offset 2 the low half. 8-bit
  // reads and register 4 give 0.
  EXPECT_EQ(c.pciRead >> 16, real3D.ReadPCIConfig(0, 0, 16, 0));
  EXPECT_EQ(c.pciRead & 0xFFFF, real3D.ReadPCIConfig(0, 0, 16, 2));
  EXPECT_EQ(0u, real3D.ReadPCIConfig(0, 0, 8, 0));
  EXPECT_EQ(0u, real3D.ReadPCIConfig(0, 4, 32, 0));
}

INSTANTIATE_TEST_SUITE_P(Steps, Real3DSteppingTest,
                         ::testing::Values(SteppingCase{ 0x10, 0x10, 0xDB11C316 }, SteppingCase{ 0x15, 0x15, 0xDB11C316 },
                                           SteppingCase{ 0x20, 0x20, 0xDB118617 }, SteppingCase{ 0x21, 0x21, 0xDB118617 },
                                           SteppingCase{ 0x30, 0x10, 0xDB118617 }, SteppingCase{ 0x12, 0x10, 0xDB11C316 }));

TEST_F(Real3DTest, UnknownSteppingIsLogged)
{
  CLogCapture log;
  real3D.SetStepping(0x30);
  // The unknown stepping is printed as major.minor from its two hex digits, and then the fallback
  // to step 1.0 is logged.
  EXPECT_TRUE(log->HasDebug("Real3D: Unrecognized stepping: 3.0\n"));
  EXPECT_TRUE(log->HasDebug("Real3D set to Step 1.0\n"));
}

TEST_F(Real3DTest, AttachGivesTheLiveMemoriesAndTheStepping)
{
  // Single-threaded, the renderer gets the device's own memories rather than copies, along with
  // the step 0x10 that the device starts at.
  EXPECT_EQ(real3D.CullingRAMLow(), render.cullingLow);
  EXPECT_EQ(real3D.CullingRAMHigh(), render.cullingHigh);
  EXPECT_EQ(real3D.PolygonRAM(), render.polygon);
  EXPECT_EQ(vrom.data(), render.vromWords);
  EXPECT_EQ(real3D.TextureRAM(), render.texture);
  EXPECT_EQ((std::vector<uint32_t>{ 0x10 }), render.steps);
}

TEST_F(Real3DTest, RenderCallsAreForwarded)
{
  // Each call reaches the renderer as one matching call, in the same order and with its arguments.
  real3D.UpdateReadback();
  real3D.RenderFrame(0.5, true);
  real3D.PublishFrame();
  real3D.PrepareFrame();
  real3D.ResetRendererState();
  EXPECT_EQ((std::vector<std::string_view>{ "CollectLineOfSight", "RenderFrame", "PublishImage", "PrepareFrame", "ResetState" }),
            render.calls);
  EXPECT_EQ(0.5, render.lastAlpha);
  EXPECT_TRUE(render.lastNewFrame);
}

TEST(Real3DConfigTest, SettingsComeFromTheConfigurationNode)
{
  Util::Config::Node root("Global");
  EXPECT_FALSE(CReal3D(root).GPUMultiThreaded());
  root.StoreAt<bool>("GPUMultiThreaded", true);
  EXPECT_TRUE(CReal3D(root).GPUMultiThreaded());
}

class Real3DMultiThreadedTest : public Real3DTest
{
protected:
  // The first settings field turns GPU multithreading on.
  Real3DMultiThreadedTest() : Real3DTest(CReal3D::Settings{ true, false, {} }) {}
};

TEST_F(Real3DMultiThreadedTest, RendererSeesSnapshotsBroughtUpToDateOncePerFrame)
{
  // With multithreading the renderer gets snapshot copies, so a write reaches it only when
  // SyncSnapshots copies the dirty parts.
  EXPECT_NE(real3D.CullingRAMLow(), render.cullingLow);
  EXPECT_EQ(real3D.RenderCullingRAMLow(), render.cullingLow);
  real3D.WriteLowCullingRAM(0x3000 + 8, 0xABCD);
  real3D.WriteHighCullingRAM(0xFFFFC, 0x1234); // bit 7 of the last page: 4096 bytes
  EXPECT_EQ(0u, render.cullingLow[0xC02]);
  // SyncSnapshots returns the bytes it copied: 4100 for the low page holding word 0xC02 (byte
  // 0x3008) and 4096 for the high page holding word 0x3FFFF. A second call copies nothing.
  EXPECT_EQ(4100u + 4096u, real3D.SyncSnapshots());
  EXPECT_EQ(0xABCDu, render.cullingLow[0xC02]);
  EXPECT_EQ(0x1234u, render.cullingHigh[0x3FFFF]);
  EXPECT_EQ(0u, real3D.SyncSnapshots());
}

TEST_F(Real3DMultiThreadedTest, TextureRegionsWaitForTheHandOver)
{
  const uint32_t words[2] = { 0x00020001, 0x00040003 };
  // The stored texels reach the renderer's texture copy only at the next sync, and the region is
  // reported at the first PrepareFrame after that sync.
  real3D.StoreTexture(0, 4, 6, 2, 2, words, 0, 4, true, false, false);
  EXPECT_TRUE(render.regions.empty());
  real3D.PrepareFrame();
  EXPECT_TRUE(render.regions.empty());
  EXPECT_EQ(2u * 4100u, real3D.SyncSnapshots()); // rows 6 and 7 lie in blocks 6 and 7
  EXPECT_EQ(2u, render.texture[6 * 2048 + 4]);
  real3D.PrepareFrame();
  ASSERT_EQ(1u, render.regions.size());
  EXPECT_EQ(4u, render.regions[0].x);
  EXPECT_EQ(6u, render.regions[0].y);
  EXPECT_EQ("PrepareFrame", render.calls.back());
}

namespace
{
  // The block's data in a written state file: after the name and comment.
  size_t BlockData(const std::string& file)
  {
    // The block's name and comment, each ending in a NUL, come just before its data. A result of 0
    // means not found, which the tests reject.
    const std::string marker = std::string("Real3D") + '\0' + "Src\\Vozar3\\Real3D" + '\0';
    const size_t at = file.find(marker);
    return at == std::string::npos ? 0 : at + marker.size();
  }

  uint32_t Get32(const std::string& bytes, size_t at)
  {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }

  void Put32(std::string& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
}

class Real3DStateTest : public Real3DTest
{
protected:
  void Save(const std::string& path)
  {
    CNamedBlockFile out;
    ASSERT_EQ(0, out.OpenForWriting(path, "Test", "test"));
    real3D.SaveState(&out);
    ASSERT_EQ(0, out.CloseFile());
  }

  // Static, so that it can load into a second device as well as into the fixture's.
  static void Load(CReal3D& device, const std::string& path)
  {
    CNamedBlockFile in;
    ASSERT_EQ(0, in.OpenForReading(path));
    device.LoadState(&in);
    in.CloseFile();
  }

  CTempDir dir;
};

// A freshly reset device's state file, written once: writing one reaches the disk with
// an fsync, so the cases below patch copies of it instead.
static const std::string& ResetStateFile()
{
  // Built on first use only. A failed Init or open yields an empty string, which BlockData turns
  // into 0, so the tests fail at their first check.
  static const std::string bytes = [] {
    CTempDir dir;
    std::vector<uint32_t> vrom(16, 0);
    CReal3D device(CReal3D::Settings{});
    if (device.Init(vrom.data(), vrom.size(), nullptr, nullptr, 0x100) != 0)
      return std::string();
    device.Reset();
    CNamedBlockFile out;
    if (out.OpenForWriting(dir.File("state.st"), "Test", "test") != 0)
      return std::string();
    device.SaveState(&out);
    out.CloseFile();
    return ReadWholeFile(dir.File("state.st"));
  }();
  return bytes;
}

TEST_F(Real3DStateTest, EmptyLogsAreSavedAsNoRecord)
{
  const std::string& file = ResetStateFile();
  const size_t data = BlockData(file);
  ASSERT_NE(0u, data);
  // The Real3D block comes last in the file and is exactly StateBlockSize bytes. The memories
  // (LiveMemorySize bytes) are followed by a trailer in which byte 95 is the polygon log cursor
  // and byte 99 the high culling log cursor; both are saved as all ones when nothing is logged.
  ASSERT_EQ(data + CReal3D::StateBlockSize, file.size());
  EXPECT_EQ(0xFFFFFFFFu, Get32(file, data + CReal3D::LiveMemorySize + 95));
  EXPECT_EQ(0xFFFFFFFFu, Get32(file, data + CReal3D::LiveMemorySize + 99));
}

TEST_F(Real3DStateTest, RoundTripKeepsMemoriesRegistersAndPendingLogs)
{
  real3D.WriteLowCullingRAM(0x2000, 0xCAFEBABE);
  real3D.WriteTextureFIFO(0x11);
  real3D.WriteTextureFIFO(0x22);
  real3D.WriteDMARegister8(0x0E, 0x80);
  real3D.WriteJTAGData(0, 0x4);
  real3D.WriteJTAGData(3, 0);
  real3D.WriteLogRegister(0x9C000000, 0x400);
  real3D.FlipPingPong();
  real3D.WritePolygonRAM(0x20, 0x5150);
  real3D.WritePolygonRAM(0x24, 0x5151);
  real3D.WriteHighCullingRAM(0x30, 0x6160);
  real3D.Flush();
  Save(dir.File("state.st"));

  CIRQController otherIrq;
  CRecordingRender3D otherRender;
  CReal3D loaded(CReal3D::Settings{});
  ASSERT_EQ(0, loaded.Init(vrom.data(), vrom.size(), &bus, &otherIrq, 0x100));
  loaded.Reset();
  loaded.AttachRenderer(&otherRender);
  Load(loaded, dir.File("state.st"));

  EXPECT_EQ(0, std::memcmp(real3D.CullingRAMLow(), loaded.CullingRAMLow(), CReal3D::LiveMemorySize));
  EXPECT_EQ(2u, loaded.FIFOCount());
  EXPECT_EQ(1u, loaded.PingPong());
  EXPECT_EQ(0x80, loaded.ReadDMARegister8(0x0E));
  EXPECT_EQ(0x4u, loaded.JTAGData(0));
  // Loading reports the whole texture sheet again as one 2048-wide region, and sends the node flag
  // and block culling to the newly attached renderer.
  ASSERT_EQ(1u, otherRender.regions.size());
  EXPECT_EQ(2048u, otherRender.regions[0].width);
  EXPECT_EQ((std::vector<bool>{ true }), otherRender.nodeFlags);
  EXPECT_EQ((std::vector<bool>{ true }), otherRender.blockCulling);

  // The rebuilt cursors replay the same writes.
  loaded.BeginVBlank();
  // Polygon bytes 0x20 and 0x24 are words 8 and 9, and high culling byte 0x30 is word 0xC.
  EXPECT_EQ(0x5150u, loaded.PolygonRAM()[8]);
  EXPECT_EQ(0x5151u, loaded.PolygonRAM()[9]);
  EXPECT_EQ(0x6160u, loaded.CullingRAMHigh()[0xC]);
}

TEST_F(Real3DStateTest, CursorBehindAMovedLogStartStillLoads)
{
  // The polygon log's record at word 0x100 was made before log register 0 moved to 0x200.
  std::string file = ResetStateFile();
  const size_t data = BlockData(file);
  ASSERT_NE(0u, data);
  // Trailer byte 79 is log register 0.
  Put32(file, data + CReal3D::LiveMemorySize + 79, 0x200);
  Put32(file, data + CReal3D::LiveMemorySize + 95, 0xFFFFFF00);
  WriteWholeFile(dir.File("moved.st"), file);
  CLogCapture log;
  Load(real3D, dir.File("moved.st"));
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(1u, render.regions.size());
  real3D.BeginVBlank(); // the walk from 0x200 never reaches the record and stops
}

struct CorruptCase
{
  const char* what;
  uint32_t trailerOffset; // 0xFFFFFFFF: drop the block
  uint32_t value;
};

class Real3DCorruptStateTest : public Real3DStateTest, public ::testing::WithParamInterface<CorruptCase>
{
};

TEST_P(Real3DCorruptStateTest, BadBlockLeavesTheDeviceAsItWas)
{
  const CorruptCase& c = GetParam();
  std::string file = ResetStateFile();
  const size_t data = BlockData(file);
  ASSERT_NE(0u, data);
  if (c.trailerOffset == 0xFFFFFFFF)
    file[data - 25] = 'X'; // the block's name no longer matches
  else if (c.trailerOffset == 0xFFFFFFFE)
    file.resize(file.size() - 10);
  else
    Put32(file, data + CReal3D::LiveMemorySize + c.trailerOffset, c.value);
  WriteWholeFile(dir.File("bad.st"), file);

  // A rejected load must keep these writes.
  real3D.WriteLowCullingRAM(0, 0x12345678);
  real3D.WriteTextureFIFO(0x99);
  CLogCapture log;
  Load(real3D, dir.File("bad.st"));
  EXPECT_TRUE(log->HasError("Unable to load Real3D GPU state. Save state file is corrupt.")) << c.what;
  EXPECT_EQ(0x12345678u, real3D.CullingRAMLow()[0]) << c.what;
  EXPECT_EQ(1u, real3D.FIFOCount()) << c.what;
  EXPECT_TRUE(render.regions.empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
  Blocks, Real3DCorruptStateTest,
  ::testing::Values(CorruptCase{ "missing block", 0xFFFFFFFF, 0 }, CorruptCase{ "short block", 0xFFFFFFFE, 0 },
                    CorruptCase{ "FIFO count", 0, 0x40001 },
                    CorruptCase{ "port latch count", 75, 3 }, CorruptCase{ "ping-pong", 51, 2 },
                    CorruptCase{ "polygon log cursor", 95, 0xFFFFF }, CorruptCase{ "culling log cursor", 99, 0x100000 }));
