/*
 * Emulates the joystick drive board's ports for its Z80 program. Reads return the DIP switches,
 * the current command, or a stick axis shifted out one bit per read after the program selects an
 * ADC port. Motor writes are compared with the previous data/command triple and turned into
 * constant-force, self-centre and stop effects on the two axes, and each effect is sent only when
 * its value changes. The main board's 0xCB command clears ready, and the program sets ready again
 * by writing 0xCB to the status port. The save adds a seven-byte block after the base's state.
 */
#include "Vozar3/DriveBoard/JoystickBoard.h"

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Inputs/Inputs.h"

namespace
{
  constexpr const char* kBlockComment = "Src/Vozar3/DriveBoard/JoystickBoard";

  // The motor bytes' arithmetic is byte-wide: results wrap and read as signed.
  int8_t Wrap(int value) { return int8_t(uint8_t(value & 0xFF)); }
}

CJoyBoard::CJoyBoard(const Util::Config::Node& config)
  : CDriveBoard(config)
{
  // Bank 2 starts with every switch bit set.
  m_dip1 = 0xCF;
  m_dip2 = 0xFF;
  LogDebug("Built Drive Board (Joystick)\n");
}

CJoyBoard::~CJoyBoard() = default;

CInput* CJoyBoard::AxisX() const
{
  // Null when no inputs are attached, so every effect sent on this axis does nothing.
  return m_inputs ? m_inputs->AnalogJoyX.get() : nullptr;
}

CInput* CJoyBoard::AxisY() const
{
  return m_inputs ? m_inputs->AnalogJoyY.get() : nullptr;
}

uint8_t CJoyBoard::IORead8(uint32_t port)
{
  // Only the low byte of the port is decoded, so 0x0124 is handled as 0x24.
  port &= 0xFF;
  switch (port)
  {
  case 0x20: return m_dip1;
  case 0x21: return m_dip2;
  case 0x24: case 0x25: case 0x26: case 0x27: return ReadADC(port);
  case 0x28: return m_currentCommand;
  // Port 0x2C always reads 0.
  case 0x2C: return 0x00;
  default:
    LogUnhandledInput(port);
    // Any other port is logged and reads 0xFF.
    return 0xFF;
  }
}

uint8_t CJoyBoard::ReadADC(uint32_t port)
{
  // A bit comes out only after the program has selected this same port with a write, and only
  // while bits remain. That gives eight reads per selection.
  if (port != m_adcPort || m_adcBitsLeft == 0)
  {
    LogDebug("Unhandled Z80 input on ADC port %u (at PC = %04X)\n", port, m_z80.GetPC());
    return 0xFF;
  }
  // The channel reads mid-scale 0x80 until the program reports ready, when the axis is missing,
  // and on ports 0x26 and 0x27.
  uint8_t channel = 0x80;
  if (IsReady())
  {
    // Port 0x24 carries the Y axis and 0x25 the X axis.
    CInput* axis = port == 0x24 ? AxisY() : port == 0x25 ? AxisX() : nullptr;
    if (axis)
      channel = uint8_t(axis->value);
  }
  m_adcBitsLeft--;
  // Bits are returned most significant first. For channel 0xA5, the first read shifts by 7 and
  // gives 1, and the second shifts by 6 and gives 0.
  return (channel >> m_adcBitsLeft) & 1;
}

void CJoyBoard::IOWrite8(uint32_t port, uint8_t value)
{
  port &= 0xFF;
  // The base sees every write before the board-specific ports are decoded.
  CDriveBoard::IOWrite8(port, value);
  switch (port)
  {
  // These ports are accepted here without a log.
  case 0x10: case 0x11: case 0x12: case 0x13:
  case 0x1C: case 0x1D: case 0x1E: case 0x1F:
  case 0x20: case 0x21: case 0x22: case 0x23:
    break;
  case 0x24: case 0x25: case 0x26: case 0x27:
    // Selecting a port restarts the eight-bit shift, even in the middle of one.
    m_adcPort = uint16_t(port);
    m_adcBitsLeft = 8;
    break;
  case 0x29:
    SetStatus(value);
    // The status byte is mirrored to the main board. 0xCB also marks ready, which lets ReadADC
    // return real axis values.
    if (value == 0xCB)
      SetReady(true);
    break;
  case 0x2A:
    // Only data writes trigger processing, while port 0x2E only latches the command. A command
    // therefore takes effect with the next data byte written after it.
    m_motorDataA = value;
    ProcessMotorOutputs();
    break;
  case 0x2D:
    m_motorDataB = value;
    ProcessMotorOutputs();
    break;
  case 0x2E:
    m_motorCommand = value;
    break;
  default:
    LogUnhandledOutput(port, value);
    break;
  }
}

void CJoyBoard::ProcessMotorOutputs()
{
  const uint8_t a = m_motorDataA;
  const uint8_t c = m_motorCommand;
  const uint8_t b = m_motorDataB;
  // A triple identical to the last one processed is ignored, so repeated writes send nothing.
  if (a == m_prevA && c == m_prevCommand && b == m_prevB)
    return;
  // 0x7F on A with 0x81 on B is the neutral pair.
  const bool centred = a == 0x7F && b == 0x81;
  switch (c)
  {
  case 0xCE:
    // Command 0xCE drives X from B while A is neutral. For example, b = 0x90 gives 2 * 144 = 288,
    // which wraps to 32, a force of 32/127.
    if (a == 0x7F && b != 0x81)
      SendConstantX(Wrap(2 * b));
    if (centred)
      SendSelfCenter(0xFF);
    break;
  case 0xEC:
    // Command 0xEC drives Y from A while B is neutral.
    if (b == 0x81 && a != 0x7F)
      SendConstantY(Wrap(2 * a));
    if (centred)
      SendSelfCenter(0xFF);
    break;
  case 0xEE:
    // Example: a = 0x80 gives 258, which wraps to X = 2. b = 0x7E gives -2 - 252 = -254, which
    // wraps to Y = 2. Self-centring is full only for the neutral pair and off otherwise.
    SendConstantX(a == 0x7F ? 0 : Wrap(2 * a + 2));
    SendConstantY(b == 0x7F ? 0 : Wrap(-2 - 2 * b));
    SendSelfCenter(centred ? 0xFF : 0);
    break;
  case 0xFF:
    // Command 0xFF stops everything, but only when both data bytes are 0xFF.
    if (a == 0xFF && b == 0xFF)
      SendStopAll();
    break;
  default:
    break;
  }
  // The triple is remembered even for commands that did nothing.
  m_prevA = a;
  m_prevCommand = c;
  m_prevB = b;
}

void CJoyBoard::SendConstantX(int8_t force)
{
  // Compared as raw bytes with the last force sent.
  if (uint8_t(force) == m_lastConstantX)
    return;
  SendForceFeedback(AxisX(), FFConstantForce, ConstantForce(force));
  m_lastConstantX = uint8_t(force);
}

void CJoyBoard::SendConstantY(int8_t force)
{
  if (uint8_t(force) == m_lastConstantY)
    return;
  SendForceFeedback(AxisY(), FFConstantForce, ConstantForce(force));
  m_lastConstantY = uint8_t(force);
}

void CJoyBoard::SendSelfCenter(uint8_t strength)
{
  if (strength == m_lastSelfCenter)
    return;
  // The spring goes to both axes, with 0-255 scaled to 0-1.
  SendForceFeedback(AxisX(), FFSelfCenter, float(strength) / 255.0f);
  SendForceFeedback(AxisY(), FFSelfCenter, float(strength) / 255.0f);
  m_lastSelfCenter = strength;
}

void CJoyBoard::SendStopAll()
{
  SendForceFeedback(AxisX(), FFStop, 0.0f);
  SendForceFeedback(AxisY(), FFStop, 0.0f);
  // The caches are zeroed after a stop, so any later non-zero value is sent again. A zero force is
  // not re-sent.
  m_lastConstantX = m_lastConstantY = m_lastSelfCenter = 0;
}

void CJoyBoard::RunFrame()
{
  CDriveBoard::RunFrame();
}

void CJoyBoard::Reset()
{
  CDriveBoard::Reset();
  m_adcPort = 0;
  m_adcBitsLeft = 0;
  m_motorDataA = m_motorCommand = m_motorDataB = 0;
  m_prevA = m_prevCommand = m_prevB = 0;
  m_reserved[0] = m_reserved[1] = 0;
  m_lastConstantX = m_lastConstantY = m_lastSelfCenter = 0;
  m_simulated = false;
  // A missing or false "ForceFeedback" setting disables the board. Stop is sent only if the board
  // is still active afterwards.
  if (!m_config["ForceFeedback"].ReadAsOr<bool>(false))
    Disable();
  if (!IsInactive())
    SendStopAll();
}

void CJoyBoard::Disable()
{
  // Stop is sent before the base marks the board disabled.
  SendStopAll();
  CDriveBoard::Disable();
}

uint8_t CJoyBoard::Read()
{
  return CDriveBoard::Read();
}

void CJoyBoard::Write(uint8_t data)
{
  // Commands from the main board are dropped while the board is inactive.
  if (IsInactive())
    return;
  CDriveBoard::Write(data);
  // The main board asks the program to start over: it must report ready again.
  if (data == 0xCB)
    SetReady(false);
}

void CJoyBoard::SaveState(CNamedBlockFile* file)
{
  CDriveBoard::SaveState(file);
  file->StartBlock("JoystickBoard", kBlockComment);
  file->WriteFlag(m_simulated);
  // Layout: both DIP banks, the ADC port little-endian in two bytes, the bits left, then the two
  // reserved bytes.
  uint8_t fields[7] = { m_dip1, m_dip2, uint8_t(m_adcPort), uint8_t(m_adcPort >> 8), m_adcBitsLeft, m_reserved[0],
                        m_reserved[1] };
  file->WriteBytes(fields, sizeof(fields));
}

void CJoyBoard::LoadState(CNamedBlockFile* file)
{
  CDriveBoard::LoadState(file);
  // The base state is already loaded when this block is missing; the board is then disabled.
  if (file->SeekBlock("JoystickBoard") != 0)
  {
    LogError("Unable to load joystick drive board state. Save state file is corrupt.");
    Disable();
    return;
  }
  bool simulated = false;
  uint8_t fields[7];
  // A simulated flag, a missing flag, or fewer than seven bytes all disable the board and leave
  // the fields as they were.
  if (file->ReadFlag(&simulated) != 1 || simulated || file->ReadBytes(fields, sizeof(fields)) != sizeof(fields))
  {
    LogError("Save state contains unexpected data. Halting drive board emulation.");
    Disable();
    return;
  }
  m_dip1 = fields[0];
  m_dip2 = fields[1];
  // The port is rebuilt little-endian from fields 2 and 3.
  m_adcPort = uint16_t(fields[2] | fields[3] << 8);
  // The bits left are a shift count into the channel byte: more than 8 cannot be.
  m_adcBitsLeft = fields[4] <= 8 ? fields[4] : 0;
  // fields[5] and fields[6] are the reserved bytes, which stay 0.
}
