#pragma once
// A Zilog Z80 as one object per emulated processor. Memory and ports are reached only
// through the owning board's IBus; the board raises NMI and INT between or during run
// calls. Instruction timing is one fixed count per instruction, so a run budget is
// checked with a single subtraction.

#include <cstdint>
#include <string>

class IBus;
class CNamedBlockFile;
class CZ80Cpu;

// Asked for the data byte of an accepted maskable interrupt: the opcode on the bus in
// mode 0, the vector byte in mode 2; ignored in mode 1.
using Z80IntAckCallback = int (*)(CZ80Cpu* cpu);

// The programmer's view of the registers, with the alternate set already resolved
// through the bank selectors; for debuggers, tests and tools.
struct SZ80Registers
{
  uint16_t af = 0, bc = 0, de = 0, hl = 0;
  uint16_t altAF = 0, altBC = 0, altDE = 0, altHL = 0;
  uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  uint8_t i = 0, r = 0;
  uint8_t iff1 = 0, iff2 = 0, im = 0;
};

class CZ80Cpu
{
public:
  static constexpr uint32_t kSaveStateSize = 38;

  CZ80Cpu() = default;
  ~CZ80Cpu();
  CZ80Cpu(const CZ80Cpu&) = delete;
  CZ80Cpu& operator=(const CZ80Cpu&) = delete;

  void Init(IBus* bus, Z80IntAckCallback callback);
  void Reset();

  // Executes instructions until the budget is spent or a HALT ends the call; returns
  // the cycles used (more than asked when the last instruction overran, less after HALT).
  int Run(int cycles);
  // Exactly one instruction followed by the interrupt examination; its cycle count.
  int Step();

  void SetINT(uint8_t level) { m_intLine = level; }
  void TriggerNMI() { m_nmiPending = 1; }
  uint16_t GetPC() const { return m_pc; }

  void SaveState(CNamedBlockFile* file, const std::string& blockName) const;
  void LoadState(CNamedBlockFile* file, const std::string& blockName);

  // The 38-byte save record, also used by SaveState/LoadState.
  void SerializeState(uint8_t out[kSaveStateSize]) const;
  void DeserializeState(const uint8_t in[kSaveStateSize]);

  SZ80Registers GetRegisters() const;
  void SetRegisters(const SZ80Registers& regs);
  uint8_t GetINTLine() const { return m_intLine; }
  bool IsNMIPending() const { return m_nmiPending != 0; }

private:
  friend struct SZ80Exec;
  template <bool SingleStep> int Execute(int cycles);

  // Field order follows the save record.
  uint16_t m_bc[2] = {0, 0};
  uint16_t m_de[2] = {0, 0};
  uint16_t m_hl[2] = {0, 0};
  uint16_t m_af[2] = {0, 0};
  uint16_t m_ir = 0;
  uint16_t m_ix = 0;
  uint16_t m_iy = 0;
  uint16_t m_sp = 0xF000;
  uint16_t m_pc = 0;
  uint8_t m_iff = 0;        // bit 0 IFF1, bit 1 IFF2
  uint8_t m_im = 0;
  int32_t m_regBank = 0;    // which bank holds the current BC, DE, HL
  int32_t m_afBank = 0;     // which AF word is current
  IBus* m_bus = nullptr;
  uint8_t m_nmiPending = 0;
  uint8_t m_intLine = 0;
  Z80IntAckCallback m_callback = nullptr;
};
