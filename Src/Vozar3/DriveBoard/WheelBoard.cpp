/*
 * Emulates the wheel drive board's ports. Reads give the DIP switches, the current command, and
 * the steering value shifted out bit by bit after port 0x25 is selected. Motor writes, a command
 * on 0x2E and then data on 0x2A, are decoded into servo strength, self-centring, a vibration built
 * from nibbles, a constant-force latch, or stop. RunFrame runs the base frame and then sends both
 * latches scaled by the servo strength, each only when it changes. The save adds the ADC and
 * nibble state and a separate servo block.
 */
#include "Vozar3/DriveBoard/WheelBoard.h"

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Inputs/Inputs.h"

#include <algorithm>

namespace
{
  constexpr const char* kBlockComment = "Src/Vozar3/DriveBoard/WheelBoard";

  // The motor's constant force from a data byte of command 0xFE: full force one way below
  // 0x40, a ramp through the dead centre 0x7F-0x81, full force the other way above 0xC0.
  int8_t ConstantFromData(uint8_t d)
  {
    if (d <= 0x3F)
      return 127;
    // Examples: 0x50 gives 254 - 160 = 94, and 0x40 gives 126. On the other side, 0xA0 gives 258 -
    // 320 = -62, and 0xC0 gives -126.
    if (d <= 0x7E)
      return int8_t(254 - 2 * d);
    if (d <= 0x81)
      return 0;
    if (d <= 0xC0)
      return int8_t(258 - 2 * d);
    return -128;
  }
}

CWheelBoard::CWheelBoard(const Util::Config::Node& config)
  : CDriveBoard(config)
{
  m_dip1 = 0xCF;
  m_dip2 = 0xFF;
  LogDebug("Built Drive Board (wheel)\n");
}

CWheelBoard::~CWheelBoard() = default;

uint8_t CWheelBoard::IORead8(uint32_t port)
{
  port &= 0xFF;
  switch (port)
  {
  case 0x20: return m_dip1;
  case 0x21: return m_dip2;
  case 0x24: case 0x25: case 0x26: case 0x27: return ReadADC(port);
  case 0x28: return m_currentCommand;
  case 0x2C: return 0x00;
  default:
    LogUnhandledInput(port);
    return 0xFF;
  }
}

uint8_t CWheelBoard::ReadADC(uint32_t port)
{
  if (port != m_adcPort || m_adcBitsLeft == 0)
  {
    LogDebug("Unhandled Z80 input on ADC port %u (at PC = %04X)\n", port, m_z80.GetPC());
    return 0xFF;
  }
  // Ports 0x24 and 0x27 shift out zeros, 0x26 gives mid-scale, and 0x25 gives steering once ready,
  // else 0x80.
  uint8_t channel = 0x00;
  if (port == 0x25)
    channel = IsReady() && m_inputs && m_inputs->Steering ? uint8_t(m_inputs->Steering->value) : 0x80;
  else if (port == 0x26)
    channel = 0x80;
  m_adcBitsLeft--;
  return (channel >> m_adcBitsLeft) & 1;
}

void CWheelBoard::IOWrite8(uint32_t port, uint8_t value)
{
  port &= 0xFF;
  CDriveBoard::IOWrite8(port, value);
  switch (port)
  {
  case 0x10: case 0x11: case 0x12: case 0x13:
  // Port 0x2D is accepted silently here, unlike on the joystick board.
  case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x2D:
  case 0x20: case 0x21: case 0x22: case 0x23:
    break;
  case 0x24: case 0x25: case 0x26: case 0x27:
    m_adcPort = uint16_t(port);
    m_adcBitsLeft = 8;
    break;
  case 0x29:
    SetStatus(value);
    // Ready is reported with 0xCC, while the main board's 0xCB clears ready in Write.
    if (value == 0xCC)
      SetReady(true);
    break;
  case 0x2A:
    m_motorData = value;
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

void CWheelBoard::ProcessMotorOutputs()
{
  const uint8_t d = m_motorData;
  const uint8_t c = m_motorCommand;
  // A data/command pair identical to the last one is ignored.
  if (d == m_prevData && c == m_prevCommand)
    return;
  switch (c)
  {
  case 0xFB:
    // Servo strength changes only when bit 7 is set, so it stays within 0-127.
    if (d & 0x80)
      m_servoStrength = d & 0x7F;
    break;
  case 0xFC:
    if (d & 0x04)
    {
      // Bit 7 turns the spring off. Otherwise the strength is the bits above bit 2: for example, d
      // = 0x14 gives 2 << 4 | 0x0F = 0x2F. It is sent at once.
      SendSelfCenter((d & 0x80) ? 0 : uint8_t(((d >> 3) << 4) | 0x0F));
      break;
    }
    {
      // The vibration arrives four bits at a time: bit 1 picks the nibble, bit 0 its half.
      uint8_t& nibble = (d & 0x02) ? m_nibbleB : m_nibbleA;
      uint8_t high = d >> 4;
      // The new half comes from d's high nibble. For example, d = 0x51 puts 5 in the high half of
      // nibble A.
      nibble = (d & 0x01) ? uint8_t((nibble & 0x0F) | (high << 4)) : uint8_t((nibble & 0xF0) | high);
      // Writing the high half of B completes a value and recomputes the latch.
      if ((d & 3) == 3)
      {
        if (m_nibbleA == 0 || m_nibbleB == 0)
          m_vibrationLatch = 0;
        else
        {
          // Example: A = 0x10 and B = 0x04 give (8 * 5 + 2) * 16 = 672, and 672 - 625 = 47.
          // Smaller results clamp to 0, and anything from 880 up clamps to 255.
          int r = ((m_nibbleA >> 1) * 5 + (m_nibbleB >> 1)) * 16;
          m_vibrationLatch = uint8_t(std::clamp(r - 625, 0, 255));
        }
      }
    }
    break;
  case 0xFE:
    // Only latched here; RunFrame sends it.
    m_constantLatch = ConstantFromData(d);
    break;
  case 0xFF:
    // Stop takes effect at once and also clears both latches.
    SendStopAll();
    break;
  default:
    break;
  }
  m_prevData = d;
  m_prevCommand = c;
}

void CWheelBoard::Send(int32_t id, float force)
{
  SendForceFeedback(m_inputs ? m_inputs->Steering.get() : nullptr, id, force);
}

void CWheelBoard::SendConstantForce(int8_t force)
{
  if (uint8_t(force) == m_lastConstant)
    return;
  Send(FFConstantForce, ConstantForce(force));
  m_lastConstant = uint8_t(force);
}

void CWheelBoard::SendSelfCenter(uint8_t strength)
{
  if (strength == m_lastSelfCenter)
    return;
  Send(FFSelfCenter, float(strength) / 255.0f);
  m_lastSelfCenter = strength;
}

void CWheelBoard::SendVibrate(uint8_t strength)
{
  if (strength == m_lastVibrate)
    return;
  Send(FFVibrate, float(strength) / 255.0f);
  m_lastVibrate = strength;
}

void CWheelBoard::SendStopAll()
{
  Send(FFStop, 0.0f);
  // The latches are cleared so the next frame does not resend the old force.
  m_constantLatch = 0;
  m_vibrationLatch = 0;
  m_lastConstant = 0;
  m_lastSelfCenter = 0;
  m_lastVibrate = 0;
}

void CWheelBoard::RunFrame()
{
  // An inactive board runs no frame and sends nothing.
  if (IsInactive())
    return;
  CDriveBoard::RunFrame();
  // Example: a latch of 100 with servo 64 gives 6400 / 127 = 50. At servo 127 the latch passes
  // unchanged, so -128 and 255 stay in range.
  SendConstantForce(int8_t(int(m_constantLatch) * int(m_servoStrength) / 127));
  SendVibrate(uint8_t(int(m_vibrationLatch) * int(m_servoStrength) / 127));
}

void CWheelBoard::Reset()
{
  CDriveBoard::Reset();
  m_adcPort = 0;
  m_adcBitsLeft = 0;
  m_motorData = m_motorCommand = 0;
  m_prevData = m_prevCommand = 0;
  m_nibbleA = m_nibbleB = 0;
  m_constantLatch = 0;
  m_vibrationLatch = 0;
  m_lastConstant = m_lastSelfCenter = m_lastVibrate = 0;
  // Servo strength starts at full.
  m_servoStrength = 127;
  m_simulated = false;
  if (!m_config["ForceFeedback"].ReadAsOr<bool>(false))
    Disable();
  if (!IsInactive())
    SendStopAll();
}

void CWheelBoard::Disable()
{
  SendStopAll();
  CDriveBoard::Disable();
}

uint8_t CWheelBoard::Read()
{
  return CDriveBoard::Read();
}

void CWheelBoard::Write(uint8_t data)
{
  if (IsInactive())
    return;
  CDriveBoard::Write(data);
  // The main board asks the program to start over: it must report ready again.
  if (data == 0xCB)
    SetReady(false);
}

void CWheelBoard::SaveState(CNamedBlockFile* file)
{
  CDriveBoard::SaveState(file);
  file->StartBlock("WheelBoard", kBlockComment);
  file->WriteFlag(m_simulated);
  // A simulated board writes only the flag.
  if (m_simulated)
    return;
  // Layout: both DIP banks, the ADC port little-endian, the bits left, then both vibration
  // nibbles.
  uint8_t fields[7] = { m_dip1, m_dip2, uint8_t(m_adcPort), uint8_t(m_adcPort >> 8), m_adcBitsLeft, m_nibbleA, m_nibbleB };
  file->WriteBytes(fields, sizeof(fields));
  file->StartBlock("WheelBoardServo", kBlockComment);
  file->WriteBytes(&m_servoStrength, 1);
}

void CWheelBoard::LoadState(CNamedBlockFile* file)
{
  // Without the wheel block, nothing is loaded, the base state included.
  if (file->SeekBlock("WheelBoard") != 0)
    return;
  bool simulated = false;
  uint8_t fields[7];
  if (file->ReadFlag(&simulated) != 1 || simulated || file->ReadBytes(fields, sizeof(fields)) != sizeof(fields))
  {
    LogError("Save state contains unexpected data. Halting drive board emulation.");
    Disable();
    return;
  }
  m_dip1 = fields[0];
  m_dip2 = fields[1];
  m_adcPort = uint16_t(fields[2] | fields[3] << 8);
  // The bits left are a shift count into the channel byte: more than 8 cannot be.
  m_adcBitsLeft = fields[4] <= 8 ? fields[4] : 0;
  m_nibbleA = fields[5];
  m_nibbleB = fields[6];
  uint8_t servo = 127;
  // A missing servo block or a short read keeps the full strength of 127.
  if (file->SeekBlock("WheelBoardServo") == 0 && file->ReadBytes(&servo, 1) != 1)
    servo = 127;
  // Servo strengths run 0-127; a larger byte would scale past a full force.
  m_servoStrength = std::min<uint8_t>(servo, 127);
  // The base state is loaded after the wheel blocks, which are located by name.
  CDriveBoard::LoadState(file);
}
