#pragma once
// The Motorola MPC105/MPC106 host bridge as far as the games touch it: its own 256-byte
// configuration register file (PCI device 0), the configuration address and data ports,
// and direct register writes. Configuration cycles for other devices go to the PCI bus.

#include <array>
#include <cstdint>

class CNamedBlockFile;
class CPCIConfigBus;

class CPCIHostBridge
{
public:
  CPCIHostBridge();
  ~CPCIHostBridge();

  void AttachPCIBus(CPCIConfigBus* bus);
  void SetModel(uint32_t model);
  uint32_t GetModel() const { return m_model; }

  // value is the word as the CPU wrote it: the byte-reversed PCI configuration address.
  void WriteConfigAddress(uint32_t value);
  uint32_t ReadConfigData(uint32_t width, uint32_t offset);
  void WriteConfigData(uint32_t width, uint32_t offset, uint32_t value);
  void WriteRegister(uint32_t reg, uint8_t value);
  void Reset();

  uint8_t RegisterByte(uint32_t reg) const { return m_regs[reg & 0xFF]; }
  uint32_t LatchedDevice() const { return m_device; }
  uint32_t LatchedRegister() const { return m_register; }

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

private:
  // Configuration accesses at register + offset may reach past register 0xFF; those
  // bytes do not exist, read as zero and take no writes.
  uint8_t Byte(uint32_t index) const { return index < m_regs.size() ? m_regs[index] : 0; }
  void SetByte(uint32_t index, uint8_t value)
  {
    if (index < m_regs.size())
      m_regs[index] = value;
  }
  void Store32(uint32_t reg, uint32_t value);

  uint32_t m_model = 0x105;
  CPCIConfigBus* m_bus = nullptr;
  std::array<uint8_t, 256> m_regs = {};
  uint32_t m_busNumber = 0;
  uint32_t m_device = 0;
  uint32_t m_function = 0;
  uint32_t m_register = 0;
};
