#pragma once
// The emulated net board until its 68000 side is built: the communication RAM is real
// memory, the network is never attached, and nothing runs.

#include "Network/NetBoard.h"

#include <array>

class CNetBoardBase : public INetBoard
{
public:
  void SetGame(const Game&) override {}
  int Init(uint8_t* netRAM, uint8_t* netBuffer) override;
  bool IsAttached() const override { return false; }
  bool IsRunning() const override { return false; }
  void RunFrame() override {}
  void Reset() override;
  void SaveState(CNamedBlockFile*) override {}
  void LoadState(CNamedBlockFile*) override {}

  uint8_t ReadCommRAM8(uint32_t offset) override;
  uint16_t ReadCommRAM16(uint32_t offset) override;
  uint32_t ReadCommRAM32(uint32_t offset) override;
  void WriteCommRAM8(uint32_t offset, uint8_t data) override;
  void WriteCommRAM16(uint32_t offset, uint16_t data) override;
  void WriteCommRAM32(uint32_t offset, uint32_t data) override;
  uint16_t ReadIORegister(uint32_t reg) override;
  void WriteIORegister(uint32_t reg, uint16_t data) override;

private:
  std::array<uint8_t, 0x10000> m_commRAM{};
  std::array<uint16_t, 0x100> m_ioRegisters{};
};

class CNetBoard : public CNetBoardBase
{
public:
  explicit CNetBoard(const Util::Config::Node& config);
  ~CNetBoard() override;
};
