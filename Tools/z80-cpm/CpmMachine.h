#pragma once
// A minimal CP/M machine around the Z80 core: 64 KB of RAM, the program at 0x100,
// console output through BDOS functions 2 and 9, and the end of the run when the
// program jumps to 0.

#include "CPU/Bus.h"
#include "CPU/Z80/Z80.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCpmMachine : public IBus
{
public:
  static constexpr uint16_t kProgramStart = 0x0100;
  static constexpr uint16_t kBdosEntry = 0x0005;
  static constexpr uint16_t kTopOfMemory = 0xFE00;

  CCpmMachine();

  // False with a message when the program is empty or does not fit below the top of memory.
  bool Load(const std::vector<uint8_t>& program, std::string* error);

  enum class EResult { Finished, CycleLimit };
  using Sink = std::function<void(const std::string&)>;
  // Runs until the program jumps to 0 or the cycle limit (0: none) is spent; the
  // program's console output goes to the sink, a piece after every BDOS call.
  EResult Execute(uint64_t maxCycles, const Sink& output);

  uint8_t Read8(uint32_t address) override { return m_ram[address & 0xFFFF]; }
  void Write8(uint32_t address, uint8_t value) override { m_ram[address & 0xFFFF] = value; }

private:
  void Bdos(const Sink& output);

  std::vector<uint8_t> m_ram;
  CZ80Cpu m_cpu;
};
