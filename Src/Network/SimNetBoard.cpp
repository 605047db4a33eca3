/*
 * Stands in for the net board's 68000 by stepping a state machine once per frame: start, init,
 * testing, ready or error. Each step writes the status words and comm-bank header that the game
 * reads through the I/O registers. In testing, the cabinets check each other's build identity and
 * count themselves around the ring over a CLinkConnection; a single-machine loopback skips this.
 * In ready, each frame relays every cabinet's segment around the ring into the fill bank, then
 * swaps the fill and visible banks. One frame deadline covers all sends and receives. An exchange
 * cut off by that deadline resumes in a later frame, which replays what was already heard and
 * skips sends already made.
 */
#include "Network/SimNetBoard.h"
#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/Logger.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
  // The net buffer holds two banks of this size. Each bank has a header below kSlotBase, then one
  // slot per segment.
  constexpr uint32_t kBankSize = 0x10000;
  constexpr uint32_t kNetRAMSize = 0x10000;
  constexpr uint32_t kNetBufferSize = 0x20000;
  constexpr uint32_t kSlotBase = 0x100;
  constexpr uint32_t kStateMagic = 0x534E4254;

  // The two families run different handshakes and header layouts. A game matches by its own name
  // first, then by its parent's name.
  const char* const kFamily1[] = { "daytona2", "harley", "scud", "srally2", "skichamp", "spikeout", "spikeofe" };
  const char* const kFamily2[] = { "lemans24", "von2", "dirtdvls" };

  uint16_t Swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

  int FamilyOf(const std::string& name)
  {
    for (const char* set : kFamily1)
      if (name == set)
        return 1;
    for (const char* set : kFamily2)
      if (name == set)
        return 2;
    return 0;
  }

  const char* StateName(int state)
  {
    static const char* const names[] = { "start", "init", "testing", "ready", "error" };
    // Any state outside 0..4 shows as "?".
    return state >= 0 && state <= 4 ? names[state] : "?";
  }

  void AppendHex(std::string& out, const uint8_t* bytes, size_t count)
  {
    // Holds two hex digits and the terminator.
    char two[3];
    for (size_t i = 0; i < count; i++)
    {
      snprintf(two, sizeof(two), "%02x", bytes[i]);
      out += two;
    }
  }
}

// Changes whenever the relay or the handshake changes, so that cabinets of different
// builds refuse to link.
const uint8_t CSimNetBoard::kBuildIdentity[8] = { 'K', 'e', 's', 't', 'r', 'e', 'l', 1 };

CSimNetBoard::CSimNetBoard(const Util::Config::Node& config, LinkLimits limits) : m_config(config), m_limits(limits)
{
  LogDebug("Built Simulated Net Board\n");
}

CSimNetBoard::~CSimNetBoard()
{
  m_link.reset();
  LogDebug("Destroyed Simulated Net Board\n");
}

void CSimNetBoard::SetGame(const Game& game) { m_game = game; }

bool CSimNetBoard::IsGame(const char* name) const { return m_game.name == name || m_game.parent == name; }

uint16_t CSimNetBoard::NetRAMWord(uint32_t offset) const
{
  // memcpy reads in host byte order and needs no alignment. There is no bounds mask, so callers
  // pass fixed offsets inside net RAM.
  uint16_t v;
  memcpy(&v, m_netRAM + offset, 2);
  return v;
}

void CSimNetBoard::SetNetRAMWord(uint32_t offset, uint16_t value) { memcpy(m_netRAM + offset, &value, 2); }

// Host order, like NetRAMWord. Header fields that need the other order are passed through Swap16
// first.
void CSimNetBoard::PutWord(uint8_t* bank, uint32_t offset, uint16_t value) { memcpy(bank + offset, &value, 2); }

uint16_t CSimNetBoard::GetWord(const uint8_t* bank, uint32_t offset)
{
  uint16_t v;
  memcpy(&v, bank + offset, 2);
  return v;
}

int CSimNetBoard::Init(uint8_t* netRAM, uint8_t* netBuffer)
{
  // A second Init replaces the link: the old connect thread must not outlive its objects.
  m_link.reset();
  m_loopback = false;

  m_netRAM = netRAM;
  m_netBuffer = netBuffer;
  // Banks are selected before the attach check, so comm RAM works even on a board that is not
  // attached.
  m_bank = 0;
  SelectBanks();
  m_attached = m_game.netboard && m_config["Network"].ReadAsOr<bool>(true);
  if (!m_attached)
    return 0;
  // An unrecognised game returns 1 and leaves no link.
  m_family = FamilyOf(m_game.name);
  if (!m_family)
    m_family = FamilyOf(m_game.parent);
  if (!m_family)
  {
    LogError("Game not recognized or supported");
    return 1;
  }
  m_state = StateStart;
  m_portIn = uint16_t(m_config["PortIn"].ReadAsOr<unsigned>(1970));
  m_portOut = uint16_t(m_config["PortOut"].ReadAsOr<unsigned>(1970));
  m_addressOut = m_config["AddressOut"].ReadAsOr<std::string>("127.0.0.1");
  m_addressIn = m_config["AddressIn"].ReadAsOr<std::string>("");
  if (m_portIn == m_portOut && m_addressOut == "127.0.0.1")
  {
    m_loopback = true;
    LogInfo("Net board: local loopback (single machine, port %u).", unsigned(m_portIn));
    return 0;
  }
  m_link = std::make_unique<CLinkConnection>(m_addressOut, m_portOut, LinkListenAddress(m_addressIn, m_addressOut),
                                             m_portIn, m_limits);
  return 0;
}

void CSimNetBoard::SelectBanks()
{
  if (!m_netBuffer)
  {
    m_fillBank = m_visibleBank = nullptr;
    return;
  }
  // With m_bank 0, the game sees the second bank while the first is filled. With m_bank 1 it is
  // the other way round. If there is no buffer, both banks are null and comm RAM reads return 0.
  m_fillBank = m_netBuffer + (m_bank ? kBankSize : 0);
  m_visibleBank = m_netBuffer + (m_bank ? 0 : kBankSize);
}

bool CSimNetBoard::LinkUp()
{
  if (m_loopback)
    return true;
  if (!m_link)
    return false;
  if (m_link->IsConnected())
    return true;
  // Not up yet: asks the link to connect, and the caller tries again next frame.
  m_link->StartConnecting();
  return false;
}

void CSimNetBoard::BeginExchange()
{
  // m_waiting means the last frame stopped partway through. The messages heard and the count of
  // sends made are kept, so this frame replays them instead of starting a new exchange.
  if (!m_waiting)
  {
    m_heard.clear();
    m_sent = 0;
  }
  m_waiting = false;
  // Both cursors restart at 0 because every frame runs the exchange's steps from the first one.
  m_heardTaken = 0;
  m_sendsRun = 0;
  m_frameDeadline = SocketNowMs() + m_limits.frameWaitMs;
}

// False when the message was not queued: the link is lost, or (m_waiting) the next cabinet
// has not taken what waits before it, and a later frame makes the send again.
bool CSimNetBoard::SendBytes(const void* data, uint32_t size)
{
  // Once a step has had to wait, every later step of this frame is skipped.
  if (!m_link || m_waiting)
    return false;
  // Made by an earlier frame of this exchange already.
  if (m_sendsRun < m_sent)
  {
    m_sendsRun++;
    return true;
  }
  const int64_t left = m_frameDeadline - SocketNowMs();
  switch (m_link->Send(data, size, left > 0 ? int(left) : 0))
  {
  case LinkSend::Queued:
    m_sendsRun++;
    m_sent++;
    return true;
  case LinkSend::Full:
    // The next cabinet's queue is full, so the exchange pauses and resumes next frame.
    m_waiting = true;
    return false;
  case LinkSend::Lost:
    // A lost link returns false without m_waiting, which callers take as the end of the link.
    break;
  }
  return false;
}

// The exchange's next message: one heard by an earlier frame, or a new one within what is
// left of this frame's wait. Null when it has not come yet (m_waiting) or the peer is lost.
const std::vector<uint8_t>* CSimNetBoard::NextMessage()
{
  if (m_heardTaken < m_heard.size())
    return &m_heard[m_heardTaken++];
  // A send of this frame is still to be made: what comes now is for a later step.
  if (m_waiting)
    return nullptr;
  const int64_t left = m_frameDeadline - SocketNowMs();
  switch (m_link->Poll(left > 0 ? int(left) : 0))
  {
  case LinkPoll::Message:
    // The link's Message() is replaced by its next poll, so the message is copied into m_heard.
    // The returned pointer is only good until the next push_back.
    m_heard.push_back(m_link->Message());
    m_heardTaken++;
    return &m_heard.back();
  case LinkPoll::Pending:
    m_waiting = true;
    return nullptr;
  case LinkPoll::Lost:
    break;
  }
  return nullptr;
}

// Copies what fits of the next message; false (the frame ends) for an empty message, a
// lost peer, or one that has not sent yet.
bool CSimNetBoard::ReceiveInto(uint8_t* destination, size_t size, size_t& got)
{
  // got is the message's full size even when it is cut short. For example, with 10 bytes into 8,
  // got is 10, 8 bytes are copied and an error is logged.
  got = 0;
  if (!m_link)
    return false;
  const std::vector<uint8_t>* message = NextMessage();
  // An empty message is the farewell or loss notice that Reset and RunReady send, so it ends the
  // exchange.
  if (!message || message->empty())
    return false;
  got = message->size();
  if (got > size)
    LogError("Net board: a message of %zu bytes from the previous cabinet does not fit in %zu; the rest is dropped.",
             got, size);
  memcpy(destination, message->data(), got < size ? got : size);
  return true;
}

// An identity of another length is another build's.
bool CSimNetBoard::ReceiveIdentity(bool& same)
{
  uint8_t identity[8] = {};
  size_t got = 0;
  if (!ReceiveInto(identity, sizeof(identity), got))
    return false;
  // Only an identity of exactly 8 matching bytes counts as the same build.
  same = got == sizeof(identity) && memcmp(identity, kBuildIdentity, sizeof(identity)) == 0;
  return true;
}

void CSimNetBoard::DrainReceiver()
{
  // Only before the exchange's first send: later, what waits is the exchange's own.
  if (m_sent > 0 || !m_heard.empty())
    return;
  while (m_link && m_link->Receiver().WaitReadable(0))
  {
    // Each Poll(0) takes one message that is already readable, so leftovers do not get taken for
    // the identity.
    if (m_link->Poll(0) == LinkPoll::Lost)
      return;
  }
}

bool CSimNetBoard::LayoutFits(unsigned machines, unsigned segmentSize)
{
  // The header area plus machines + 1 slots, because each relay step receives into the slot after
  // the one it sent. For example, 2 machines with 848-byte segments need 0x100 + 3 × 848 = 2800
  // bytes. The sum is done in 64 bits so a large count cannot wrap.
  if (uint64_t(kSlotBase) + (uint64_t(machines) + 1) * segmentSize <= kBankSize)
    return true;
  LogError("Net board: %u segment(s) of %u bytes do not fit the comm bank.", machines, segmentSize);
  m_state = StateError;
  return false;
}

void CSimNetBoard::RunFrame()
{
  if (!IsRunning())
    return;
  switch (m_state)
  {
  case StateStart:
    // Connecting starts here. The initial status words are set now, and the board moves to init on
    // the next frame.
    if (m_link && !m_link->IsConnected())
      m_link->StartConnecting();
    m_status0 = 0;
    m_status1 = IsGame("dirtdvls") ? 0x4004 : 0xE000;
    m_state = StateInit;
    break;
  case StateInit:
    if (m_netBuffer)
      memset(m_netBuffer, 0, kNetBufferSize);
    if (m_family == 1)
    {
      // Family 1 waits until the game sets bit 15 of status0 through register 0x88. It then
      // answers status0 0xF000 by moving to testing; any other value is cleared and the board
      // waits again.
      if (!(m_status0 & 0x8000))
        break;
      m_irq2ack |= 1;
      if (m_status0 == 0xF000)
      {
        m_status1 = 0;
        PutWord(m_fillBank, 0x72, 0x0100);
        m_state = StateTesting;
      }
      m_status0 = 0;
    }
    else
    {
      // Family 2 needs no signal from the game.
      m_status1 = 0;
      m_counter = 0;
      m_state = StateTesting;
    }
    break;
  case StateTesting:
    if (m_family == 1)
      RunTesting1();
    else
      RunTesting2();
    break;
  case StateReady:
    RunReady();
    break;
  default:
    break;
  }
}

void CSimNetBoard::SingleCabinetCheck(bool dirt)
{
  // A count of no other cabinets is fine only for the loopback setup that Init recognises.
  // Anywhere else it means no other cabinet answered.
  if (m_portIn == m_portOut && m_addressOut == "127.0.0.1")
    return;
  LogError("no slave machines detected. Make sure only one machine is set to master!");
  if (dirt)
    m_status1 = 0x8085;
  m_state = StateError;
}

void CSimNetBoard::RunTesting1()
{
  // Counts up on every testing frame, including frames that only wait.
  m_status0++;
  unsigned slaves = 0, position = 0;
  if (!m_loopback)
  {
    if (!LinkUp())
      return;
    BeginExchange();
    uint8_t zero[8] = {};
    bool same = false, second = false;
    size_t got = 0;
    // The cabinet whose net RAM word 0x400 is 0 starts each lap. On the first lap each cabinet
    // passes on the identity only if its predecessor's matched. On the second lap the master sends
    // whether the whole ring matched.
    if (NetRAMWord(0x400) == 0)
    {
      DrainReceiver();
      SendBytes(kBuildIdentity, 8);
      if (!ReceiveIdentity(same))
        return;
      SendBytes(same ? kBuildIdentity : zero, 8);
      if (!ReceiveIdentity(second))
        return;
      if (!same)
      {
        LogError("unable to verify connection. Make sure all machines are using same build!");
        m_state = StateError;
        return;
      }
      // Counting lap. The master sends 0, and each slave takes token + 1 as its position and
      // passes that on. With 3 cabinets the master gets back 2, which is the number of slaves. A
      // second lap then carries that count to every slave.
      uint8_t token = 0;
      SendBytes(&token, 1);
      if (!ReceiveInto(&token, 1, got))
        return;
      slaves = token;
      SendBytes(&token, 1);
      if (!ReceiveInto(&token, 1, got))
        return;
    }
    else
    {
      if (!ReceiveIdentity(same))
        return;
      SendBytes(same ? kBuildIdentity : zero, 8);
      if (!ReceiveIdentity(second))
        return;
      SendBytes(second ? kBuildIdentity : zero, 8);
      if (!second)
      {
        LogError("unable to verify connection. Make sure all machines are using same build!");
        m_state = StateError;
        return;
      }
      uint8_t token = 0;
      if (!ReceiveInto(&token, 1, got))
        return;
      position = unsigned(token) + 1;
      uint8_t next = uint8_t(position);
      SendBytes(&next, 1);
      if (!ReceiveInto(&token, 1, got))
        return;
      slaves = token;
      SendBytes(&token, 1);
    }
    // A step had to wait, so the handshake finishes in a later frame.
    if (m_waiting)
      return;
  }
  if (slaves == 0)
  {
    SingleCabinetCheck(false);
    if (m_state == StateError)
      return;
  }
  LinkReady1(slaves, position);
}

void CSimNetBoard::RunTesting2()
{
  uint8_t a[2] = {}, b[2] = {};
  if (!m_loopback)
  {
    if (!LinkUp())
      return;
    BeginExchange();
    uint8_t zero[8] = {};
    bool same = false, second = false;
    size_t got = 0;
    // Word 0x200 of net RAM decides the master (0) and, through bit 15 in the slave branch, which
    // slaves add to a[1].
    uint16_t id = NetRAMWord(0x200);
    if (id == 0)
    {
      DrainReceiver();
      SendBytes(kBuildIdentity, 8);
      if (!ReceiveIdentity(same))
        return;
      SendBytes(same ? kBuildIdentity : zero, 8);
      if (!ReceiveIdentity(second))
        return;
      if (!same)
      {
        LogError("unable to verify connection. Make sure all machines are using same build!");
        m_state = StateError;
        return;
      }
      // The master sends two zero bytes. Each slave adds 1 to byte 0, and adds 1 to byte 1 if its
      // id is below 0x8000. With two such slaves the master gets back 02 02, then sends those
      // totals (b) around a second lap.
      SendBytes(a, 2);
      if (!ReceiveInto(b, 2, got))
        return;
      SendBytes(b, 2);
      uint8_t discard[2];
      if (!ReceiveInto(discard, 2, got))
        return;
    }
    else
    {
      if (!ReceiveIdentity(same))
        return;
      SendBytes(same ? kBuildIdentity : zero, 8);
      if (!ReceiveIdentity(second))
        return;
      SendBytes(second ? kBuildIdentity : zero, 8);
      if (!second)
      {
        LogError("unable to verify connection. Make sure all machines are using same build!");
        m_state = StateError;
        return;
      }
      if (!ReceiveInto(a, 2, got))
        return;
      a[0]++;
      if (id < 0x8000)
        a[1]++;
      SendBytes(a, 2);
      if (!ReceiveInto(b, 2, got))
        return;
      SendBytes(b, 2);
      if (id >= 0x8000 && !IsGame("dirtdvls"))
        a[1] |= 0x80;
    }
    if (m_waiting)
      return;
  }
  // In loopback, b stays zero and no other cabinets are counted.
  if (b[0] == 0)
  {
    SingleCabinetCheck(IsGame("dirtdvls"));
    if (m_state == StateError)
      return;
  }
  LinkReady2(a, b);
}

void CSimNetBoard::WriteHeader1(uint8_t* bank, unsigned slaves, unsigned position)
{
  // Offsets 0, 2, 4 and 12 are stored in host order; the rest are byte-swapped. For example, with
  // 0x402 at 16112 and 848-byte segments, offset 8 holds 1104, offset 10 holds 15263 and offset 14
  // holds 15776, all byte-swapped.
  uint16_t ram402 = NetRAMWord(0x402);
  PutWord(bank, 0, NetRAMWord(0x400));
  PutWord(bank, 2, uint16_t(slaves));
  PutWord(bank, 4, uint16_t(position));
  PutWord(bank, 6, Swap16(m_counter));
  PutWord(bank, 8, Swap16(uint16_t(m_segmentSize + 0x100)));
  PutWord(bank, 10, Swap16(uint16_t(ram402 - m_segmentSize - 1)));
  PutWord(bank, 12, 1);
  PutWord(bank, 14, Swap16(uint16_t(ram402 - m_segmentSize + 0x200)));
}

void CSimNetBoard::WriteHeader2(uint8_t* bank, const uint8_t (&a)[2], const uint8_t (&b)[2])
{
  uint16_t ram206 = NetRAMWord(0x206);
  PutWord(bank, 0, NetRAMWord(0x200));
  // The ring totals (b) and this cabinet's own tally (a) are copied as raw bytes.
  memcpy(bank + 2, b, 2);
  memcpy(bank + 4, a, 2);
  PutWord(bank, 6, Swap16(m_counter));
  PutWord(bank, 8, Swap16(uint16_t(m_segmentSize + 0x100)));
  PutWord(bank, 10, Swap16(ram206));
  PutWord(bank, 12, 1);
  PutWord(bank, 14, Swap16(uint16_t(ram206 + 0x80)));
}

void CSimNetBoard::LinkReady1(unsigned slaves, unsigned position)
{
  // For example, the master with one slave gets 2 machines and status1 0x2021 + 32 + 0 = 0x2041.
  unsigned machines = slaves + 1;
  uint16_t segment = NetRAMWord(0x404);
  if (!LayoutFits(machines, segment))
    return;
  m_machines = machines;
  m_segmentSize = segment;
  m_status0 = 0;
  m_status1 = uint16_t(slaves * 32 + position + 0x2021);
  m_counter = 0;
  WriteHeader1(m_fillBank, slaves, position);
  LogInfo("Net board: link ready (%u machine(s)).", m_machines);
  m_state = StateReady;
}

void CSimNetBoard::LinkReady2(const uint8_t (&a)[2], const uint8_t (&b)[2])
{
  unsigned machines = unsigned(b[0]) + 1;
  uint16_t segment = NetRAMWord(0x204);
  if (!LayoutFits(machines, segment))
    return;
  m_machines = machines;
  m_segmentSize = segment;
  m_status0 = 5;
  // For example, with b[1] 2 and a[1] 0, dirtdvls gets (0x742 << 4) = 0x7420, while other family 2
  // games get 0x0200.
  if (IsGame("dirtdvls"))
    m_status1 = uint16_t(((b[1] | 0x740) << 4) | a[1]);
  else
    m_status1 = uint16_t((b[1] << 8) | a[1]);
  m_counter = 0;
  WriteHeader2(m_fillBank, a, b);
  LogInfo("Net board: link ready (%u machine(s)).", m_machines);
  m_state = StateReady;
}

void CSimNetBoard::RunReady()
{
  const uint32_t segment = m_segmentSize;
  // Slot k starts at kSlotBase + k × segment.
  auto slot = [&](unsigned k) { return m_fillBank + kSlotBase + k * segment; };
  if (m_loopback)
  {
    // Copying upward from slot 0 passes slot 0's data into every later slot, as if each cabinet on
    // the ring sent back this one's segment.
    for (unsigned k = 0; k < m_machines; k++)
      memmove(slot(k + 1), slot(k), segment);
  }
  else
  {
    BeginExchange();
    // Each step sends slot k and receives the predecessor's slot k into slot k + 1. After
    // m_machines steps, every cabinet's segment has gone all the way round.
    for (unsigned k = 0; k < m_machines; k++)
    {
      size_t got = 0;
      bool sent = SendBytes(slot(k), segment);
      if (sent && ReceiveInto(slot(k + 1), segment, got))
        continue;
      // A cabinet that is only slow finishes the round in a later frame; until then the
      // game keeps the segments it has, as it would with a cabinet that has not answered.
      if (m_waiting)
        return;
      // An empty message reaches the next cabinet's ReceiveInto as a failure, so it also stops.
      if (m_link)
        m_link->Send(nullptr, 0, 0);
      LogError("Net board: lost the link to the other cabinets.");
      m_state = StateError;
      if (m_family == 1)
        m_status1 = 0x40;
      break;
    }
  }
  // Also reached after a loss, but not after a wait. The counter goes byte-swapped into the fill
  // bank, then the swap makes that bank the visible one.
  m_counter++;
  PutWord(m_fillBank, 6, Swap16(m_counter));
  m_bank ^= 1;
  SelectBanks();
}

void CSimNetBoard::Reset()
{
  // Only a cabinet that is ready and connected sends the empty farewell. The one Poll that follows
  // gets whatever answer comes within a frame's wait, and its result is not used.
  if (m_link && m_state == StateReady && m_link->IsConnected())
  {
    // A farewell to the ring; the answer is not waited for beyond a frame's wait.
    m_link->Send(nullptr, 0, 0);
    m_link->Poll(m_limits.frameWaitMs);
  }
  // A later handshake then starts afresh, with nothing kept from before to replay.
  m_heard.clear();
  m_sent = 0;
  m_waiting = false;
  m_running = false;
  m_state = StateStart;
}

uint8_t CSimNetBoard::ReadCommRAM8(uint32_t offset)
{
  // The main board always sees the visible bank. Byte offsets are masked to 16 bits, words aligned
  // to 2 and doublewords to 4.
  return m_visibleBank ? m_visibleBank[offset & 0xFFFF] : 0;
}

uint16_t CSimNetBoard::ReadCommRAM16(uint32_t offset)
{
  return m_visibleBank ? GetWord(m_visibleBank, offset & 0xFFFE) : 0;
}

uint32_t CSimNetBoard::ReadCommRAM32(uint32_t offset)
{
  uint32_t v = 0;
  if (m_visibleBank)
    memcpy(&v, m_visibleBank + (offset & 0xFFFC), 4);
  return v;
}

void CSimNetBoard::WriteCommRAM8(uint32_t offset, uint8_t data)
{
  if (m_visibleBank)
    m_visibleBank[offset & 0xFFFF] = data;
}

void CSimNetBoard::WriteCommRAM16(uint32_t offset, uint16_t data)
{
  if (m_visibleBank)
    PutWord(m_visibleBank, offset & 0xFFFE, data);
}

void CSimNetBoard::WriteCommRAM32(uint32_t offset, uint32_t data)
{
  if (m_visibleBank)
    memcpy(m_visibleBank + (offset & 0xFFFC), &data, 4);
}

uint16_t CSimNetBoard::ReadIORegister(uint32_t reg)
{
  // Reads as 0 until the game starts the board.
  if (!IsRunning())
    return 0;
  switch (reg)
  {
  case 0x00: return m_irq2ack;
  case 0x88: return m_status0;
  case 0x8A: return m_status1;
  default:
    LogError("read from unknown IO register 0x%02x", reg);
    return 0;
  }
}

void CSimNetBoard::WriteIORegister(uint32_t reg, uint16_t data)
{
  switch (reg)
  {
  case 0x00: m_irq2ack = data; break;
  case 0x88: m_status0 = data; break;
  case 0x8A: m_status1 = data; break;
  // Writing 0 resets the board and stops it; any other value starts it running.
  case 0xC0:
    if (data == 0)
      Reset();
    m_running = data != 0;
    break;
  default:
    LogError("write to unknown IO register 0x%02x", reg);
    break;
  }
}

std::string CSimNetBoard::GetDiagnostics() const
{
  char text[256];
  snprintf(text, sizeof(text),
           "net state=%s running=%d connected=%d localLoop=%d machines=%u counter=%u segment=%u bank=%d "
           "irq2ack=%x status0=%x status1=%x",
           StateName(m_state), int(m_running), int(m_loopback || (m_link && m_link->WasConnected())), int(m_loopback), m_machines,
           unsigned(m_counter), unsigned(m_segmentSize), m_bank, unsigned(m_irq2ack), unsigned(m_status0),
           unsigned(m_status1));
  std::string out = text;
  if (m_netRAM)
  {
    snprintf(text, sizeof(text), " ramSum=%08x", LinkHashFNV1a(m_netRAM, kNetRAMSize));
    out += text;
  }
  if (m_netBuffer)
  {
    snprintf(text, sizeof(text), " bufSum=%08x", LinkHashFNV1a(m_netBuffer, kNetBufferSize));
    out += text;
    out += " comm=";
    // The first 16 bytes of each bank, which is where the header sits.
    AppendHex(out, m_fillBank, 16);
    out += " ext=";
    AppendHex(out, m_visibleBank, 16);
  }
  return out;
}

void CSimNetBoard::SaveState(CNamedBlockFile* file)
{
  if (!m_attached)
    return;
  file->StartBlock("SimNetBoard", "Src\\Network\\SimNetBoard");
  // The tag is written byte by byte, lowest byte first. The 16-bit fields after it are in host
  // order.
  uint8_t magic[4] = { uint8_t(kStateMagic), uint8_t(kStateMagic >> 8), uint8_t(kStateMagic >> 16),
                       uint8_t(kStateMagic >> 24) };
  file->WriteBytes(magic, 4);
  uint8_t state = uint8_t(m_state), running = m_running, machines = uint8_t(m_machines), bank = uint8_t(m_bank);
  file->WriteBytes(&state, 1);
  file->WriteBytes(&running, 1);
  file->WriteBytes(&machines, 1);
  file->WriteBytes(&m_counter, 2);
  file->WriteBytes(&m_segmentSize, 2);
  file->WriteBytes(&m_irq2ack, 2);
  file->WriteBytes(&m_status0, 2);
  file->WriteBytes(&m_status1, 2);
  file->WriteBytes(&bank, 1);
  // Net RAM and the buffer are written only if present, so the load sizes its reads the same way.
  // Family, loopback and the link are not saved; they come from Init.
  if (m_netRAM)
    file->WriteBytes(m_netRAM, kNetRAMSize);
  if (m_netBuffer)
    file->WriteBytes(m_netBuffer, kNetBufferSize);
}

void CSimNetBoard::LoadState(CNamedBlockFile* file)
{
  if (!m_attached)
    return;
  if (file->SeekBlock("SimNetBoard") != 0)
  {
    // A save without this block rebuilds a lone cabinet's ready state.
    RebuildSingleMachineState();
    return;
  }
  // Everything is read aside first: a block that is cut short or does not make sense
  // leaves the board as it was, rebuilt when it is a lone cabinet.
  uint8_t magic[4] = {}, state = 0, running = 0, machines = 0, bank = 0;
  uint16_t counter = 0, segment = 0, irq2ack = 0, status0 = 0, status1 = 0;
  std::vector<uint8_t> ram(m_netRAM ? kNetRAMSize : 0), buffer(m_netBuffer ? kNetBufferSize : 0);
  bool whole = file->ReadBytes(magic, 4) == 4 && file->ReadBytes(&state, 1) == 1 && file->ReadBytes(&running, 1) == 1 &&
               file->ReadBytes(&machines, 1) == 1 && file->ReadBytes(&counter, 2) == 2 &&
               file->ReadBytes(&segment, 2) == 2 && file->ReadBytes(&irq2ack, 2) == 2 &&
               file->ReadBytes(&status0, 2) == 2 && file->ReadBytes(&status1, 2) == 2 &&
               file->ReadBytes(&bank, 1) == 1 &&
               file->ReadBytes(ram.data(), uint32_t(ram.size())) == ram.size() &&
               file->ReadBytes(buffer.data(), uint32_t(buffer.size())) == buffer.size();
  uint32_t magicValue = uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 |
                        uint32_t(magic[3]) << 24;
  // The same room check as LayoutFits.
  bool fits = uint64_t(kSlotBase) + (uint64_t(machines) + 1) * segment <= kBankSize;
  if (!whole || magicValue != kStateMagic || state > StateError || !fits)
  {
    // The layout error is logged only when every other field read correctly, so it names the
    // actual cause.
    if (whole && magicValue == kStateMagic && state <= StateError)
      LogError("Net board: %u segment(s) of %u bytes do not fit the comm bank.", unsigned(machines), unsigned(segment));
    LogError("SimNetBoard state has an unrecognized format; rebuilding a single-machine state.");
    RebuildSingleMachineState();
    return;
  }
  m_state = state;
  m_running = running != 0;
  m_machines = machines;
  m_counter = counter;
  m_segmentSize = segment;
  m_irq2ack = irq2ack;
  m_status0 = status0;
  m_status1 = status1;
  m_bank = bank != 0;
  if (m_netRAM)
    memcpy(m_netRAM, ram.data(), kNetRAMSize);
  if (m_netBuffer)
    memcpy(m_netBuffer, buffer.data(), kNetBufferSize);
  SelectBanks();

  // A loopback daytona2 save that is ready with 256-byte segments gets the net RAM words and
  // 848-byte layout of a rebuilt state. Each bank keeps its own counter word, and slot 0 is copied
  // into slot 1 at the new size.
  if (m_loopback && m_family == 1 && IsGame("daytona2") && m_state == StateReady && m_segmentSize == 256 && m_netRAM &&
      m_netBuffer)
  {
    SetNetRAMWord(0x400, 0);
    SetNetRAMWord(0x402, 16112);
    SetNetRAMWord(0x404, 848);
    m_segmentSize = 848;
    for (uint8_t* bank1 : { m_netBuffer, m_netBuffer + kBankSize })
    {
      uint16_t counterWord = GetWord(bank1, 6);
      WriteHeader1(bank1, 0, 0);
      PutWord(bank1, 6, counterWord);
      memmove(bank1 + kSlotBase + 848, bank1 + kSlotBase, 848);
    }
    LogInfo("Net board: upgraded saved 256-byte diagnostic segment to 848 bytes for '%s'.", m_game.name.c_str());
  }
}

void CSimNetBoard::RebuildSingleMachineState()
{
  // Only a loopback cabinet with both memories is rebuilt; any other board is left as it is.
  if (!m_attached || !m_loopback || !m_netRAM || !m_netBuffer)
    return;
  m_running = true;
  m_counter = 0;
  m_irq2ack = 1;
  if (m_family == 1)
  {
    // The fixed words are written when 0x404 holds 0 or 0x100, or when the game is daytona2.
    if ((NetRAMWord(0x404) & ~0x100) == 0 || IsGame("daytona2"))
    {
      SetNetRAMWord(0x400, 0);
      SetNetRAMWord(0x402, 16112);
      SetNetRAMWord(0x404, 848);
    }
    m_status0 = 0;
    m_status1 = 0x2021;
    uint16_t segment = NetRAMWord(0x404);
    // If the layout does not fit, LayoutFits has already set the error state, and m_running stays
    // true.
    if (!LayoutFits(1, segment))
      return;
    m_machines = 1;
    m_segmentSize = segment;
    WriteHeader1(m_netBuffer, 0, 0);
    WriteHeader1(m_netBuffer + kBankSize, 0, 0);
  }
  else if (m_family == 2)
  {
    m_status0 = 5;
    m_status1 = IsGame("dirtdvls") ? 0x7400 : 0;
    uint16_t segment = NetRAMWord(0x204);
    if (!LayoutFits(1, segment))
      return;
    m_machines = 1;
    m_segmentSize = segment;
    uint8_t zero[2] = {};
    // Only the current fill bank gets a header in this family.
    WriteHeader2(m_fillBank, zero, zero);
  }
  else
    return;
  m_bank = 0;
  SelectBanks();
  m_state = StateReady;
  LogInfo("Net board: no saved state; rebuilt single-machine ready state (status1=%04X, %u segment(s) of %u bytes).",
          unsigned(m_status1), m_machines, unsigned(m_segmentSize));
}
