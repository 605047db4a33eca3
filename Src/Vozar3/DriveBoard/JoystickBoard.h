#pragma once
// The drive board of the force-feedback joystick cabinets. Its program reads both stick
// axes through serial ADC ports and drives the two stick motors through three output
// ports; the motor bytes become force feedback on "AnalogJoyX" and "AnalogJoyY" as soon
// as they are written: a constant force per axis, a self-centring spring, and stop.

#include "Vozar3/DriveBoard/DriveBoard.h"

class CJoyBoard : public CDriveBoard
{
public:
  explicit CJoyBoard(const Util::Config::Node& config);
  ~CJoyBoard() override;

  uint8_t IORead8(uint32_t port) override;
  void IOWrite8(uint32_t port, uint8_t value) override;
  int GetType() const override { return 2; }
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  void Reset() override;
  uint8_t Read() override;
  void Write(uint8_t data) override;
  void RunFrame() override;
  void Disable() override;

private:
  uint8_t ReadADC(uint32_t port);
  void ProcessMotorOutputs();
  void SendConstantX(int8_t force);
  void SendConstantY(int8_t force);
  void SendSelfCenter(uint8_t strength);
  void SendStopAll();
  CInput* AxisX() const;
  CInput* AxisY() const;

  uint16_t m_adcPort = 0;
  uint8_t m_adcBitsLeft = 0;
  uint8_t m_motorDataA = 0;
  uint8_t m_motorCommand = 0;
  uint8_t m_motorDataB = 0;
  uint8_t m_prevA = 0;
  uint8_t m_prevCommand = 0;
  uint8_t m_prevB = 0;
  uint8_t m_reserved[2] = { 0, 0 };
  uint8_t m_lastConstantX = 0;
  uint8_t m_lastConstantY = 0;
  uint8_t m_lastSelfCenter = 0;
};
