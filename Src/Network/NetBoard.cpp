#include "Network/NetBoard.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Network/LinkConnection.h"

#include <cstring>

namespace
{
  constexpr uint32_t kAreaSize = 0x10000;
  constexpr uint32_t kAreaMask = kAreaSize - 1;
  constexpr uint32_t kSmallMask = 0xFF;
  constexpr int kFrameSlices = 4;
  constexpr int kSliceCycles = 66666;
  // Receives that may wait for their blocks; a silent cabinet is dropped long before a
  // game at four receives a frame makes this many.
  constexpr size_t kMaxPendingReceives = 16384;

  // Host-order words, with both bytes inside an area whose size is mask + 1.
  uint16_t GetWord(const uint8_t* area, uint32_t offset, uint32_t mask)
  {
    return uint16_t(area[offset & mask] | area[(offset + 1) & mask] << 8);
  }

  void PutWord(uint8_t* area, uint32_t offset, uint32_t mask, uint16_t value)
  {
    area[offset & mask] = uint8_t(value);
    area[(offset + 1) & mask] = uint8_t(value >> 8);
  }

  int NetBoardIRQAck(int)
  {
    Cpu68kSetIRQ(0);
    return -1;  // autovector
  }
}

CNetBoard::CNetBoard(const Util::Config::Node& config, LinkLimits limits) : m_config(config), m_limits(limits)
{
  LogDebug("Built Net Board\n");
}

CNetBoard::~CNetBoard()
{
  m_link.reset();
  LogDebug("Destroyed Net Board\n");
}

int CNetBoard::Init(uint8_t* netRAM, uint8_t* netBuffer)
{
  m_link.reset();
  m_netRAM = netRAM;
  m_commRAM = netBuffer;
  m_ioRegisters = netBuffer ? netBuffer + kAreaSize : nullptr;
  m_attached = m_game.netboard && m_config["Network"].ReadAsOr<bool>(true);
  m_control.fill(0);

  LogDebug("Init netboard\n");
  Cpu68kSetContext(m_context);
  Cpu68kInit();
  Cpu68kAttachBus(this);
  Cpu68kSetIRQAckCallback(NetBoardIRQAck);
  Cpu68kGetContext(m_context);

  m_portIn = uint16_t(m_config["PortIn"].ReadAsOr<unsigned>(1970));
  m_portOut = uint16_t(m_config["PortOut"].ReadAsOr<unsigned>(1970));
  m_addressOut = m_config["AddressOut"].ReadAsOr<std::string>("127.0.0.1");
  std::string addressIn = m_config["AddressIn"].ReadAsOr<std::string>("");
  // Nothing listens unless this board takes part in a link; the connection is made
  // in the background, and the board sends nothing until it stands.
  if (m_attached)
  {
    m_link = std::make_unique<CLinkConnection>(m_addressOut, m_portOut, LinkListenAddress(addressIn, m_addressOut),
                                               m_portIn, m_limits);
    m_link->StartConnecting();
  }
  return 0;
}

bool CNetBoard::IsLinkConnected() const { return m_link && m_link->WasConnected(); }

bool CNetBoard::IsRunning() const
{
  return m_attached && m_ioRegisters && m_ioRegisters[0xC0] != 0;
}

void CNetBoard::RunFrame()
{
  if (!IsRunning())
    return;
  if (m_link && !m_link->IsConnected())
    m_link->StartConnecting();
  DeliverPendingBlocks(0);
  // The 68000 program sends and receives several blocks a frame: a neighbour that answers
  // none of them must cost the frame one wait, not one each.
  m_frameDeadline = SocketNowMs() + m_limits.frameWaitMs;
  Cpu68kSetContext(m_context);
  for (int i = 0; i < kFrameSlices; i++)
  {
    Cpu68kSetIRQ(5);
    Cpu68kRun(kSliceCycles);
  }
  Cpu68kGetContext(m_context);
  m_frameDeadline = -1;
}

int CNetBoard::FrameWaitLeft() const
{
  if (m_frameDeadline < 0)
    return m_limits.frameWaitMs;
  const int64_t left = m_frameDeadline - SocketNowMs();
  return left > 0 ? int(left) : 0;
}

void CNetBoard::Reset()
{
  m_recvOffset = m_recvSize = m_sendOffset = m_sendSize = 0;
  m_pendingReceives.clear();
  if (!m_netRAM)
    return;
  Cpu68kSetContext(m_context);
  LogDebug("RESET NetBoard PC=%06X\n", Cpu68kGetPC());
  Cpu68kReset();
  Cpu68kGetContext(m_context);
}

// The 68000 runs on at once for a request of the board's own hardware; its bus access
// is part of the running program, so this is a run inside the run.
void CNetBoard::RunNested(int level, int cycles)
{
  Cpu68kSetIRQ(level);
  Cpu68kRun(cycles);
}

uint8_t CNetBoard::Read8(uint32_t address)
{
  const uint32_t offset = address & kAreaMask;
  switch ((address >> 16) & 0xF)
  {
  case 0x0:
    return m_netRAM ? m_netRAM[offset ^ 1] : 0;
  case 0x4:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ctrlrw[%x]\n", address);
    if ((offset & kSmallMask) != 0)
      LogDebug("unknown 400(%x)\n", offset & kSmallMask);
    return m_control[offset & kSmallMask];
  case 0x8:
    return m_commRAM ? m_commRAM[offset ^ 1] : 0;
  case 0xC:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ioreg[%x]\n", address);
    if ((offset & kSmallMask) == 0x11 && m_game.name == "spikeofe")
      return 5;
    return m_ioRegisters ? m_ioRegisters[(offset ^ 1) & kSmallMask] : 0;
  default:
    LogDebug("NetBoard 68K: Unknown R8 (%02X) addr=%x\n", (address >> 16) & 0xF, address);
    return 0;
  }
}

uint16_t CNetBoard::Read16(uint32_t address)
{
  const uint32_t offset = address & kAreaMask;
  switch ((address >> 16) & 0xF)
  {
  case 0x0:
    return m_netRAM ? GetWord(m_netRAM, offset, kAreaMask) : 0;
  case 0x4:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ctrlrw[%x]\n", address);
    if ((offset & kSmallMask) != 0)
      LogDebug("unknown 400(%x)\n", offset & kSmallMask);
    return GetWord(m_control.data(), offset, kSmallMask);
  case 0x8:
    return m_commRAM ? GetWord(m_commRAM, offset, kAreaMask) : 0;
  case 0xC:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ioreg[%x]\n", address);
    return m_ioRegisters ? GetWord(m_ioRegisters, offset, kSmallMask) : 0;
  default:
    LogDebug("NetBoard 68K: Unknown R16 %02X addr=%x\n", (address >> 16) & 0xF, address);
    return 0;
  }
}

uint32_t CNetBoard::Read32(uint32_t address)
{
  const uint32_t offset = address & kAreaMask;
  switch ((address >> 16) & 0xF)
  {
  case 0x0:
    if (!m_netRAM)
      return 0;
    return uint32_t(GetWord(m_netRAM, offset, kAreaMask)) << 16 | GetWord(m_netRAM, offset + 2, kAreaMask);
  case 0x8:
    if (!m_commRAM)
      return 0;
    return uint32_t(GetWord(m_commRAM, offset, kAreaMask)) << 16 | GetWord(m_commRAM, offset + 2, kAreaMask);
  default:
    LogDebug("NetBoard 68K: Unknown R32 (%02X) a=%x\n", (address >> 16) & 0xF, address);
    return 0;
  }
}

void CNetBoard::Write8(uint32_t address, uint8_t data)
{
  const uint32_t offset = address & kAreaMask;
  switch ((address >> 16) & 0xF)
  {
  case 0x0:
    if (m_netRAM)
      m_netRAM[offset ^ 1] = data;
    return;
  case 0x4:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ctrlrw[%x]\n", address);
    WriteControl(offset & kSmallMask, data, false);
    return;
  case 0x8:
    if (m_commRAM)
      m_commRAM[offset ^ 1] = data;
    return;
  case 0xC:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ioreg[%x]\n", address);
    WriteIOByte(offset & kSmallMask, data);
    return;
  default:
    LogDebug("NetBoard 68K: Unknown W8 (%x) %06X<-%02X\n", (address >> 16) & 0xF, address, data);
    return;
  }
}

void CNetBoard::Write16(uint32_t address, uint16_t data)
{
  const uint32_t offset = address & kAreaMask;
  switch ((address >> 16) & 0xF)
  {
  case 0x0:
    if (m_netRAM)
      PutWord(m_netRAM, offset, kAreaMask, data);
    return;
  case 0x4:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ctrlrw[%x]\n", address);
    WriteControl(offset & kSmallMask, data, true);
    return;
  case 0x8:
    if (m_commRAM)
      PutWord(m_commRAM, offset, kAreaMask, data);
    return;
  case 0xC:
    if (offset > kSmallMask)
      LogDebug("OUT OF RANGE ioreg[%x]\n", address);
    WriteIOWord(offset & kSmallMask, data);
    return;
  default:
    LogDebug("NetBoard 68K: Unknown W16 (%x) %06X<-%04X\n", (address >> 16) & 0xF, address, data);
    return;
  }
}

void CNetBoard::Write32(uint32_t address, uint32_t data)
{
  const uint32_t offset = address & kAreaMask;
  uint8_t* area = nullptr;
  switch ((address >> 16) & 0xF)
  {
  case 0x0: area = m_netRAM; break;
  case 0x8: area = m_commRAM; break;
  default:
    LogDebug("NetBoard 68K: Unknown W32 (%x) %08X<-%08X\n", (address >> 16) & 0xF, address, data);
    return;
  }
  if (!area)
    return;
  PutWord(area, offset, kAreaMask, uint16_t(data >> 16));
  PutWord(area, offset + 2, kAreaMask, uint16_t(data));
}

void CNetBoard::WriteControl(uint32_t offset, uint16_t data, bool word)
{
  if (word)
    PutWord(m_control.data(), offset, kSmallMask, data);
  else
    m_control[offset] = uint8_t(data);
  switch (offset)
  {
  case 0x40:  // interrupt 5 acknowledged
    Cpu68kSetIRQ(0);
    Cpu68kSetIRQ(4);
    break;
  case 0xA0:  // interrupt 2 acknowledged
    if (m_ioRegisters)
      m_ioRegisters[0] |= 1;
    Cpu68kSetIRQ(0);
    break;
  case 0x00:
  case 0x80:
  case 0xC0:
  case 0xE0:
    break;
  default:
    LogDebug("unknown 400(%x)\n", offset);
    break;
  }
}

void CNetBoard::WriteIOByte(uint32_t offset, uint8_t data)
{
  if (!m_ioRegisters)
    return;
  m_ioRegisters[(offset ^ 1) & kSmallMask] = data;
  switch (offset)
  {
  case 0x15:  // receive control
    if (data == 0x80)
      ReceiveBlock();
    else if (data == 0x01)
      Cpu68kSetIRQ(0);
    break;
  case 0x17:
    if (data == 0x8C)
      RunNested(6, 6000);
    break;
  case 0x1B:  // transmit control
    if (data == 0x80)
      SendBlock();
    break;
  case 0x1D:
    if (data == 0x8C)
      RunNested(6, 10000);
    break;
  // The offset and size registers take their low half first.
  case 0x41: m_recvOffset = uint16_t(m_recvOffset >> 8 | data << 8); break;
  case 0x43: m_recvSize = uint16_t(m_recvSize >> 8 | data << 8); break;
  case 0x45: m_sendOffset = uint16_t(m_sendOffset >> 8 | data << 8); break;
  case 0x47: m_sendSize = uint16_t(m_sendSize >> 8 | data << 8); break;
  case 0x89:
    if (m_commRAM && (m_game.name == "spikeout" || m_game.name == "spikeofe"))
      m_commRAM[4] = data;
    break;
  case 0x01: case 0x03: case 0x05: case 0x19: case 0x29: case 0x2F: case 0x51: case 0x55: case 0x57:
  case 0x59: case 0x5B: case 0x5D: case 0x5F: case 0x81: case 0x83: case 0x85: case 0x87: case 0x88:
  case 0x8A: case 0x8B:
    break;
  default:
    LogDebug("unknown c00(%x)\n", offset);
    break;
  }
}

void CNetBoard::WriteIOWord(uint32_t offset, uint16_t data)
{
  switch (offset)
  {
  case 0x88:
    PutWord(m_ioRegisters, offset, kSmallMask, data);
    Cpu68kSetIRQ(4);
    Cpu68kRun(1000);
    Cpu68kSetIRQ(2);
    break;
  case 0x8A:
    PutWord(m_ioRegisters, offset, kSmallMask, data);
    break;
  default:
    LogDebug("unknown c00(%x)\n", offset);
    break;
  }
}

// A receive takes the previous cabinet's next block when it comes within what is left of the
// frame's wait; one that has not come by then waits with its offset, and every later receive
// queues behind it, so that each block lands where its own receive asked for it, in turn, at
// a later receive or the start of a later frame. A slow or silent cabinet never holds up the
// frame.
void CNetBoard::ReceiveBlock()
{
  if (!m_link || !m_commRAM || !m_link->IsConnected())
    return;
  if (m_pendingReceives.size() >= kMaxPendingReceives)
  {
    if (!m_pendingFullReported)
      LogError("Net board: %zu receives wait for blocks from the previous cabinet; further receives get nothing "
               "until blocks come.", m_pendingReceives.size());
    m_pendingFullReported = true;
    return;
  }
  m_pendingReceives.push_back(m_recvOffset);
  DeliverPendingBlocks(FrameWaitLeft());
}

void CNetBoard::DeliverPendingBlocks(int milliseconds)
{
  if (m_pendingReceives.empty())
    return;
  if (!m_link || !m_commRAM || !m_link->IsConnected())
  {
    // What the lost cabinet still owed never comes; a new one starts afresh.
    m_pendingReceives.clear();
    return;
  }
  const int64_t deadline = SocketNowMs() + milliseconds;
  while (!m_pendingReceives.empty())
  {
    const int64_t left = deadline - SocketNowMs();
    switch (m_link->Poll(left > 0 ? int(left) : 0))
    {
    case LinkPoll::Message:
      DeliverBlock(m_link->Message(), m_pendingReceives.front());
      m_pendingReceives.pop_front();
      m_pendingFullReported = false;
      break;
    case LinkPoll::Pending:
      return;
    case LinkPoll::Lost:
      m_pendingReceives.clear();
      return;
    }
  }
}

// A block goes into comm RAM at the receive offset; what would run past the end of comm
// RAM is dropped.
void CNetBoard::DeliverBlock(const std::vector<uint8_t>& message, uint16_t offset)
{
  const size_t room = kAreaSize - offset;
  const size_t count = message.size() < room ? message.size() : room;
  if (count < message.size())
    LogError("Net board: a block of %zu bytes from the previous cabinet does not fit at comm RAM offset %04X; "
             "%zu bytes are dropped.", message.size(), unsigned(offset), message.size() - count);
  // An empty block has no bytes (and its buffer may have no storage at all).
  if (count > 0)
    memcpy(m_commRAM + offset, message.data(), count);
}

void CNetBoard::SendBlock()
{
  if (!m_link || !m_commRAM || !m_link->IsConnected())
    return;
  const uint8_t* data = m_commRAM + m_sendOffset;
  if (uint32_t(m_sendOffset) + m_sendSize > kAreaSize)
  {
    // A block that runs past the end of comm RAM continues at its start.
    m_sendScratch.resize(m_sendSize);
    for (uint32_t i = 0; i < m_sendSize; i++)
      m_sendScratch[i] = m_commRAM[(m_sendOffset + i) & kAreaMask];
    data = m_sendScratch.data();
  }
  // The link's thread sends it. A next cabinet that takes nothing fills the queue: then a
  // block that finds no room within what is left of the frame's wait is not sent, as on a
  // lost link, until the cabinet takes blocks again or is dropped after the stall limit.
  switch (m_link->Send(data, m_sendSize, FrameWaitLeft()))
  {
  case LinkSend::Queued:
    m_sendFullReported = false;
    break;
  case LinkSend::Full:
    if (!m_sendFullReported)
      LogError("Net board: the next cabinet takes no blocks; blocks are not sent until it does.");
    m_sendFullReported = true;
    break;
  case LinkSend::Lost:
    break;
  }
}

uint8_t CNetBoard::ReadCommRAM8(uint32_t offset) { return m_commRAM ? m_commRAM[offset & kAreaMask] : 0; }

uint16_t CNetBoard::ReadCommRAM16(uint32_t offset)
{
  return m_commRAM ? GetWord(m_commRAM, offset, kAreaMask) : 0;
}

uint32_t CNetBoard::ReadCommRAM32(uint32_t offset)
{
  if (!m_commRAM)
    return 0;
  return uint32_t(GetWord(m_commRAM, offset, kAreaMask)) | uint32_t(GetWord(m_commRAM, offset + 2, kAreaMask)) << 16;
}

void CNetBoard::WriteCommRAM8(uint32_t offset, uint8_t data)
{
  if (m_commRAM)
    m_commRAM[offset & kAreaMask] = data;
}

void CNetBoard::WriteCommRAM16(uint32_t offset, uint16_t data)
{
  if (m_commRAM)
    PutWord(m_commRAM, offset, kAreaMask, data);
}

void CNetBoard::WriteCommRAM32(uint32_t offset, uint32_t data)
{
  if (!m_commRAM)
    return;
  PutWord(m_commRAM, offset, kAreaMask, uint16_t(data));
  PutWord(m_commRAM, offset + 2, kAreaMask, uint16_t(data >> 16));
}

uint16_t CNetBoard::ReadIORegister(uint32_t reg)
{
  if (!IsRunning())
    return 0;
  return GetWord(m_ioRegisters, reg & kSmallMask, kSmallMask);
}

void CNetBoard::WriteIORegister(uint32_t reg, uint16_t data)
{
  if (!m_ioRegisters)
    return;
  if ((reg & kSmallMask) == 0xC0 && (data == 0 || !IsRunning()))
    Reset();
  PutWord(m_ioRegisters, reg & kSmallMask, kSmallMask, data);
}
