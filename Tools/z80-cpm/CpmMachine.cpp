#include "CpmMachine.h"

#include <algorithm>

namespace
{
constexpr uint8_t kHalt = 0x76;
}

CCpmMachine::CCpmMachine()
  : m_ram(65536, 0)
{
  m_cpu.Init(this, nullptr);
  m_cpu.Reset();
}

bool CCpmMachine::Load(const std::vector<uint8_t>& program, std::string* error)
{
  if (program.empty())
  {
    *error = "the program is empty";
    return false;
  }
  if (program.size() > size_t(kTopOfMemory - kProgramStart))
  {
    *error = "the program is " + std::to_string(program.size()) + " bytes, more than the " +
             std::to_string(kTopOfMemory - kProgramStart) + " bytes of program memory";
    return false;
  }
  std::fill(m_ram.begin(), m_ram.end(), 0);
  std::copy(program.begin(), program.end(), m_ram.begin() + kProgramStart);

  // HALT ends a run call of the core with PC just after it, which is how the machine
  // notices a jump to 0 and a BDOS call; the word at 6 is the top of usable memory,
  // as the BDOS entry's jump address would be.
  m_ram[0x0000] = kHalt;
  m_ram[kBdosEntry] = kHalt;
  m_ram[6] = uint8_t(kTopOfMemory & 0xFF);
  m_ram[7] = uint8_t(kTopOfMemory >> 8);

  m_cpu.Reset();
  SZ80Registers r = m_cpu.GetRegisters();
  r.pc = kProgramStart;
  // A RET from the program's top level returns to 0.
  r.sp = uint16_t(kTopOfMemory - 2);
  m_ram[r.sp] = 0;
  m_ram[r.sp + 1] = 0;
  m_cpu.SetRegisters(r);
  return true;
}

CCpmMachine::EResult CCpmMachine::Execute(uint64_t maxCycles, const Sink& output)
{
  uint64_t spent = 0;
  constexpr int kSlice = 1 << 20;
  for (;;)
  {
    if (maxCycles && spent >= maxCycles)
      return EResult::CycleLimit;
    spent += uint64_t(m_cpu.Run(kSlice));
    uint16_t pc = m_cpu.GetPC();
    if (pc == 1 && m_ram[0] == kHalt)
      return EResult::Finished;
    if (pc == kBdosEntry + 1 && m_ram[kBdosEntry] == kHalt)
      Bdos(output);
  }
}

void CCpmMachine::Bdos(const Sink& output)
{
  SZ80Registers r = m_cpu.GetRegisters();
  uint8_t function = uint8_t(r.bc);
  switch (function)
  {
  case 0: // system reset: the program ends
    r.pc = 0;
    m_cpu.SetRegisters(r);
    return;
  case 2:
    output(std::string(1, char(r.de & 0xFF)));
    break;
  case 9:
  {
    // A string without its "$" stops at the end of memory rather than wrapping forever.
    std::string text;
    for (uint32_t a = r.de; a < 0x10000 && m_ram[a] != '$'; a++)
      text.push_back(char(m_ram[a]));
    output(text);
    break;
  }
  default:
    break;
  }
  // Return to the caller as the BDOS would.
  uint16_t ret = uint16_t(m_ram[r.sp] | (m_ram[uint16_t(r.sp + 1)] << 8));
  r.sp = uint16_t(r.sp + 2);
  r.pc = ret;
  m_cpu.SetRegisters(r);
}
