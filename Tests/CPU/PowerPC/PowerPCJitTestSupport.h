#pragma once
// A machine for the translator's tests: 8 MB of RAM with its fast-memory record, a CROM
// image and a banked window at the top of the address space, and a device register that
// can raise the external interrupt inside the access. Programs run once on the
// interpreter and once translated from the same start; the tests compare both.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class CJitBus : public IBus
{
public:
  static constexpr uint32_t kRamSize = 0x800000;
  static constexpr uint32_t kDevice = 0x10000000;

  std::vector<uint32_t> ram = std::vector<uint32_t>(kRamSize / 4, 0);
  std::vector<uint32_t> crom = std::vector<uint32_t>(kRamSize / 4, 0);
  std::vector<uint32_t> bank = std::vector<uint32_t>(kRamSize / 4, 0);
  PowerPCFetchRegion regions[4] = {
    { 0, kRamSize - 1, ram.data() },
    { 0xFF800000, 0xFFFFFFFF, crom.data() },
    { 0xFF000000, 0xFF7FFFFF, bank.data() },
    { 0, 0, nullptr },
  };
  PowerPCFastMemory fast = { Host(ram), Host(ram), Host(crom), Host(bank) };

  bool raiseOnDeviceAccess = false;
  uint32_t deviceValue = 0x89ABCDEF;
  std::vector<std::pair<uint32_t, uint64_t>> deviceWrites;
  int deviceReads = 0;
  // Runs after every device write, as a board's device may remap memory.
  std::function<void()> onDeviceWrite;

  static uint8_t* Host(std::vector<uint32_t>& words) { return reinterpret_cast<uint8_t*>(words.data()); }

  uint8_t* Byte(uint32_t a)
  {
    if (a < kRamSize)
      return Host(ram) + (a ^ 3);
    if (a >= 0xFF800000)
      return Host(crom) + ((a & 0x7FFFFF) ^ 3);
    if (a >= 0xFF000000)
      return Host(bank) + ((a & 0x7FFFFF) ^ 3);
    return nullptr;
  }

  uint32_t& Word(uint32_t a) { return *reinterpret_cast<uint32_t*>(Byte(a) - 3); }

  void Device(uint32_t a)
  {
    if (a >= kDevice && a < kDevice + 0x100 && raiseOnDeviceAccess)
      PowerPCSetIRQLine(1);
  }

  uint8_t Read8(uint32_t a) override
  {
    if (uint8_t* p = Byte(a))
      return *p;
    deviceReads++;
    Device(a);
    return static_cast<uint8_t>(deviceValue >> (24 - 8 * (a & 3)));
  }
  uint16_t Read16(uint32_t a) override
  {
    if (!Byte(a))
    {
      deviceReads++;
      Device(a);
      return static_cast<uint16_t>(deviceValue >> (16 - 8 * (a & 2)));
    }
    return static_cast<uint16_t>((Read8(a) << 8) | Read8(a + 1));
  }
  uint32_t Read32(uint32_t a) override
  {
    if (!Byte(a))
    {
      deviceReads++;
      Device(a);
      return deviceValue;
    }
    return (uint32_t(Read16(a)) << 16) | Read16(a + 2);
  }
  uint64_t Read64(uint32_t a) override
  {
    if (!Byte(a))
    {
      deviceReads++;
      Device(a);
      return (uint64_t(deviceValue) << 32) | ~deviceValue;
    }
    return (uint64_t(Read32(a)) << 32) | Read32(a + 4);
  }
  void Write8(uint32_t a, uint8_t v) override
  {
    if (a < kRamSize)
      *Byte(a) = v;
    else if (!Byte(a))
      DeviceWrite(a, v);
  }
  void Write16(uint32_t a, uint16_t v) override
  {
    if (!Byte(a))
      return DeviceWrite(a, v);
    Write8(a, static_cast<uint8_t>(v >> 8));
    Write8(a + 1, static_cast<uint8_t>(v));
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    if (!Byte(a))
      return DeviceWrite(a, v);
    Write16(a, static_cast<uint16_t>(v >> 16));
    Write16(a + 2, static_cast<uint16_t>(v));
  }
  void Write64(uint32_t a, uint64_t v) override
  {
    if (!Byte(a))
      return DeviceWrite(a, v);
    Write32(a, static_cast<uint32_t>(v >> 32));
    Write32(a + 4, static_cast<uint32_t>(v));
  }

private:
  void DeviceWrite(uint32_t a, uint64_t v)
  {
    deviceWrites.emplace_back(a, v);
    Device(a);
    if (onDeviceWrite)
      onDeviceWrite();
  }
};

// What a run leaves behind, for comparing the interpreter's run with the translator's.
struct JitRunResult
{
  PowerPCState state;
  std::vector<uint32_t> ram;
  std::vector<std::pair<uint32_t, uint64_t>> deviceWrites;
  int cycles = 0;
};

class PowerPCJitTest : public ::testing::Test
{
protected:
  static constexpr uint32_t kCode = 0x1000;

  void SetUp() override
  {
    bus = std::make_unique<CJitBus>();
    PowerPCSetJitMode(true);
    PowerPCInit(PowerPCConfig { 0x71202, 0x25, 7 });
    if (!PowerPCJitHasCodeCache())
      GTEST_SKIP() << "the translator is switched off in this environment";
    PowerPCAttachBus(bus.get());
    PowerPCSetFetchRegions(bus->regions);
    PowerPCSetFastMemory(&bus->fast);
    PowerPCReset();
    PowerPCSetTimebaseDivisor(10);
    g_ppc.MSR = 0x2000;
    JumpTo(kCode);
  }

  void TearDown() override
  {
    PowerPCSetFastMemory(nullptr);
    PowerPCSetJitMode(true);
  }

  void JumpTo(uint32_t address)
  {
    g_ppc.NPC = address;
    PowerPCChangePC(address);
  }

  void Place(uint32_t address, std::initializer_list<uint32_t> words)
  {
    for (uint32_t w : words)
    {
      bus->Word(address) = w;
      address += 4;
    }
  }

  // The tests write only the lowest and the highest 64 KB of RAM; copying those keeps
  // the many runs quick.
  static constexpr size_t kWindow = 0x10000 / 4;

  std::vector<uint32_t> RamWindows() const
  {
    std::vector<uint32_t> copy(bus->ram.begin(), bus->ram.begin() + kWindow);
    copy.insert(copy.end(), bus->ram.end() - kWindow, bus->ram.end());
    return copy;
  }

  void RestoreRamWindows(const std::vector<uint32_t>& copy)
  {
    std::copy(copy.begin(), copy.begin() + kWindow, bus->ram.begin());
    std::copy(copy.begin() + kWindow, copy.end(), bus->ram.end() - kWindow);
  }

  JitRunResult Capture(int cycles)
  {
    JitRunResult r;
    std::memcpy(&r.state, &g_ppc, sizeof(PowerPCState));
    r.ram = RamWindows();
    r.deviceWrites = bus->deviceWrites;
    r.cycles = cycles;
    return r;
  }

  // Runs the machine as it stands for the given cycles on the interpreter, then again
  // from the same start translated, leaving the translated run's result in place.
  void RunBoth(int cycles, JitRunResult& interpreted, JitRunResult& translated)
  {
    PowerPCState start;
    std::memcpy(&start, &g_ppc, sizeof(PowerPCState));
    std::vector<uint32_t> ram = RamWindows();
    bus->deviceWrites.clear();
    PowerPCSetJitMode(false);
    int run = PowerPCRun(cycles);
    interpreted = Capture(run);

    std::memcpy(&g_ppc, &start, sizeof(PowerPCState));
    RestoreRamWindows(ram);
    bus->deviceWrites.clear();
    PowerPCJitFlush();
    PowerPCSetJitMode(true);
    run = PowerPCRun(cycles);
    translated = Capture(run);
  }

  static void ExpectSame(const JitRunResult& a, const JitRunResult& b)
  {
    for (int r = 0; r < 32; r++)
      EXPECT_EQ(a.state.GPR[r], b.state.GPR[r]) << "r" << r;
    for (int r = 0; r < 32; r++)
      EXPECT_EQ(a.state.FPR[r], b.state.FPR[r]) << "f" << r;
    for (int f = 0; f < 8; f++)
      EXPECT_EQ(a.state.CR[f], b.state.CR[f]) << "cr" << f;
    EXPECT_EQ(a.state.XER, b.state.XER);
    EXPECT_EQ(a.state.LR, b.state.LR);
    EXPECT_EQ(a.state.CTR, b.state.CTR);
    EXPECT_EQ(a.state.MSR, b.state.MSR);
    EXPECT_EQ(a.state.SRR0, b.state.SRR0);
    EXPECT_EQ(a.state.SRR1, b.state.SRR1);
    for (int n = 0; n < 4; n++)
      EXPECT_EQ(a.state.SPRG[n], b.state.SPRG[n]) << "sprg" << n;
    EXPECT_EQ(a.state.reservation, b.state.reservation);
    EXPECT_EQ(a.state.reservationAddress, b.state.reservationAddress);
    EXPECT_EQ(a.state.FPSCR, b.state.FPSCR);
    EXPECT_EQ(a.state.PC, b.state.PC);
    EXPECT_EQ(a.state.NPC, b.state.NPC);
    EXPECT_EQ(a.state.halted, b.state.halted);
    EXPECT_EQ(a.state.TB, b.state.TB);
    EXPECT_EQ(a.state.DEC, b.state.DEC);
    EXPECT_EQ(a.state.pendingInterrupts, b.state.pendingInterrupts);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_EQ(a.deviceWrites, b.deviceWrites);
  }

  CLogCapture log;
  std::unique_ptr<CJitBus> bus;
};
