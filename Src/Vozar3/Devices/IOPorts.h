#pragma once
// The main board's 64 byte-wide system I/O ports: controls, coin and service switches,
// analog channels and light guns read through them, the serial EEPROM is driven through
// port 0, and the drive board and cabinet lamps are written through ports 0x10 and 0x14.

#include <cstdint>
#include <string>

class CSerialEEPROM;
class CInputs;
class COutputs;
class CDriveBoard;
struct Game;

class CSystemIOPorts
{
public:
  explicit CSystemIOPorts(CSerialEEPROM& eeprom);

  void SetGame(const Game& game);
  void AttachInputs(CInputs* inputs) { m_inputs = inputs; }
  void AttachOutputs(COutputs* outputs) { m_outputs = outputs; }
  void AttachDriveBoard(CDriveBoard* driveBoard) { m_driveBoard = driveBoard; }

  uint8_t ReadIOPort(unsigned port);
  void WriteIOPort(unsigned port, uint8_t value);

  // Board reset: the port 0 byte, serial bytes 1 and 2, the analog channel counter and
  // the off-screen latches; the gun register select and the output bytes stay.
  void Reset();

  // The fields the board keeps in its own save block.
  uint8_t Port0() const { return m_port0; }
  uint8_t SerialByte1() const { return m_serial1; }
  uint8_t SerialByte2() const { return m_serial2; }
  uint8_t GunRegisterSelect() const { return m_gunSelect; }
  uint32_t AnalogChannelCounter() const { return m_analogCounter; }
  void RestoreState(uint8_t port0, uint8_t serial1, uint8_t serial2, uint8_t gunSelect, uint32_t analogCounter);

  uint8_t DriveCommandByte() const { return m_driveCommand; }
  uint8_t LampByte() const { return m_lamps; }

private:
  bool Has(uint32_t groups) const { return (m_inputGroups & groups) != 0; }
  bool IsLostWorld() const { return m_isLostWorld; }
  bool AnalogGunOffscreen(int gun) const;
  uint8_t ReadSwitchBank();
  uint8_t ReadPlayer1();
  uint8_t ReadPlayer2();
  uint8_t ReadAnalogChannel();
  void SerialCommand(uint8_t command);
  uint8_t GunRegister(uint8_t select, bool* known) const;

  CSerialEEPROM& m_eeprom;
  CInputs* m_inputs = nullptr;
  COutputs* m_outputs = nullptr;
  CDriveBoard* m_driveBoard = nullptr;
  uint32_t m_inputGroups = 0;
  std::string m_gameName;
  bool m_isLostWorld = false;
  bool m_isBass = false;
  bool m_isBassUltra = false;

  uint8_t m_port0 = 0;
  uint8_t m_serial1 = 0;
  uint8_t m_serial2 = 0;
  uint8_t m_gunSelect = 0;
  uint32_t m_analogCounter = 0;
  bool m_offscreenLatch[2] = { false, false };
  uint8_t m_driveCommand = 0;
  uint8_t m_lamps = 0;
};
