/*
 * Runs one 68000 test vector per call: its memory pairs go into a 16 MB RAM bus, its registers go
 * into the core, the core runs, and the registers and listed memory bytes are compared with the
 * vector's final state. CFlatRam records every address it stores to, so Clear can zero just those
 * bytes instead of all 16 MB. The core context lives in Impl between calls. The constructor
 * initialises it and saves it, and each Run installs it, loads the test's registers, runs, and
 * saves it back. The result carries one text line per difference and the names of the differing
 * fields.
 */
#include "SingleStepRunner.h"

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace
{

// 16 MB of RAM; remembers every byte it stores so that the next test starts clean.
class CFlatRam : public IBus
{
public:
  CFlatRam() : m_bytes(Size, 0) {}

  // Addresses keep only their low 24 bits, so 0x01000010 reads the byte at 0x000010; Read16 and
  // Read32 build big-endian values from single bytes, e.g. 0x12 at a and 0x34 at a+1 give 0x1234,
  // with no alignment check.
  uint8_t Read8(uint32_t a) override { return m_bytes[a & Mask]; }
  uint16_t Read16(uint32_t a) override { return uint16_t((Read8(a) << 8) | Read8(a + 1)); }
  uint32_t Read32(uint32_t a) override { return (uint32_t(Read16(a)) << 16) | Read16(a + 2); }
  void Write8(uint32_t a, uint8_t v) override { Store(a, v); }
  void Write16(uint32_t a, uint16_t v) override
  {
    Store(a, uint8_t(v >> 8));
    Store(a + 1, uint8_t(v));
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    Write16(a, uint16_t(v >> 16));
    Write16(a + 2, uint16_t(v));
  }

  // Every poked address is remembered, duplicates included, so that Clear can undo it; processor
  // stores come through Store and land here too.
  void Poke(uint32_t a, uint8_t v)
  {
    m_bytes[a & Mask] = v;
    m_touched.push_back(a & Mask);
  }
  uint8_t Peek(uint32_t a) const { return m_bytes[a & Mask]; }
  // Zeroes only the recorded bytes, so the cost follows the number of writes of the last test
  // rather than the RAM size.
  void Clear()
  {
    for (uint32_t a : m_touched)
      m_bytes[a] = 0;
    m_touched.clear();
    m_written.clear();
  }
  // Addresses the processor stored to since the last Clear.
  const std::vector<uint32_t>& Written() const { return m_written; }

private:
  void Store(uint32_t a, uint8_t v)
  {
    Poke(a, v);
    m_written.push_back(a & Mask);
  }

public:
private:
  static constexpr uint32_t Size = 1u << 24;
  static constexpr uint32_t Mask = Size - 1;
  std::vector<uint8_t> m_bytes;
  std::vector<uint32_t> m_touched;
  std::vector<uint32_t> m_written;
};

// Reads the field as a signed 64-bit number and keeps its low 32 bits; a missing name throws from
// at().
uint32_t Field(const nlohmann::json& state, const char* name) { return uint32_t(state.at(name).get<int64_t>()); }

std::string Hex(uint32_t v)
{
  char text[16];
  // "0x" plus eight digits plus the terminator is 11 characters, within the 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

} // namespace

struct CSingleStepRunner::Impl
{
  CFlatRam Ram;
  Cpu68kContext Context;
};

CSingleStepRunner::CSingleStepRunner() : m_impl(new Impl)
{
  // Install, initialise and attach first, then save the resulting context, which each Run installs
  // again and saves back after running.
  Cpu68kSetContext(m_impl->Context);
  Cpu68kInit();
  Cpu68kAttachBus(&m_impl->Ram);
  Cpu68kSetIRQAckCallback(nullptr);
  Cpu68kGetContext(m_impl->Context);
}

CSingleStepRunner::~CSingleStepRunner() { delete m_impl; }

SingleStepResult CSingleStepRunner::Run(const nlohmann::json& test)
{
  SingleStepResult result;
  result.Name = test.at("name").get<std::string>();
  const nlohmann::json& initial = test.at("initial state");
  const nlohmann::json& final = test.at("final state");
  CFlatRam& ram = m_impl->Ram;
  // Bytes poked or stored by the previous test are zeroed before this test's memory is loaded.
  ram.Clear();

  const nlohmann::json& memory = test.at("initial memory");
  // The list is flat pairs of address and value; a negative address ends it early, and an odd
  // trailing element is ignored.
  for (size_t i = 0; i + 1 < memory.size(); i += 2)
  {
    int64_t address = memory[i].get<int64_t>();
    if (address < 0)
      break;
    ram.Poke(uint32_t(address), uint8_t(memory[i + 1].get<int64_t>()));
  }

  static const char* const regNames[16] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                           "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
  Cpu68kSetContext(m_impl->Context);
  Core68kSetRegister(Core68kRegSR, Field(initial, "sr"));
  for (int i = 0; i < 16; ++i)
    Core68kSetRegister(i, Field(initial, regNames[i]));
  Core68kSetRegister(Core68kRegUSP, Field(initial, "usp"));
  // 0x2000 is the supervisor bit of the status register; while it is clear, the interrupt stack
  // pointer is zeroed.
  if (!(Field(initial, "sr") & 0x2000))
    Core68kSetRegister(Core68kRegISP, 0);
  Core68kSetRegister(Core68kRegPC, Field(initial, "pc"));
  Core68kSetRegister(Core68kRegIR, 0);
  Core68kContext live;
  Core68kGetContext(&live);
  // The vector gives none of these, so they are reset here rather than taken from the context
  // saved after the previous test.
  live.Stopped = 0;
  live.IntLevel = 0;
  live.InterruptCycles = 0;
  live.VBR = 0;
  Core68kSetContext(&live);

  Cpu68kRun(1);

  // A mismatch clears Passed and records both the bare field name, which main matches against its
  // allowed list, and a readable line.
  auto compare = [&](const char* name, uint32_t expected, uint32_t actual) {
    if (expected != actual)
    {
      result.Passed = false;
      result.Fields.push_back(name);
      result.Differences.push_back(std::string(name) + ": expected " + Hex(expected) + ", got " + Hex(actual));
    }
  };
  for (int i = 0; i < 16; ++i)
    compare(regNames[i], Field(final, regNames[i]), Core68kGetRegister(nullptr, i));
  compare("usp", Field(final, "usp"), Core68kGetRegister(nullptr, Core68kRegUSP));
  compare("pc", Field(final, "pc"), Core68kGetRegister(nullptr, Core68kRegPC));
  compare("sr", Field(final, "sr"), Core68kGetRegister(nullptr, Core68kRegSR));
  // Saves the context after the run so the next Run starts from it.
  Cpu68kGetContext(m_impl->Context);

  // Only the listed bytes are compared: the vector files list the bytes written to
  // addresses that the initial memory does not name, so a read-modify-write result at
  // an initial address is not in the list.
  std::map<uint32_t, uint8_t> expectedBytes;
  for (size_t i = 0; i + 1 < memory.size(); i += 2)
  {
    int64_t address = memory[i].get<int64_t>();
    if (address < 0)
      break;
    expectedBytes[uint32_t(address) & 0xFFFFFF] = uint8_t(memory[i + 1].get<int64_t>());
  }
  std::set<uint32_t> checked;
  const nlohmann::json& after = test.at("final memory");
  for (size_t i = 0; i + 1 < after.size(); i += 2)
  {
    int64_t address = after[i].get<int64_t>();
    if (address < 0)
      break;
    // Addresses are cut to 24 bits like the RAM's own mask; if one is listed twice, the later
    // value is the one expected.
    expectedBytes[uint32_t(address) & 0xFFFFFF] = uint8_t(after[i + 1].get<int64_t>());
    checked.insert(uint32_t(address) & 0xFFFFFF);
  }
  bool memoryDiffers = false;
  for (uint32_t address : checked)
  {
    auto known = expectedBytes.find(address);
    uint8_t expected = known == expectedBytes.end() ? 0 : known->second;
    uint8_t actual = ram.Peek(address);
    if (expected != actual)
    {
      // "memory" goes into Fields once however many bytes differ, while every differing byte gets
      // its own line.
      if (!memoryDiffers)
        result.Fields.push_back("memory");
      memoryDiffers = true;
      result.Passed = false;
      char text[80];
      std::snprintf(text, sizeof text, "memory 0x%06X: expected 0x%02X, got 0x%02X", uint32_t(address), expected, actual);
      result.Differences.push_back(text);
    }
  }
  return result;
}
