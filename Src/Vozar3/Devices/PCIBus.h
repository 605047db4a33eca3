#pragma once
// Routes configuration cycles from the host bridge to the PCI device with the addressed
// device number. Devices are not owned.

#include "Vozar3/Devices/IPCIDevice.h"

#include <cstdint>
#include <utility>
#include <vector>

class CPCIConfigBus
{
public:
  CPCIConfigBus();
  ~CPCIConfigBus();

  void AttachDevice(int number, IPCIDevice* device);
  void Clear() { m_devices.clear(); }

  uint32_t ReadConfig(int device, uint32_t reg, uint32_t width, uint32_t offset);
  void WriteConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data);

private:
  IPCIDevice* Find(int device) const;

  std::vector<std::pair<int, IPCIDevice*>> m_devices;
};

// The main board's own answers as PCI device 16; the board's IPCIDevice view forwards here.
uint32_t Vozar3ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset);
void Vozar3WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data);
