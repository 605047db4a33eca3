/*
 * Runs the kboard program on the boot program and banked CROM that BootFixture zips, then checks
 * the words the program stores from kResults in the RAM dump, plus the layer buffers dumped beside
 * it. ExpectBooted holds the checks shared by the tests. Each test runs kboard through RunKboard
 * in a subfolder of its own, so the dumps of separate runs sit side by side and can be compared
 * byte for byte. The tests compare a one-thread run with a worker-thread run, compare a 60-frame
 * run with a 30-frame run resumed from a saved state, and check a run whose zip has been removed.
 */
#include "BootFixture.h"

#include <cstring>

using namespace BootProgram;

namespace
{
  // The bits the JTAG chain of a step 2.1 board shifts out after a DR capture: the
  // devices from the TDO end, each from its bit 0; a bypass device gives one 0.
  std::vector<int> ExpectedJTAGBits()
  {
    // The kind only decides how many bits a device adds: one for ram, 32 for asic.
    const uint32_t asic = 0, ram = 1;
    struct Device
    {
      uint32_t kind;
      uint32_t id;
    };
    // 9 asic and 8 ram devices give 9 x 32 + 8 = 296 bits, which spread over ten words from
    // JTAGBits.
    const Device chain[17] = { { asic, 0x516C7057 }, { asic, 0x416C3057 }, { asic, 0x316C4057 }, { asic, 0x516C5057 },
                               { ram, 0 },           { asic, 0x316C6057 }, { asic, 0x316C6057 }, { ram, 0 },
                               { ram, 0 },           { ram, 0 },           { asic, 0x516C5057 }, { ram, 0 },
                               { asic, 0x316C6057 }, { asic, 0x316C6057 }, { ram, 0 },           { ram, 0 },
                               { ram, 0 } };
    std::vector<int> bits;
    // Walking down from 16 puts the TDO end first: the ram devices at 16, 15 and 14 give three 0
    // bits, then position 13's id follows from bit 0.
    for (int position = 16; position >= 0; position--)
    {
      if (chain[position].kind == ram)
        bits.push_back(0);
      else
        for (int b = 0; b < 32; b++)
          bits.push_back((chain[position].id >> b) & 1);
    }
    return bits;
  }

  // Layers are 512 x 384 pixels of 4 bytes, one layer after the other. For example, layer 1 at x
  // 100, y 200 is at (196608 + 102400 + 100) x 4 = 1196432. The word is read in host order.
  uint32_t Pixel(const std::string& layers, size_t layer, uint32_t x, uint32_t y)
  {
    size_t offset = (layer * 512 * 384 + size_t(y) * 512 + x) * 4;
    uint32_t value;
    memcpy(&value, layers.data() + offset, 4);
    return value;
  }
}

class BoardBootTest : public BootFixture
{
protected:
  void ExpectBooted(const Run& run)
  {
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::string ram = ReadWholeFile((run.folder / "ram.bin").string());
    ASSERT_EQ(0x800000u, ram.size()) << run.output;
    // Reads the big-endian word at kResults + offset; an offset past the dump yields 0xDEADDEAD.
    auto result = [&](uint32_t offset) { return DumpWord(ram, kResults + offset); };

    EXPECT_EQ(kSignature, result(Signature));
    EXPECT_EQ(0u, result(RAMChecks)) << "failed RAM width checks (bits)";
    EXPECT_EQ(0x01020304u, result(Double0));
    EXPECT_EQ(0x05060708u, result(Double1));
    EXPECT_EQ(0xFEu, result(BankRegister));
    EXPECT_EQ(0xB1B1B1B1u, result(Bank1Word));
    EXPECT_EQ(0xB0B0B0B0u, result(Bank0Word));
    EXPECT_EQ(0x57100200u, result(BridgeID)) << "MPC106 identification";
    EXPECT_EQ(0xDB118617u, result(Real3DPCIID)) << "Real3D step 2.x identification, byte-reversed";
    EXPECT_EQ(0x02u, result(IRQEnable));
    EXPECT_GE(result(VBlanks), 50u) << "one vertical-blank interrupt per frame";
    EXPECT_EQ(0x1234u, result(EEPROMWord));
    EXPECT_EQ(0x01u, result(SCSIISTAT) & 0x01);
    EXPECT_EQ(0x84u, result(SCSIDSTAT));
    EXPECT_EQ(3u, result(Copies)) << "bit 0: 53C810 move, bit 1: Real3D DMA";
    EXPECT_EQ(0xDB11C316u, result(DMAID));
    EXPECT_GT(result(Heartbeat), 0u);

    std::vector<int> expected = ExpectedJTAGBits();
    // Bit i sits in word i / 32 at bit i % 32, so bit 40 is bit 8 of the word at JTAGBits + 4.
    for (size_t i = 0; i < expected.size(); i++)
    {
      uint32_t word = result(JTAGBits + uint32_t(i / 32) * 4);
      ASSERT_EQ(expected[i], int((word >> (i % 32)) & 1)) << "JTAG bit " << i;
    }

    std::string layers = ReadWholeFile((run.folder / "layers.bin").string());
    ASSERT_EQ(2u * 512 * 384 * 4, layers.size());
    // Even rows must hold 0xFF0000FF and odd rows 0xFF00FF00; the sample covers both of the first
    // two rows and the last row, 383.
    for (uint32_t y : { 0u, 1u, 200u, 383u })
    {
      uint32_t colour = (y & 1) ? 0xFF00FF00 : 0xFF0000FF;
      for (uint32_t x : { 0u, 17u, 495u })
        EXPECT_EQ(colour, Pixel(layers, 0, x, y)) << "layer buffer 0 at " << x << "," << y;
      EXPECT_EQ(0u, Pixel(layers, 0, 496, y)) << "columns past 495 are never drawn";
      EXPECT_EQ(0u, Pixel(layers, 1, 100, y)) << "nothing draws into buffer 1";
    }
    EXPECT_NE(std::string::npos, run.output.find("texture uploads=1")) << run.output;
  }
};

TEST_F(BoardBootTest, BootsOnOneThread)
{
  Run run = RunKboard("single", "--frames 60 --dump-memory --set MultiThreaded=0");
  ExpectBooted(run);
  EXPECT_NE(std::string::npos, run.output.find("LoadDebug kboard game=kboot simInFlight=0 mt=0")) << run.output;
}

TEST_F(BoardBootTest, BootsOnWorkerThreadsWithTheSameMemory)
{
  Run single = RunKboard("single", "--frames 60 --dump-memory --set MultiThreaded=0");
  Run threaded = RunKboard("threaded", "--frames 60 --dump-memory --set MultiThreaded=1 --set GPUMultiThreaded=1");
  ExpectBooted(threaded);
  EXPECT_NE(std::string::npos, threaded.output.find(" mt=1 gpuMt=1")) << threaded.output;
  // Both runs have 60 frames, so the whole RAM dumps must be equal.
  EXPECT_TRUE(ReadWholeFile((single.folder / "ram.bin").string()) ==
              ReadWholeFile((threaded.folder / "ram.bin").string()));
}

TEST_F(BoardBootTest, StateSavedAtFrame30ResumesToTheSameMemory)
{
  Run whole = RunKboard("whole", "--frames 60 --dump-memory");
  // state.st is written into this run's own folder; its full path is passed on because the second
  // run works in another folder.
  Run first = RunKboard("first", "--frames 30 --save-state state.st");
  ASSERT_EQ(0, first.exitCode) << first.output;
  std::string state = (first.folder / "state.st").string();
  Run second = RunKboard("second", "--frames 30 --load-state '" + state + "' --dump-memory");
  ASSERT_EQ(0, second.exitCode) << second.output;
  // 30 frames saved plus 30 resumed must match the 60-frame run.
  EXPECT_TRUE(ReadWholeFile((whole.folder / "ram.bin").string()) ==
              ReadWholeFile((second.folder / "ram.bin").string()));
}

TEST_F(BoardBootTest, MissingGameIsAFailure)
{
  // A first run that succeeds shows the setup works, so the later exit code 1 comes from the
  // removed zip.
  Run run = RunKboard("missing", "--frames 1");
  ASSERT_EQ(0, run.exitCode) << run.output;
  std::filesystem::remove(ZipPath());
  Run failed = RunKboard("failed", "--frames 1");
  EXPECT_EQ(1, failed.exitCode) << failed.output;
}
