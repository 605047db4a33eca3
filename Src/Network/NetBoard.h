#pragma once
// The net board as the main board sees it: communication RAM and I/O registers at
// 0xC0000000, a frame per board frame, and its own save block. CNetBoard is the real
// board: its 68000 runs the program the game puts in net RAM and moves its blocks over
// the cabinet link.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"
#include "Games/Game.h"
#include "Network/CabinetLink.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CLinkConnection;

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

class CNetBoard : public IBus, public INetBoard
{
public:
  explicit CNetBoard(const Util::Config::Node& config, LinkLimits limits = {});
  ~CNetBoard() override;

  // The 68000's bus.
  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  void Write8(uint32_t address, uint8_t data) override;
  void Write16(uint32_t address, uint16_t data) override;
  void Write32(uint32_t address, uint32_t data) override;

  void SetGame(const Game& game) override { m_game = game; }
  int Init(uint8_t* netRAM, uint8_t* netBuffer) override;
  bool IsAttached() const override { return m_attached; }
  bool IsRunning() const override;
  void RunFrame() override;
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

  // For tests and the status line.
  const CLinkConnection* GetLink() const { return m_link.get(); }
  bool IsLinkConnected() const;
  uint16_t GetReceiveOffset() const { return m_recvOffset; }
  uint16_t GetReceiveSize() const { return m_recvSize; }
  uint16_t GetSendOffset() const { return m_sendOffset; }
  uint16_t GetSendSize() const { return m_sendSize; }

private:
  void WriteIOByte(uint32_t offset, uint8_t data);
  void WriteIOWord(uint32_t offset, uint16_t data);
  void WriteControl(uint32_t offset, uint16_t data, bool word);
  void ReceiveBlock();
  void DeliverPendingBlocks(int milliseconds);
  void DeliverBlock(const std::vector<uint8_t>& message, uint16_t offset);
  void SendBlock();
  int FrameWaitLeft() const;
  void RunNested(int level, int cycles);

  const Util::Config::Node& m_config;
  LinkLimits m_limits;
  Cpu68kContext m_context;
  uint8_t* m_netRAM = nullptr;
  uint8_t* m_commRAM = nullptr;
  uint8_t* m_ioRegisters = nullptr;
  std::array<uint8_t, 0x100> m_control{};
  bool m_attached = false;
  uint16_t m_recvOffset = 0;
  uint16_t m_recvSize = 0;
  uint16_t m_sendOffset = 0;
  uint16_t m_sendSize = 0;
  // The offsets of the receives whose blocks had not come within their frame's wait, oldest
  // first: each block goes to its own receive's offset, in the order the receives were made.
  std::deque<uint16_t> m_pendingReceives;
  bool m_pendingFullReported = false;
  // Where the running frame's one wait for the link ends, shared by all its receives and
  // sends; -1 outside a frame, where each waits on its own.
  int64_t m_frameDeadline = -1;
  bool m_sendFullReported = false;
  uint16_t m_portIn = 1970;
  uint16_t m_portOut = 1970;
  std::string m_addressOut = "127.0.0.1";
  std::unique_ptr<CLinkConnection> m_link;
  std::vector<uint8_t> m_sendScratch;
  Game m_game;
};
