/*
 * Builds the bytes a game reads from the system I/O ports out of the attached inputs, and carries
 * port writes on to the EEPROM, the drive board, the outputs and a serial gun interface. SetGame
 * fixes which input groups each read consults, plus a few per-game cases. ReadIOPort and
 * WriteIOPort dispatch on the low six bits of the port. Switch and player bytes start at 0xFF and
 * have one bit cleared per pressed control. Writes to ports 0x28 and 0x24 form a small serial
 * exchange: a select byte is latched, and a later command fetches the chosen gun register into
 * serial byte 2, which the game reads back at port 0x30.
 */
#include "Vozar3/Devices/IOPorts.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/Inputs.h"
#include "Inputs/Outputs.h"
#include "Vozar3/Devices/93C46.h"
#include "Vozar3/DriveBoard/DriveBoard.h"

#include <memory>

namespace
{
  // These helpers treat a missing input as released or 0; Byte keeps only the low 8 bits of the
  // value.
  template <typename Input>
  bool On(const std::shared_ptr<Input>& input)
  {
    return input && input->value != 0;
  }

  template <typename Input>
  uint8_t Byte(const std::shared_ptr<Input>& input)
  {
    return input ? uint8_t(input->value) : 0;
  }

  template <typename Input>
  uint16_t Value(const std::shared_ptr<Input>& input)
  {
    return input ? input->value : 0;
  }

  // Controls are active low: a pressed control clears its bit in a byte that starts at 0xFF.
  void ClearIf(uint8_t& port, bool condition, int bit)
  {
    if (condition)
      port &= uint8_t(~(1u << bit));
  }

  constexpr uint32_t kAnyGun = GAME_INPUT_GUN1 | GAME_INPUT_GUN2;
}

CSystemIOPorts::CSystemIOPorts(CSerialEEPROM& eeprom)
  : m_eeprom(eeprom)
{
}

void CSystemIOPorts::SetGame(const Game& game)
{
  m_inputGroups = game.inputs;
  m_gameName = game.name;
  // These name checks pick the per-game behaviour below: the IsLostWorld gun layout and off-screen
  // reporting, the value read at port 0x18, and the fishing button polarity.
  m_isLostWorld = m_gameName == "lostwsga" || m_gameName == "lostwsgp";
  m_isBass = m_gameName == "bassdx" || m_gameName == "getbassdx" || m_gameName == "getbass";
  m_isBassUltra = m_gameName == "getbassur";
}

void CSystemIOPorts::Reset()
{
  m_port0 = 0;
  m_serial1 = 0;
  m_serial2 = 0;
  m_analogCounter = 0;
  m_offscreenLatch[0] = m_offscreenLatch[1] = false;
}

void CSystemIOPorts::RestoreState(uint8_t port0, uint8_t serial1, uint8_t serial2, uint8_t gunSelect,
                                  uint32_t analogCounter)
{
  m_port0 = port0;
  m_serial1 = serial1;
  m_serial2 = serial2;
  m_gunSelect = gunSelect;
  m_analogCounter = analogCounter;
}

bool CSystemIOPorts::AnalogGunOffscreen(int gun) const
{
  // The unsigned subtraction folds both bounds into one compare. A value of 2 becomes 0xFFFF and
  // 253 becomes 250, both above 249. Values of 3 and 252 give 0 and 249, which pass.
  const auto& x = gun == 0 ? m_inputs->AnalogGunX : m_inputs->AnalogGunX2;
  const auto& y = gun == 0 ? m_inputs->AnalogGunY : m_inputs->AnalogGunY2;
  // Below 3 or above 252 on either axis.
  return uint16_t(Value(x) - 3) > 249 || uint16_t(Value(y) - 3) > 249;
}

uint8_t CSystemIOPorts::ReadSwitchBank()
{
  // Bit 0 of the last port 0 write picks which of the two banks this port returns.
  if (m_port0 & 1)
  {
    uint8_t value = 0x1F;
    // Bit 5 carries the EEPROM's output bit. With no inputs attached, service B and test B read as
    // released (0xC0).
    value |= uint8_t((m_eeprom.Read() & 1) << 5);
    if (!m_inputs)
      return value | 0xC0;
    value |= uint8_t(On(m_inputs->ServiceB) ? 0 : 0x40);
    value |= uint8_t(On(m_inputs->TestB) ? 0 : 0x80);
    return value;
  }
  uint8_t value = 0xFF;
  if (!m_inputs)
    return value;
  ClearIf(value, On(m_inputs->Coin1), 0);
  ClearIf(value, On(m_inputs->Coin2), 1);
  ClearIf(value, On(m_inputs->TestA), 2);
  ClearIf(value, On(m_inputs->ServiceA), 3);
  ClearIf(value, On(m_inputs->Start1), 4);
  ClearIf(value, On(m_inputs->Start2), 5);
  // Ski games reuse bits 4-7, so Start1 and Start2 share their bits with SkiSelect3 and
  // SkiPollLeft.
  if (Has(GAME_INPUT_SKI))
  {
    ClearIf(value, On(m_inputs->SkiSelect3), 4);
    ClearIf(value, On(m_inputs->SkiPollLeft), 5);
    ClearIf(value, On(m_inputs->SkiSelect1), 6);
    ClearIf(value, On(m_inputs->SkiSelect2), 7);
  }
  return value;
}

uint8_t CSystemIOPorts::ReadPlayer1()
{
  uint8_t value = 0xFF;
  if (!m_inputs)
    return value;
  const CInputs& in = *m_inputs;
  if (Has(GAME_INPUT_SKI))
    value = uint8_t(0xFE | (On(in.SkiPollRight) ? 0 : 1));
  if (Has(GAME_INPUT_JOYSTICK1))
  {
    ClearIf(value, On(in.JoyLeft), 7);
    ClearIf(value, On(in.JoyRight), 6);
    ClearIf(value, On(in.JoyUp), 5);
    ClearIf(value, On(in.JoyDown), 4);
  }
  if (Has(GAME_INPUT_FIGHTING))
  {
    ClearIf(value, On(in.Escape), 3);
    ClearIf(value, On(in.Guard), 2);
    ClearIf(value, On(in.Kick), 1);
    ClearIf(value, On(in.Punch), 0);
  }
  if (Has(GAME_INPUT_SPIKEOUT))
  {
    ClearIf(value, On(in.Jump), 3);
    ClearIf(value, On(in.Shift), 2);
    ClearIf(value, On(in.Charge), 1);
    ClearIf(value, On(in.Beat), 0);
  }
  if (Has(GAME_INPUT_SOCCER))
  {
    ClearIf(value, On(in.ShortPass), 2);
    ClearIf(value, On(in.Shoot), 1);
    ClearIf(value, On(in.LongPass), 0);
  }
  if (Has(GAME_INPUT_VR4))
  {
    for (unsigned view = 0; view < 4; view++)
      ClearIf(value, in.IsViewActive(view), int(view));
  }
  bool harley = Has(GAME_INPUT_HARLEY);
  // With Harley controls the view button moves to bit 1, because bit 0 goes to MusicSelect below.
  if (Has(GAME_INPUT_VIEWCHANGE))
    ClearIf(value, On(in.ViewChange), harley ? 1 : 0);
  if (Has(GAME_INPUT_SHIFT4))
  {
    // Each gear clears a bit pair or a single bit. Gear 1 clears 0x50 (bits 4 and 6), turning 0xFF
    // into 0xAF. A value of 0 or above 4 clears nothing.
    switch (Value(in.GearShift))
    {
    case 1: value &= uint8_t(~0x50); break;
    case 2: value &= uint8_t(~0x60); break;
    case 3: value &= uint8_t(~0x10); break;
    case 4: value &= uint8_t(~0x20); break;
    default: break;
    }
  }
  if (Has(GAME_INPUT_SHIFTUPDOWN))
  {
    // Up takes priority over down. Harley up and down clear the same bits as gears 4 and 3;
    // otherwise they clear the same bits as gears 1 and 2.
    if (harley)
    {
      if (On(in.GearShiftUp))
        value &= uint8_t(~0x20);
      else if (On(in.GearShiftDown))
        value &= uint8_t(~0x10);
    }
    else
    {
      if (On(in.GearShiftUp))
        value &= uint8_t(~0x50);
      else if (On(in.GearShiftDown))
        value &= uint8_t(~0x60);
    }
  }
  if (Has(GAME_INPUT_HANDBRAKE))
    ClearIf(value, On(in.HandBrake), 1);
  if (harley)
    ClearIf(value, On(in.MusicSelect), 0);
  if (Has(GAME_INPUT_GUN1))
    ClearIf(value, in.AutoTrigger && in.AutoTrigger->value != 0, 0);
  if (Has(GAME_INPUT_ANALOG_JOYSTICK))
  {
    ClearIf(value, On(in.AnalogJoyTrigger), 5);
    ClearIf(value, On(in.AnalogJoyTrigger2), 4);
    ClearIf(value, On(in.AnalogJoyEvent2), 1);
    ClearIf(value, On(in.AnalogJoyEvent), 0);
  }
  if (Has(GAME_INPUT_TWIN_JOYSTICKS))
  {
    ClearIf(value, On(in.TwinJoyLeft1), 7);
    ClearIf(value, On(in.TwinJoyRight1), 6);
    ClearIf(value, On(in.TwinJoyUp1), 5);
    ClearIf(value, On(in.TwinJoyDown1), 4);
    ClearIf(value, On(in.TwinJoyTurbo1), 1);
    ClearIf(value, On(in.TwinJoyShot1), 0);
    // Only the first matching movement in each chain applies. On this port turning left clears
    // 0x10, while player 2's port clears 0x20 for the same movement.
    if (On(in.TwinJoyTurnLeft))
      value &= uint8_t(~0x10);
    else if (On(in.TwinJoyTurnRight))
      value &= uint8_t(~0x20);
    else if (On(in.TwinJoyForward))
      value &= uint8_t(~0x20);
    else if (On(in.TwinJoyReverse))
      value &= uint8_t(~0x10);
    if (On(in.TwinJoyStrafeLeft))
      value &= uint8_t(~0x80);
    else if (On(in.TwinJoyStrafeRight))
      value &= uint8_t(~0x40);
    else if (On(in.TwinJoyJump))
      value &= uint8_t(~0x80);
    else if (On(in.TwinJoyCrouch))
      value &= uint8_t(~0x40);
  }
  if (Has(GAME_INPUT_ANALOG_GUN1))
  {
    ClearIf(value, On(in.AnalogTriggerLeft), 0);
    ClearIf(value, On(in.AnalogTriggerRight), 1);
    if (IsLostWorld())
    {
      // The latch makes bit 1 drop only on the read where the gun first leaves the screen. While
      // the gun stays off-screen, later reads leave the bit alone.
      bool offscreen = AnalogGunOffscreen(0);
      if (offscreen && !m_offscreenLatch[0])
        value &= uint8_t(~0x02);
      m_offscreenLatch[0] = offscreen;
    }
  }
  if (Has(GAME_INPUT_MAGTRUCK))
    ClearIf(value, On(in.MagicalPedal1), 0);
  if (Has(GAME_INPUT_FISHING))
  {
    if (m_isBassUltra)
    {
      ClearIf(value, On(in.FishingCast), 0);
      ClearIf(value, On(in.FishingSelect), 1);
    }
    else
    {
      // Without m_isBassUltra the two buttons are active high: bits 4 and 5 clear while the
      // buttons are released.
      ClearIf(value, !On(in.FishingCast), 4);
      ClearIf(value, !On(in.FishingSelect), 5);
    }
  }
  return value;
}

uint8_t CSystemIOPorts::ReadPlayer2()
{
  uint8_t value = 0xFF;
  // An attached drive board of any type other than 4 supplies the starting byte, so player 2's
  // bits are cleared on top of its reply.
  if (m_driveBoard && m_driveBoard->IsAttached() && m_driveBoard->GetType() != 4)
    value = m_driveBoard->Read();
  if (!m_inputs)
    return value;
  const CInputs& in = *m_inputs;
  if (Has(GAME_INPUT_JOYSTICK2))
  {
    ClearIf(value, On(in.JoyLeft2), 7);
    ClearIf(value, On(in.JoyRight2), 6);
    ClearIf(value, On(in.JoyUp2), 5);
    ClearIf(value, On(in.JoyDown2), 4);
  }
  if (Has(GAME_INPUT_FIGHTING))
  {
    ClearIf(value, On(in.Escape2), 3);
    ClearIf(value, On(in.Guard2), 2);
    ClearIf(value, On(in.Kick2), 1);
    ClearIf(value, On(in.Punch2), 0);
  }
  if (Has(GAME_INPUT_SOCCER))
  {
    ClearIf(value, On(in.ShortPass2), 2);
    ClearIf(value, On(in.Shoot2), 1);
    ClearIf(value, On(in.LongPass2), 0);
  }
  if (Has(GAME_INPUT_GUN2))
    ClearIf(value, in.AutoTrigger2 && in.AutoTrigger2->value != 0, 0);
  if (Has(GAME_INPUT_TWIN_JOYSTICKS))
  {
    ClearIf(value, On(in.TwinJoyLeft2), 7);
    ClearIf(value, On(in.TwinJoyRight2), 6);
    ClearIf(value, On(in.TwinJoyUp2), 5);
    ClearIf(value, On(in.TwinJoyDown2), 4);
    ClearIf(value, On(in.TwinJoyTurbo2), 1);
    ClearIf(value, On(in.TwinJoyShot2), 0);
    // Player 2's mapping of the shared twin-joystick movements differs from player 1's: here
    // turning left clears 0x20 and jumping clears 0x40.
    if (On(in.TwinJoyTurnLeft))
      value &= uint8_t(~0x20);
    else if (On(in.TwinJoyTurnRight))
      value &= uint8_t(~0x10);
    else if (On(in.TwinJoyForward))
      value &= uint8_t(~0x20);
    else if (On(in.TwinJoyReverse))
      value &= uint8_t(~0x10);
    if (On(in.TwinJoyStrafeLeft))
      value &= uint8_t(~0x80);
    else if (On(in.TwinJoyStrafeRight))
      value &= uint8_t(~0x40);
    else if (On(in.TwinJoyJump))
      value &= uint8_t(~0x40);
    else if (On(in.TwinJoyCrouch))
      value &= uint8_t(~0x80);
  }
  if (Has(GAME_INPUT_ANALOG_GUN2))
  {
    ClearIf(value, On(in.AnalogTriggerLeft2), 0);
    ClearIf(value, On(in.AnalogTriggerRight2), 1);
    if (IsLostWorld())
    {
      bool offscreen = AnalogGunOffscreen(1);
      if (offscreen && !m_offscreenLatch[1])
        value &= uint8_t(~0x02);
      m_offscreenLatch[1] = offscreen;
    }
  }
  if (Has(GAME_INPUT_MAGTRUCK))
    ClearIf(value, On(in.MagicalPedal2), 0);
  return value;
}

uint8_t CSystemIOPorts::ReadAnalogChannel()
{
  uint8_t channels[8] = {};
  if (m_inputs)
  {
    const CInputs& in = *m_inputs;
    // Groups are checked in order, and later ones overwrite the same channels. A game with none of
    // these groups leaves all eight channels at 0.
    if (Has(GAME_INPUT_VEHICLE))
    {
      channels[0] = Byte(in.Steering);
      channels[1] = Byte(in.Accelerator);
      channels[2] = Byte(in.Brake);
      if (Has(GAME_INPUT_HARLEY))
        channels[3] = Byte(in.RearBrake);
    }
    if (Has(GAME_INPUT_ANALOG_JOYSTICK))
    {
      channels[0] = Byte(in.AnalogJoyY);
      channels[1] = Byte(in.AnalogJoyX);
    }
    if (Has(GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2))
    {
      if (IsLostWorld())
      {
        channels[0] = Byte(in.AnalogGunX);
        // The IsLostWorld layout interleaves X and Y per gun and inverts Y, so a Y of 0x10 reads
        // as 0xEF.
        channels[1] = uint8_t(~Byte(in.AnalogGunY));
        channels[2] = Byte(in.AnalogGunX2);
        channels[3] = uint8_t(~Byte(in.AnalogGunY2));
      }
      else
      {
        channels[0] = Byte(in.AnalogGunX);
        channels[1] = Byte(in.AnalogGunX2);
        channels[2] = Byte(in.AnalogGunY);
        channels[3] = Byte(in.AnalogGunY2);
      }
    }
    if (Has(GAME_INPUT_SKI))
    {
      channels[0] = Byte(in.SkiY);
      channels[1] = Byte(in.SkiX);
    }
    if (Has(GAME_INPUT_MAGTRUCK))
    {
      channels[0] = Byte(in.MagicalLever1);
      channels[1] = Byte(in.MagicalLever2);
    }
    if (Has(GAME_INPUT_FISHING))
    {
      channels[0] = Byte(in.FishingRodY);
      channels[1] = Byte(in.FishingRodX);
      channels[2] = Byte(in.FishingTension);
      channels[3] = Byte(in.FishingReel);
      channels[4] = Byte(in.FishingStickY);
      channels[5] = Byte(in.FishingStickX);
    }
  }
  // Each read returns one channel and steps the counter, wrapping after 7. After a write of 5 to
  // port 0x3C, successive reads return channels 5, 6, 7 and 0.
  uint8_t value = channels[m_analogCounter & 7];
  m_analogCounter++;
  return value;
}

uint8_t CSystemIOPorts::ReadIOPort(unsigned port)
{
  // Only the low six bits select a register, so port 0x48 reads the same as port 0x08. Ports not
  // listed read 0xFF.
  switch (port & 0x3F)
  {
  case 0x00: return m_port0;
  case 0x04: return ReadSwitchBank();
  case 0x08: return ReadPlayer1();
  case 0x0C: return ReadPlayer2();
  case 0x10: return m_driveCommand;
  case 0x14: return m_lamps;
  case 0x18: return m_isBass ? 1 : 0x7F;
  case 0x2C: return m_serial1;
  case 0x30: return m_serial2;
  case 0x34: return Has(kAnyGun) ? 0x0C : 0;
  case 0x3C: return ReadAnalogChannel();
  default: return 0xFF;
  }
}

uint8_t CSystemIOPorts::GunRegister(uint8_t select, bool* known) const
{
  *known = true;
  if (!m_inputs)
    return 0;
  const CInputs& in = *m_inputs;
  switch (select)
  {
  case 0: return uint8_t(Value(in.GunY));
  // Odd selects return bits 8-9 of a coordinate. For example, a GunX of 0x2C5 reads 0xC5 at select
  // 2 and 2 at select 3.
  case 1: return uint8_t((Value(in.GunY) >> 8) & 3);
  case 2: return uint8_t(Value(in.GunX));
  case 3: return uint8_t((Value(in.GunX) >> 8) & 3);
  case 4: return uint8_t(Value(in.GunY2));
  case 5: return uint8_t((Value(in.GunY2) >> 8) & 3);
  case 6: return uint8_t(Value(in.GunX2));
  case 7: return uint8_t((Value(in.GunX2) >> 8) & 3);
  case 8:
  {
    uint8_t value = 0;
    // Select 8 returns off-screen flags from either gun type: bit 0 for gun 1 and bit 1 for gun 2.
    if (in.AutoTrigger && in.AutoTrigger->offscreenValue)
      value |= 1;
    if (in.AutoTrigger2 && in.AutoTrigger2->offscreenValue)
      value |= 2;
    if (IsLostWorld())
    {
      if (AnalogGunOffscreen(0))
        value |= 1;
      if (AnalogGunOffscreen(1))
        value |= 2;
    }
    return value;
  }
  default:
    *known = false;
    return 0;
  }
}

void CSystemIOPorts::SerialCommand(uint8_t command)
{
  // Command 0 latches the byte last written to port 0x28 as the register select. Command 0x87 then
  // loads that register into serial byte 2, to be read at port 0x30.
  if (command == 0x00)
  {
    m_gunSelect = m_serial2;
  }
  else if (command == 0x87)
  {
    // Both serial bytes are cleared first, so games without guns and unknown selects read back 0.
    m_serial1 = 0;
    m_serial2 = 0;
    if (Has(kAnyGun))
    {
      bool known = true;
      uint8_t value = GunRegister(m_gunSelect, &known);
      if (known)
        m_serial2 = value;
      else
        LogDebug("Unknown gun register: %X\n", m_gunSelect);
    }
  }
  else
  {
    LogDebug("Uknown command to serial FIFO: %02X\n", command);
  }
}

void CSystemIOPorts::WriteIOPort(unsigned port, uint8_t value)
{
  switch (port & 0x3F)
  {
  case 0x00:
    // Bits 6, 7 and 5 are passed to the EEPROM in that argument order. The whole byte is kept, and
    // its bit 0 later picks the switch bank on port 0x04.
    m_eeprom.Write((value >> 6) & 1, (value >> 7) & 1, (value >> 5) & 1);
    m_port0 = value;
    break;
  case 0x10:
    if (m_driveBoard && m_driveBoard->IsAttached())
      m_driveBoard->Write(value);
    if (m_outputs)
      m_outputs->SetValue(7, value);
    m_driveCommand = value;
    break;
  case 0x14:
    if (m_outputs)
    {
      // Bits 2-7 drive lamp outputs 1-6, and output 8 takes the whole byte. For example, 0x0C
      // lights outputs 1 and 2.
      for (int lamp = 0; lamp < 6; lamp++)
        m_outputs->SetValue(1 + lamp, uint8_t((value >> (2 + lamp)) & 1));
      m_outputs->SetValue(8, value);
    }
    m_lamps = value;
    break;
  case 0x24:
    SerialCommand(value);
    break;
  case 0x28:
    m_serial2 = value;
    break;
  case 0x3C:
    // Only the low three bits are kept, so the next read of port 0x3C starts at that channel.
    m_analogCounter = value & 7;
    break;
  default:
    break;
  }
}
