#pragma once
// The drive board of the steering-wheel cabinets. Its program reads the wheel through a
// serial ADC port and drives the motor through two output ports; the motor bytes become
// force feedback on the "Steering" input: a constant force and a vibration scaled by the
// servo strength once a frame, a self-centring spring at once, and stop.

#include "Vozar3/DriveBoard/DriveBoard.h"

class CWheelBoard : public CDriveBoard
{
public:
  explicit CWheelBoard(const Util::Config::Node& config);
  ~CWheelBoard() override;

  uint8_t IORead8(uint32_t port) override;
  void IOWrite8(uint32_t port, uint8_t value) override;
  int GetType() const override { return 1; }
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  void Reset() override;
  uint8_t Read() override;
  void Write(uint8_t data) override;
  void RunFrame() override;
  void Disable() override;

  uint8_t GetServoStrength() const { return m_servoStrength; }
  int8_t GetConstantLatch() const { return m_constantLatch; }
  uint8_t GetVibrationLatch() const { return m_vibrationLatch; }

private:
  uint8_t ReadADC(uint32_t port);
  void ProcessMotorOutputs();
  void SendConstantForce(int8_t force);
  void SendSelfCenter(uint8_t strength);
  void SendVibrate(uint8_t strength);
  void SendStopAll();
  void Send(int32_t id, float force);

  uint16_t m_adcPort = 0;
  uint8_t m_adcBitsLeft = 0;
  uint8_t m_motorData = 0;
  uint8_t m_motorCommand = 0;
  uint8_t m_prevData = 0;
  uint8_t m_prevCommand = 0;
  uint8_t m_nibbleA = 0;
  uint8_t m_nibbleB = 0;
  uint8_t m_servoStrength = 127;
  int8_t m_constantLatch = 0;
  uint8_t m_vibrationLatch = 0;
  uint8_t m_lastConstant = 0;
  uint8_t m_lastSelfCenter = 0;
  uint8_t m_lastVibrate = 0;
};
