/*
 * Keeps a list of (device number, device) pairs and sends each configuration read or write to the
 * first pair whose number matches. Unmatched reads return 0 and unmatched writes are only logged.
 * The two free functions give the main board's fixed answers as device 16.
 */
#include "Vozar3/Devices/PCIBus.h"
#include "Core/Logger.h"

CPCIConfigBus::CPCIConfigBus()
{
  LogDebug("Built PCI bus\n");
}

CPCIConfigBus::~CPCIConfigBus()
{
  LogDebug("Destroyed PCI bus\n");
}

void CPCIConfigBus::AttachDevice(int number, IPCIDevice* device)
{
  // There is no duplicate check: a second device with the same number is appended, but Find stops
  // at the first one.
  m_devices.emplace_back(number, device);
  LogDebug("Attached device %d to PCI bus\n", number);
}

IPCIDevice* CPCIConfigBus::Find(int device) const
{
  for (const auto& entry : m_devices)
  {
    if (entry.first == device)
      return entry.second;
  }
  return nullptr;
}

uint32_t CPCIConfigBus::ReadConfig(int device, uint32_t reg, uint32_t width, uint32_t offset)
{
  if (IPCIDevice* target = Find(device))
    return target->ReadPCIConfig(device, reg, width, offset);
  LogDebug("PCI read request for unknown device (device=%d,reg=%X)\n", device, reg);
  return 0;
}

void CPCIConfigBus::WriteConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data)
{
  if (IPCIDevice* target = Find(device))
  {
    target->WritePCIConfig(device, reg, width, offset, data);
    return;
  }
  LogDebug("PCI write request for unknown device (device=%d, reg=%X, data=%X)\n", device, reg, data);
}

uint32_t Vozar3ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset)
{
  (void)offset;
  // Only 32-bit reads get an answer, and offset is ignored. Every register except device 16,
  // register 0 reads 0.
  if (width == 8 || width == 16)
  {
    LogDebug("Vozar 3: %d-bit PCI read request for reg=%02X\n", int(width), reg);
    return 0;
  }
  if (device == 16 && reg == 0)
    return 0x182711DB;
  LogDebug("Vozar 3: PCI read request for device=%d, reg=%02X\n", device, reg);
  return 0;
}

void Vozar3WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data)
{
  (void)offset;
  LogDebug("Vozar 3: PCI %d-bit write request for device=%d, reg=%02X, data=%08X\n", int(width), device, reg, data);
}
