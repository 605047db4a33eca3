/*
 * Models the MPC105/MPC106 host bridge's PCI configuration path. WriteConfigAddress latches bus,
 * device, function and register from a byte-reversed CPU word. ReadConfigData and WriteConfigData
 * then either use the bridge's own 256-byte register file (device 0) or forward the cycle to the
 * attached CPCIConfigBus. Reset fills the register file with model-dependent defaults, so SetModel
 * has to come before Reset to show in the registers. SaveState and LoadState carry the register
 * file and the latched address as one fixed-size block.
 */
#include "Vozar3/Devices/MPC10x.h"
#include "Core/Logger.h"
#include "Vozar3/Devices/PCIBus.h"
#include "Vozar3/SaveBlock.h"

namespace
{
  // The 256 register bytes plus the four latched U32 fields that SaveState writes.
  constexpr size_t kBlockSize = 256 + 16;

  // Swaps the byte order: 0x12345678 becomes 0x78563412.
  uint32_t ByteReversed(uint32_t value)
  {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
  }
}

CPCIHostBridge::CPCIHostBridge()
{
  LogDebug("Built MPC10x\n");
}

CPCIHostBridge::~CPCIHostBridge()
{
  m_bus = nullptr;
  LogDebug("Destroyed MPC10x\n");
}

void CPCIHostBridge::AttachPCIBus(CPCIConfigBus* bus)
{
  m_bus = bus;
  LogDebug("MPC10x connected to a PCI bus\n");
}

// An unknown model is logged and replaced by MPC105. The register file reflects the model only
// after the next Reset.
void CPCIHostBridge::SetModel(uint32_t model)
{
  if (model != 0x105 && model != 0x106)
  {
    LogError("%s:%d: Invalid MPC10x model number (%X).", __FILE__, __LINE__, model);
    model = 0x105;
  }
  m_model = model;
  LogDebug("MPC10x set to MPC%X\n", m_model);
}

// Example: the CPU writes 0x00800080, which reverses to 0x80008000 and gives register 0, function
// 0, device 16, bus 0.
void CPCIHostBridge::WriteConfigAddress(uint32_t value)
{
  uint32_t v = ByteReversed(value);
  m_register = v & 0xFF;
  m_function = (v >> 8) & 7;
  m_device = (v >> 11) & 31;
  m_busNumber = (v >> 16) & 0xFF;
  if (m_busNumber != 0)
    LogDebug("Multiple PCI buses detected!\n");
}

uint32_t CPCIHostBridge::ReadConfigData(uint32_t width, uint32_t offset)
{
  if (m_device == 0)
  {
    // The lowest address lands in the top byte. After an MPC105 Reset, register bytes 57 10 01 00
    // read as 0x57100100 at width 32.
    uint32_t p = m_register + offset;
    switch (width)
    {
    case 8:
      return Byte(p);
    case 16:
      return uint32_t(Byte(p)) << 8 | Byte(p + 1);
    case 32:
      return uint32_t(Byte(p)) << 24 | uint32_t(Byte(p + 1)) << 16 | uint32_t(Byte(p + 2)) << 8 | Byte(p + 3);
    default:
      LogError("MPC10x internal error: invalid access size (%d-bits)", int(width));
      // As for another device: the bridge itself is not on the bus, so nothing answers.
      return 0;
    }
  }
  if (!m_bus)
    return 0;
  // The device receives (register >> 2) & 0x3C, so register 0x40 becomes 0x10 and registers 0x10
  // to 0x1F all become 0x04. The latched function and bus number are not passed on.
  return m_bus->ReadConfig(int(m_device), (m_register >> 2) & 0x3C, width, offset);
}

void CPCIHostBridge::WriteConfigData(uint32_t width, uint32_t offset, uint32_t value)
{
  if (m_device == 0)
  {
    uint32_t p = m_register + offset;
    switch (width)
    {
    case 8:
      SetByte(p, uint8_t(value));
      break;
    case 16:
      SetByte(p, uint8_t(value >> 8));
      SetByte(p + 1, uint8_t(value));
      break;
    case 32:
      SetByte(p, uint8_t(value >> 24));
      SetByte(p + 1, uint8_t(value >> 16));
      SetByte(p + 2, uint8_t(value >> 8));
      SetByte(p + 3, uint8_t(value));
      break;
    default:
      LogError("MPC10x internal error: invalid access size (%d-bits)", int(width));
      break;
    }
    return;
  }
  if (m_bus)
    m_bus->WriteConfig(int(m_device), (m_register >> 2) & 0x3C, width, offset, value);
}

void CPCIHostBridge::WriteRegister(uint32_t reg, uint8_t value)
{
  // Direct writes bypass the latched configuration address. The little-endian bit is still stored,
  // even though setting it only logs.
  reg &= 0xFF;
  m_regs[reg] = value;
  if (reg == 0xA8 && (value & 0x20))
    LogError("MPC10x little endian mode not yet implemented!");
}

void CPCIHostBridge::Store32(uint32_t reg, uint32_t value)
{
  // Stores lowest byte first; bytes past 0xFF are dropped by SetByte.
  for (uint32_t i = 0; i < 4; i++)
    SetByte(reg + i, uint8_t(value >> (8 * i)));
}

void CPCIHostBridge::Reset()
{
  m_regs.fill(0);
  // With the latched address cleared, configuration accesses go to device 0, register 0 until the
  // CPU writes a new address.
  m_busNumber = m_device = m_function = m_register = 0;
  bool is106 = m_model == 0x106;
  // Little-endian register contents: vendor 0x1057, then the device id.
  Store32(0x00, is106 ? 0x00021057 : 0x00011057);
  Store32(0x04, 0x00800006);
  Store32(0x08, 0x00060000);
  Store32(0x0C, is106 ? 0x00000800 : 0);
  Store32(0x70, is106 ? 0x00CD0000 : 0);
  Store32(0xA8, 0x0010FF00);
  Store32(0xAC, 0x060C000C);
  Store32(0xB8, 0x04000000);
  Store32(0xC0, is106 ? 0x00000100 : 0);
  Store32(0xE0, is106 ? 0x00420FFF : 0);
  Store32(0xE8, is106 ? 0x00200000 : 0);
  Store32(0xF0, 0x0000FF02);
  Store32(0xF4, 0x00030000);
  Store32(0xFC, 0x00000010);
  LogDebug("MPC%X reset\n", m_model);
}

void CPCIHostBridge::SaveState(CNamedBlockFile* file) const
{
  CSaveBlockWriter block;
  block.Bytes(m_regs.data(), m_regs.size());
  block.U32(m_busNumber);
  block.U32(m_device);
  block.U32(m_function);
  block.U32(m_register);
  block.WriteBlock(file, "MPC10x", "Src\\Vozar3\\MPC10x");
}

void CPCIHostBridge::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader block;
  // A missing or short block returns before any field is touched, so the bridge keeps its current
  // state.
  if (!block.Load(file, "MPC10x", kBlockSize))
  {
    LogError("Unable to load MPC%X state. Save state file is corrupt.", m_model);
    return;
  }
  block.Bytes(m_regs.data(), m_regs.size());
  m_busNumber = block.U32();
  m_device = block.U32();
  m_function = block.U32();
  m_register = block.U32();
}
