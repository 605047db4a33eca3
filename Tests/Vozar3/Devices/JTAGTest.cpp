/*
 * Tests the JTAG chain model by driving its TAP with TCK, TMS, TDI and TRST through CTAPDriver.
 * SetStepping sets how many devices the chain has and their id codes, and Reset loads them. Each
 * scan then shifts all devices in series, with the last position nearest TDO. Later tests cover
 * instruction 8 updates reaching a callback, TRST and clock-edge handling, and save blocks, where
 * a corrupt block must leave the chain unchanged.
 */
#include "Vozar3/Devices/JTAG.h"
#include "Core/BlockFile.h"
#include "StateFile.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
  // Kept in the int64_t position list so it cannot collide with any 32-bit id code.
  constexpr int kBypass = -1;

  // Id codes by chain position as the board's documentation lists them; kBypass marks a
  // 3D-RAM, which answers a one-bit zero.
  struct SSteppingCase
  {
    uint32_t code;
    // One entry per chain position, position 0 first; its length is the chain length the stepping
    // must produce.
    std::vector<int64_t> positions;
  };

  // Steppings 0x10, 0x15 and 0x99 give ten positions, and 0x20 and 0x21 give seventeen, whose last
  // seven repeat positions 3 to 9.
  const SSteppingCase kSteppings[] = {
    { 0x10, { 0x116C7057, 0x216C3057, 0x116C4057, 0x216C5057, kBypass, 0x116C6057, 0x116C6057, kBypass, kBypass, kBypass } },
    { 0x15, { 0x316C7057, 0x316C3057, 0x216C4057, 0x316C5057, kBypass, 0x216C6057, 0x216C6057, kBypass, kBypass, kBypass } },
    { 0x20, { 0x416C7057, 0x416C3057, 0x316C4057, 0x416C5057, kBypass, 0x316C6057, 0x316C6057, kBypass, kBypass, kBypass,
              0x416C5057, kBypass, 0x316C6057, 0x316C6057, kBypass, kBypass, kBypass } },
    { 0x21, { 0x516C7057, 0x416C3057, 0x316C4057, 0x516C5057, kBypass, 0x316C6057, 0x316C6057, kBypass, kBypass, kBypass,
              0x516C5057, kBypass, 0x316C6057, 0x316C6057, kBypass, kBypass, kBypass } },
    // Unknown codes behave as step 1.0.
    { 0x99, { 0x116C7057, 0x216C3057, 0x116C4057, 0x216C5057, kBypass, 0x116C6057, 0x116C6057, kBypass, kBypass, kBypass } },
  };

  class CTAPDriver
  {
  public:
    explicit CTAPDriver(CJTAGChain& chain) : m_chain(chain) {}

    // One full clock: the rising edge acts and moves the state, the falling edge shows TDO.
    unsigned Tick(unsigned tms, unsigned tdi = 0)
    {
      // The last argument is TRST, held high so only TCK changes; the chain acts on a change of
      // TCK level, not on the level itself.
      m_chain.Clock(1, tms, tdi, 1);
      m_chain.Clock(0, tms, tdi, 1);
      return m_chain.ReadTDO();
    }

    void ToIdle()
    {
      // Five clocks with TMS high reach Test-Logic-Reset from any TAP state, and one with TMS low
      // moves on to Run-Test/Idle.
      for (int i = 0; i < 5; i++)
        Tick(1);
      Tick(0);
    }

    // From Run-Test/Idle through a scan of the given bits (first bit first) back to idle;
    // returns the bits seen on TDO, the first one before any shift.
    std::vector<unsigned> Scan(bool instruction, const std::vector<unsigned>& in)
    {
      // TMS 1 goes to Select-DR-Scan, and a second 1 goes on to Select-IR-Scan. Two 0s then pass
      // through Capture into Shift, where TDO already shows the first captured bit.
      Tick(1);
      if (instruction)
        Tick(1);
      Tick(0);
      unsigned tdo = Tick(0);
      std::vector<unsigned> out;
      for (size_t i = 0; i < in.size(); i++)
      {
        out.push_back(tdo);
        // The last bit is shifted with TMS high, leaving Shift for Exit1, so exactly in.size()
        // bits move; the two clocks after the loop go through Update and back to Run-Test/Idle.
        tdo = Tick(i + 1 == in.size() ? 1 : 0, in[i]);
      }
      Tick(1);
      Tick(0);
      return out;
    }

  private:
    CJTAGChain& m_chain;
  };

  // The bits to shift in so that after the scan each position holds its value; the deepest
  // (TDO-side) device's bits go first.
  std::vector<unsigned> ChainBits(const std::vector<std::pair<unsigned, uint64_t>>& registers)
  {
    // Example: {{5, 8}, {4, 0xF}} gives 1,1,1,1 then 0,0,0,1,0, with the last position first and
    // each register least significant bit first.
    std::vector<unsigned> bits;
    for (size_t p = registers.size(); p-- > 0;)
    {
      for (unsigned b = 0; b < registers[p].first; b++)
        bits.push_back(unsigned((registers[p].second >> b) & 1));
    }
    return bits;
  }
}

class JTAGSteppingTest : public ::testing::TestWithParam<SSteppingCase>
{
};

TEST_P(JTAGSteppingTest, IdCodesLeaveTDOFromTheLastPositionFirst)
{
  const SSteppingCase& step = GetParam();
  CJTAGChain chain;
  chain.SetStepping(step.code);
  // The stepping alone must set the chain length; Reset then loads each id code, so a data scan
  // straight afterwards reads them out.
  ASSERT_EQ(step.positions.size(), chain.ChainLength());
  chain.Reset();
  CTAPDriver tap(chain);
  tap.ToIdle();

  std::vector<unsigned> expected;
  // Built from the last position back: each id code appears least significant bit first, and a
  // bypassed 3D-RAM contributes one 0.
  for (size_t p = step.positions.size(); p-- > 0;)
  {
    if (step.positions[p] == kBypass)
      expected.push_back(0);
    else
      for (int b = 0; b < 32; b++)
        expected.push_back(unsigned((step.positions[p] >> b) & 1));
  }
  // Shifting in zeros of the same total length brings every captured bit out on TDO.
  std::vector<unsigned> seen = tap.Scan(false, std::vector<unsigned>(expected.size(), 0));
  EXPECT_EQ(expected, seen);
}

INSTANTIATE_TEST_SUITE_P(Steppings, JTAGSteppingTest, ::testing::ValuesIn(kSteppings));

TEST(JTAGTest, FiveClocksWithTMSHighReachTestLogicResetFromAnyState)
{
  CJTAGChain chain;
  chain.SetStepping(0x10);
  CTAPDriver tap(chain);
  for (uint32_t start = 0; start < 16; start++)
  {
    // Walk to the start state along TMS paths of the diagram.
    tap.ToIdle();
    // States as the chain numbers them: 0 is Test-Logic-Reset and 1 is Run-Test/Idle. States 2 to
    // 8 run from Select-DR-Scan to Update-DR, and 9 to 15 from Select-IR-Scan to Update-IR. Each
    // path starts from Run-Test/Idle.
    const std::vector<std::vector<unsigned>> paths = {
      { 1, 1, 1, 1, 1 }, { 0 }, { 1 }, { 1, 0 }, { 1, 0, 0 }, { 1, 0, 1 }, { 1, 0, 1, 0 }, { 1, 0, 1, 0, 1 },
      { 1, 0, 1, 1 }, { 1, 1 }, { 1, 1, 0 }, { 1, 1, 0, 0 }, { 1, 1, 0, 1 }, { 1, 1, 0, 1, 0 }, { 1, 1, 0, 1, 0, 1 },
      { 1, 1, 0, 1, 1 },
    };
    for (unsigned tms : paths[start])
      tap.Tick(tms);
    ASSERT_EQ(start, chain.TAPState());
    for (int i = 0; i < 5; i++)
      tap.Tick(1);
    EXPECT_EQ(0u, chain.TAPState()) << "from state " << start;
  }
}

TEST(JTAGTest, DataUpdateUnderInstructionEightReachesTheRealThreeD)
{
  std::vector<std::pair<int, uint32_t>> received;
  CJTAGChain chain([&](int index, uint32_t data) { received.emplace_back(index, data); });
  chain.SetStepping(0x10);
  chain.Reset();
  CTAPDriver tap(chain);
  tap.ToIdle();

  // Instruction 8 into ASIC 1 (position 2) and into the unnumbered ASIC at position 6;
  // every other device is put in bypass.
  std::vector<std::pair<unsigned, uint64_t>> ir = { { 5, 0x1F }, { 5, 0x1F }, { 5, 8 }, { 5, 0x1F }, { 4, 0xF },
                                                    { 5, 0x1F }, { 5, 8 },    { 4, 0xF }, { 4, 0xF }, { 4, 0xF } };
  // IR lengths are 5 for ASICs and 4 for 3D-RAMs, 46 bits in all, and all ones selects bypass.
  tap.Scan(true, ChainBits(ir));
  EXPECT_EQ(8, chain.DeviceAt(2).Instruction());
  EXPECT_EQ(8, chain.DeviceAt(6).Instruction());
  EXPECT_EQ(0x1F, chain.DeviceAt(0).Instruction());

  // Bypassed devices take one bit each; only positions 2 and 6 hold 32-bit data registers under
  // instruction 8.
  std::vector<std::pair<unsigned, uint64_t>> dr = { { 1, 0 }, { 1, 0 }, { 32, 0x12345678 }, { 1, 0 }, { 1, 0 },
                                                    { 1, 0 }, { 32, 0xCAFEF00D }, { 1, 0 }, { 1, 0 }, { 1, 0 } };
  tap.Scan(false, ChainBits(dr));
  // Only position 2 reports through the callback, as ASIC index 1; position 6 keeps its value in
  // its register without a call.
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(1, received[0].first);
  EXPECT_EQ(0x12345678u, received[0].second);
  EXPECT_EQ(0x12345678u, chain.GetASICData(1));
  EXPECT_EQ(0xCAFEF00Du, static_cast<const CASIC&>(chain.DeviceAt(6)).DataValue());
}

TEST(JTAGTest, TRSTLowResetsDevicesButNotTheTAPState)
{
  CJTAGChain chain;
  chain.SetStepping(0x10);
  chain.Reset();
  CTAPDriver tap(chain);
  tap.ToIdle();
  tap.Tick(1);
  tap.Tick(1);
  tap.Tick(0);
  tap.Tick(0);  // Shift-IR: every ASIC now holds its captured IR
  ASSERT_EQ(11u, chain.TAPState());
  ASSERT_EQ(5u, chain.DeviceAt(0).ActiveLength());
  // TCK low with TRST low resets the devices, loading position 0's id code and 32-bit length
  // again, while the TAP stays in Shift-IR (state 11).
  chain.Clock(0, 0, 0, 0);
  EXPECT_EQ(11u, chain.TAPState());
  EXPECT_EQ(32u, chain.DeviceAt(0).ActiveLength());
  EXPECT_EQ(0x116C7057u, chain.DeviceAt(0).RegisterLow64());
}

TEST(JTAGTest, EdgesAreIgnoredWhileTCKKeepsItsLevel)
{
  CJTAGChain chain;
  chain.SetStepping(0x10);
  chain.Reset();
  // After Reset, TCK counts as low, so this call is a rising edge and TMS 0 moves the TAP from
  // Test-Logic-Reset to Run-Test/Idle; the next two calls keep TCK high and change nothing despite
  // TMS 1.
  chain.Clock(1, 0, 0, 1);
  ASSERT_EQ(1u, chain.TAPState());
  chain.Clock(1, 1, 0, 1);
  chain.Clock(1, 1, 0, 1);
  EXPECT_EQ(1u, chain.TAPState());
}

TEST(JTAGTest, AChainWithoutSteppingIgnoresClocks)
{
  CJTAGChain chain;
  // Without SetStepping there are no devices: clocks leave the TAP in state 0 and TDO reads 0.
  chain.Clock(1, 1, 1, 1);
  chain.Clock(0, 1, 1, 1);
  EXPECT_EQ(0u, chain.TAPState());
  EXPECT_EQ(0, chain.ReadTDO());
}

class JTAGStateTest : public ::testing::Test
{
protected:
  void Save(const CJTAGChain& chain)
  {
    file.Write([&](CNamedBlockFile* out) { chain.SaveState(out); });
  }

  void Load(CJTAGChain& chain)
  {
    file.Read([&](CNamedBlockFile* in) { chain.LoadState(in); });
  }

  // The name and comment must match what SaveState writes, since DataSize, Truncate and Patch find
  // the block by both.
  static constexpr const char* kBlock = "JTAG2";
  static constexpr const char* kComment = "Src\\Vozar3\\JTAG";
  CStateFile file;
};

TEST_F(JTAGStateTest, RoundTripRestoresStateAndRegisters)
{
  CJTAGChain chain;
  chain.SetStepping(0x20);
  chain.Reset();
  CTAPDriver tap(chain);
  tap.ToIdle();
  tap.Tick(1);
  tap.Tick(0);
  tap.Tick(0);
  // Saved mid-scan, with one bit shifted into the 17-device chain of stepping 0x20.
  tap.Tick(0, 1);  // Shift-DR, one bit in
  Save(chain);
  EXPECT_EQ(4638u, file.DataSize(kBlock, kComment));

  CJTAGChain other;
  // Loading into a 10-device chain must replace its length with the saved 17.
  other.SetStepping(0x10);
  Load(other);
  EXPECT_EQ(chain.TAPState(), other.TAPState());
  EXPECT_EQ(17u, other.ChainLength());
  // Every kDevices position is compared, not only the active ones.
  for (unsigned p = 0; p < CJTAGChain::kDevices; p++)
  {
    EXPECT_EQ(chain.DeviceAt(p).RegisterLow64(), other.DeviceAt(p).RegisterLow64()) << p;
    EXPECT_EQ(chain.DeviceAt(p).ActiveLength(), other.DeviceAt(p).ActiveLength()) << p;
    EXPECT_EQ(chain.DeviceAt(p).Instruction(), other.DeviceAt(p).Instruction()) << p;
  }
  // The restored chain goes on shifting where the saved one was.
  EXPECT_EQ(tap.Tick(0), CTAPDriver(other).Tick(0));
}

TEST_F(JTAGStateTest, MissingBlockLogsAndKeepsState)
{
  file.WriteEmpty();
  CJTAGChain chain;
  chain.SetStepping(0x15);
  CLogCapture log;
  Load(chain);
  EXPECT_TRUE(log->HasError("Unable to load JTAG state. Save state file is corrupt."));
  // The failed load keeps the ten positions of stepping 0x15.
  EXPECT_EQ(10u, chain.ChainLength());
}

struct SCorruption
{
  const char* what;
  size_t offset;  // within the block's data
  // Empty means the block is truncated at offset instead of patched.
  std::string bytes;
};

class JTAGCorruptStateTest : public JTAGStateTest, public ::testing::WithParamInterface<SCorruption>
{
};

TEST_P(JTAGCorruptStateTest, ImpossibleValuesAreRejectedWithoutChangingTheChain)
{
  CJTAGChain saved;
  saved.SetStepping(0x21);
  saved.Reset();
  Save(saved);
  if (GetParam().bytes.empty())
    file.Truncate(kBlock, kComment, GetParam().offset);
  else
    file.Patch(kBlock, kComment, GetParam().offset, GetParam().bytes);

  CJTAGChain chain;
  chain.SetStepping(0x10);
  chain.Reset();
  CLogCapture log;
  Load(chain);
  EXPECT_TRUE(log->HasError("Unable to load JTAG state. Save state file is corrupt.")) << GetParam().what;
  // Every corruption must leave the 0x10 chain as Reset left it, so the loader must check the
  // whole block before changing anything; the truncated case is only 8 bytes short of the full
  // 4638.
  EXPECT_EQ(10u, chain.ChainLength());
  EXPECT_EQ(0x116C7057u, chain.DeviceAt(0).RegisterLow64());
  EXPECT_EQ(32u, chain.DeviceAt(0).ActiveLength());
}

// As the names place them: the TAP state is a 4-byte value at offset 0, and 16 is past the last
// state, 15. The chain length is a 4-byte value at offset 6, and 18 and 9 fall outside the 10 and
// 17 the steppings produce. Register text and active lengths follow from offset 10, the second
// device's active length 276 bytes after the first's.
const SCorruption kCorruptions[] = {
  { "TAP state 16", 0, std::string("\x10\0\0\0", 4) },
  { "chain length 18", 6, std::string("\x12\0\0\0", 4) },
  { "chain length 9", 6, std::string("\x09\0\0\0", 4) },
  { "register text with a 2", 10 + 5, "2" },
  { "active length 263", 10 + 263, std::string("\x07\x01\0\0", 4) },
  { "active length far too large", 10 + 276 + 263, std::string("\0\0\0\x80", 4) },
  { "truncated block", 4630, std::string() },
};

INSTANTIATE_TEST_SUITE_P(Corruptions, JTAGCorruptStateTest, ::testing::ValuesIn(kCorruptions));
