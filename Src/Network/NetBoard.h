#pragma once
// The net board as the main board sees it: communication RAM and I/O registers at
// 0xC0000000, a frame per board frame, and its own save block.

#include <cstdint>
#include <string>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
struct Game;

class INetBoard
{
public:
  virtual ~INetBoard() = default;
  virtual void SetGame(const Game& game) = 0;
  virtual int Init(uint8_t* netRAM, uint8_t* netBuffer) = 0;
  virtual bool IsAttached() const = 0;
  virtual bool IsRunning() const = 0;
  virtual void RunFrame() = 0;
  virtual void Reset() = 0;
  virtual void SaveState(CNamedBlockFile* file) = 0;
  virtual void LoadState(CNamedBlockFile* file) = 0;
  virtual std::string GetDiagnostics() const { return {}; }

  virtual uint8_t ReadCommRAM8(uint32_t offset) = 0;
  virtual uint16_t ReadCommRAM16(uint32_t offset) = 0;
  virtual uint32_t ReadCommRAM32(uint32_t offset) = 0;
  virtual void WriteCommRAM8(uint32_t offset, uint8_t data) = 0;
  virtual void WriteCommRAM16(uint32_t offset, uint16_t data) = 0;
  virtual void WriteCommRAM32(uint32_t offset, uint32_t data) = 0;
  virtual uint16_t ReadIORegister(uint32_t reg) = 0;
  virtual void WriteIORegister(uint32_t reg, uint16_t data) = 0;
};
