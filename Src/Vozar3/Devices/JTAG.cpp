/*
 * Emulates a boundary-scan chain of ASICs and 3D-RAMs driven by TCK, TMS, TDI and TRST. Clock
 * walks the TAP state machine on TCK edges: rising edges capture, shift and advance the state, and
 * falling edges drive TDO and commit updates. Each device keeps its own shift register, and TDI
 * passes through the first m_length chain positions in order. An ASIC's data update forwards the
 * value to the chain's handler with that ASIC's index.
 */
#include "Vozar3/Devices/JTAG.h"
#include "Core/Logger.h"
#include "Vozar3/SaveBlock.h"

#include <cstring>

namespace
{
  enum : uint32_t
  {
    kTestLogicReset = 0,
    kCaptureDR = 3,
    kShiftDR = 4,
    kUpdateDR = 8,
    kCaptureIR = 10,
    kShiftIR = 11,
    kUpdateIR = 15
  };

  // IEEE 1149.1 TAP controller diagram: next state for [state * 2 + TMS].
  constexpr uint8_t kNextState[32] = {
    1, 0,    // Test-Logic-Reset
    1, 2,    // Run-Test/Idle
    3, 9,    // Select-DR-Scan
    4, 5,    // Capture-DR
    4, 5,    // Shift-DR
    6, 8,    // Exit1-DR
    6, 7,    // Pause-DR
    4, 8,    // Exit2-DR
    1, 2,    // Update-DR
    10, 0,   // Select-IR-Scan
    11, 12,  // Capture-IR
    11, 12,  // Shift-IR
    13, 15,  // Exit1-IR
    13, 14,  // Pause-IR
    11, 15,  // Exit2-IR
    1, 2     // Update-IR
  };

  constexpr unsigned kTextLength = CJTAGDevice::kRegisterBits + 1;
  // Per-device save record: the register text, then the length (4 bytes) and the instruction (1
  // byte), plus the id code and data (4 bytes each) for an ASIC. The header holds the state, TCK,
  // TDO and length.
  constexpr unsigned kASICBytes = kTextLength + 4 + 1 + 4 + 4;
  constexpr unsigned kRAMBytes = kTextLength + 4 + 1;
  constexpr unsigned kHeaderBytes = 4 + 1 + 1 + 4;
  constexpr unsigned kBlockBytes = kHeaderBytes + 9 * kASICBytes + 8 * kRAMBytes;

  // Chain positions of the ASICs (construction order) and of the 3D-RAMs.
  constexpr unsigned kASICPositions[9] = { 0, 1, 2, 3, 5, 6, 10, 12, 13 };
  // This is the index handed to each ASIC's data handler; -1 means that ASIC's updates are not
  // reported.
  constexpr int kASICIndexes[9] = { 4, 0, 1, 2, 3, -1, -1, -1, -1 };
  constexpr unsigned kRAMPositions[8] = { 4, 7, 8, 9, 11, 14, 15, 16 };

  // Id codes per stepping (1.0, 1.5, 2.0, 2.1) of the ASICs in construction order; the
  // last three only exist on the longer step 2.x chain.
  constexpr uint32_t kIDCodes[4][9] = {
    { 0x116C7057, 0x216C3057, 0x116C4057, 0x216C5057, 0x116C6057, 0x116C6057, 0, 0, 0 },
    { 0x316C7057, 0x316C3057, 0x216C4057, 0x316C5057, 0x216C6057, 0x216C6057, 0, 0, 0 },
    { 0x416C7057, 0x416C3057, 0x316C4057, 0x416C5057, 0x316C6057, 0x316C6057, 0x416C5057, 0x316C6057, 0x316C6057 },
    { 0x516C7057, 0x416C3057, 0x316C4057, 0x516C5057, 0x316C6057, 0x316C6057, 0x516C5057, 0x316C6057, 0x316C6057 },
  };
}

unsigned CJTAGDevice::Shift(unsigned input)
{
  // The output is bit 0 before the move. The whole register array then shifts down one bit, each
  // word taking bit 0 of the next word as its top bit.
  unsigned out = Bit0();
  for (size_t i = 0; i < m_bits.size(); i++)
  {
    uint64_t carry = (i + 1 < m_bits.size()) ? (m_bits[i + 1] & 1) : 0;
    m_bits[i] = (m_bits[i] >> 1) | (carry << 63);
  }
  // A device that was never captured or reset has no active register; its input is lost.
  if (m_length > 0)
  {
    // The input lands at bit length-1, so the active register acts as a shift register of that
    // length. With length 5, an input written to bit 4 reaches bit 0 four shifts later.
    unsigned bit = m_length - 1;
    uint64_t mask = uint64_t(1) << (bit % 64);
    if (input & 1)
      m_bits[bit / 64] |= mask;
    else
      m_bits[bit / 64] &= ~mask;
  }
  return out;
}

void CJTAGDevice::Load(uint32_t length, uint64_t value)
{
  m_bits.fill(0);
  m_bits[0] = value;
  m_length = length;
}

void CJTAGDevice::UpdateIR()
{
  m_instruction = uint8_t(m_bits[0] & 0xFF);
}

void CJTAGDevice::SaveState(CSaveBlockWriter& block) const
{
  char text[kTextLength];
  for (unsigned bit = 0; bit < kRegisterBits; bit++)
    text[kRegisterBits - 1 - bit] = ((m_bits[bit / 64] >> (bit % 64)) & 1) ? '1' : '0';
  text[kRegisterBits] = '\0';
  block.Bytes(text, kTextLength);
  block.U32(m_length);
  block.U8(m_instruction);
}

bool CJTAGDevice::LoadState(CSaveBlockReader& block)
{
  char text[kTextLength];
  block.Bytes(text, kTextLength);
  uint32_t length = block.U32();
  uint8_t instruction = block.U8();

  // A text without a terminator gives kTextLength digits and is rejected below.
  size_t digits = strnlen(text, kTextLength);
  if (digits > kRegisterBits || length > kRegisterBits)
    return false;
  std::array<uint64_t, 5> bits = {};
  // The text holds the highest bit first; a shorter text holds the low bits.
  for (size_t i = 0; i < digits; i++)
  {
    char c = text[i];
    if (c != '0' && c != '1')
      return false;
    size_t bit = digits - 1 - i;
    if (c == '1')
      bits[bit / 64] |= uint64_t(1) << (bit % 64);
  }
  m_bits = bits;
  m_length = length;
  m_instruction = instruction;
  return true;
}

void CASIC::SaveState(CSaveBlockWriter& block) const
{
  CJTAGDevice::SaveState(block);
  block.U32(m_idCode);
  block.U32(m_data);
}

bool CASIC::LoadState(CSaveBlockReader& block)
{
  // Id and data are read even after a failed register load, so the reader stays aligned on the
  // next device's record.
  bool ok = CJTAGDevice::LoadState(block);
  uint32_t id = block.U32();
  uint32_t data = block.U32();
  if (!ok)
    return false;
  m_idCode = id;
  m_data = data;
  return true;
}

void CASIC::CaptureDR()
{
  // Instruction 3 selects the id code and instruction 8 the data word, each as a 32-bit register.
  // Any other instruction captures a single zero bit.
  if (m_instruction == 3)
    Load(32, m_idCode);
  else if (m_instruction == 8)
    Load(32, m_data);
  else
    Load(1, 0);
}

void CASIC::CaptureIR()
{
  Load(5, 1);
}

void CASIC::UpdateDR()
{
  if (m_instruction != 8)
    return;
  m_data = uint32_t(m_bits[0]);
  if (m_index >= 0 && m_handler && *m_handler)
    (*m_handler)(m_index, m_data);
}

void CASIC::Reset()
{
  // Setting instruction 3 at reset means a DR scan done without a prior IR scan shifts out the id
  // code.
  Load(32, m_idCode);
  m_instruction = 3;
}

void C3DRAM::CaptureDR()
{
  Load(1, 0);
}

void C3DRAM::CaptureIR()
{
  Load(4, 9);
}

void C3DRAM::Reset()
{
  Load(1, 0);
  m_instruction = 15;
}

CJTAGChain::CJTAGChain(JTAGDataHandler handler)
  : m_handler(std::move(handler))
{
  // Each ASIC holds a pointer to this chain's handler and its index from kASICIndexes. The chain
  // table then points into m_asics and m_rams.
  for (unsigned i = 0; i < m_asics.size(); i++)
    m_asics[i] = CASIC(&m_handler, kASICIndexes[i]);
  BuildChainTable(m_asics, m_rams, m_chain);
  LogDebug("Built JTAG logic\n");
}

CJTAGChain::~CJTAGChain()
{
  LogDebug("Destroyed JTAG logic\n");
}

void CJTAGChain::BuildChainTable(std::array<CASIC, 9>& asics, std::array<C3DRAM, 8>& rams,
                                 std::array<CJTAGDevice*, kDevices>& chain)
{
  for (unsigned i = 0; i < asics.size(); i++)
    chain[kASICPositions[i]] = &asics[i];
  for (unsigned i = 0; i < rams.size(); i++)
    chain[kRAMPositions[i]] = &rams[i];
}

void CJTAGChain::SetStepping(uint32_t code)
{
  // Codes not listed fall back to row 0 with the 10-device chain. Code 0x15 picks row 1, and 0x20
  // and 0x21 pick rows 2 and 3 with all 17 positions.
  unsigned row = 0;
  unsigned devices = 6;
  m_length = 10;
  if (code == 0x15)
  {
    row = 1;
  }
  else if (code == 0x20 || code == 0x21)
  {
    row = code == 0x20 ? 2 : 3;
    devices = 9;
    m_length = 17;
  }
  // On the short chain only the first six ASICs get new codes; the rest keep their earlier codes
  // but sit outside m_length.
  for (unsigned i = 0; i < devices; i++)
    m_asics[i].SetIDCode(kIDCodes[row][i]);
  // The first ASIC of a step 2.x chain answers with the id of the fourth plus 0x2000.
  if (row >= 2)
    m_asics[0].SetIDCode(kIDCodes[row][3] + 0x2000);
}

void CJTAGChain::ShiftChain(unsigned tdi)
{
  unsigned input = tdi & 1;
  // TDI enters position 0, and each device's outgoing bit feeds the next. The last device's
  // outgoing bit is dropped here, because TDO is sampled on the falling edge.
  for (uint32_t position = 0; position < m_length; position++)
    input = m_chain[position]->Shift(input);
}

void CJTAGChain::Clock(unsigned tck, unsigned tms, unsigned tdi, unsigned trst)
{
  // Without a stepping there is no chain to drive.
  if (m_length == 0)
    return;
  tck &= 1;
  // TRST low resets the devices on every call, whatever TCK does, but leaves the TAP state and the
  // last TCK level unchanged.
  if ((trst & 1) == 0)
  {
    for (uint32_t position = 0; position < m_length; position++)
      m_chain[position]->Reset();
    return;
  }
  if (tck == m_lastTCK)
    return;
  m_lastTCK = uint8_t(tck);

  if (tck)
  {
    switch (m_state)
    {
    case kTestLogicReset:
      for (uint32_t position = 0; position < m_length; position++)
        m_chain[position]->Reset();
      break;
    case kCaptureDR:
      for (uint32_t position = 0; position < m_length; position++)
        m_chain[position]->CaptureDR();
      break;
    case kCaptureIR:
      for (uint32_t position = 0; position < m_length; position++)
        m_chain[position]->CaptureIR();
      break;
    case kShiftDR:
    case kShiftIR:
      ShiftChain(tdi);
      break;
    default:
      break;
    }
    // The action taken is for the state held before this edge. A capture entered on this edge
    // therefore happens on the next rising edge, and shifting starts on the edge after that.
    m_state = kNextState[m_state * 2 + (tms & 1)];
    return;
  }

  switch (m_state)
  {
  case kShiftDR:
  case kShiftIR:
    // TDO is bit 0 of the last active device, the bit the next rising edge shifts out.
    m_tdo = uint8_t(m_chain[m_length - 1]->Bit0());
    break;
  case kUpdateDR:
    for (uint32_t position = 0; position < m_length; position++)
      m_chain[position]->UpdateDR();
    break;
  case kUpdateIR:
    for (uint32_t position = 0; position < m_length; position++)
      m_chain[position]->UpdateIR();
    break;
  default:
    break;
  }
}

void CJTAGChain::Reset()
{
  m_state = kTestLogicReset;
  for (CJTAGDevice* device : m_chain)
    device->Reset();
  LogDebug("JTAG reset\n");
}

uint32_t CJTAGChain::GetASICData(int index) const
{
  for (const CASIC& asic : m_asics)
  {
    // A negative index never matches, so both unreported ASICs and unknown indexes read 0.
    if (asic.Index() == index && index >= 0)
      return asic.DataValue();
  }
  return 0;
}

void CJTAGChain::SaveState(CNamedBlockFile* file) const
{
  CSaveBlockWriter block;
  block.U32(m_state);
  block.U8(m_lastTCK);
  block.U8(m_tdo);
  block.U32(m_length);
  for (const CJTAGDevice* device : m_chain)
    device->SaveState(block);
  block.WriteBlock(file, "JTAG2", "Src\\Vozar3\\JTAG");
}

void CJTAGChain::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader block;
  if (!block.Load(file, "JTAG2", kBlockBytes))
  {
    LogError("Unable to load JTAG state. Save state file is corrupt.");
    return;
  }
  uint32_t state = block.U32();
  uint8_t lastTCK = block.U8();
  uint8_t tdo = block.U8();
  uint32_t length = block.U32();

  // Everything is read into copies first: a value that could not have been saved by a
  // working chain leaves the running chain untouched.
  std::array<CASIC, 9> asics = m_asics;
  std::array<C3DRAM, 8> rams = m_rams;
  std::array<CJTAGDevice*, kDevices> chain = {};
  BuildChainTable(asics, rams, chain);
  // The accepted lengths are 0 before any stepping, 10 or 17.
  bool valid = state < 16 && lastTCK <= 1 && tdo <= 1 && (length == 0 || length == 10 || length == kDevices);
  for (CJTAGDevice* device : chain)
    valid = device->LoadState(block) && valid;
  if (!valid)
  {
    LogError("Unable to load JTAG state. Save state file is corrupt.");
    return;
  }
  m_state = state;
  m_lastTCK = lastTCK;
  m_tdo = tdo;
  m_length = length;
  // The copied devices keep their pointer to this chain's handler, and m_chain already points into
  // m_asics and m_rams. Assigning the arrays is therefore enough.
  m_asics = asics;
  m_rams = rams;
}
