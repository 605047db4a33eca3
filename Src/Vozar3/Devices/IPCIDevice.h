#pragma once
// A device on the PCI configuration bus. The register number is the one the bus passes
// on; width is 8, 16 or 32 bits and offset the byte within the configuration data port.

#include <cstdint>

class IPCIDevice
{
public:
  virtual uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) = 0;
  virtual void WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data) = 0;
  virtual ~IPCIDevice() = default;
};
