#pragma once
// The ski cabinet's vibration board, answered without running its processor: the main
// board's status reads get a fixed start-up sequence and a few query replies, and its
// commands turn straight into vibration of the "SkiX" input's device.

#include "Vozar3/DriveBoard/DriveBoard.h"

class CSkiBoard : public CDriveBoard
{
public:
  explicit CSkiBoard(const Util::Config::Node& config);
  ~CSkiBoard() override;

  uint8_t Read8(uint32_t) override { return 0xFF; }
  void Write8(uint32_t, uint8_t) override {}
  uint8_t IORead8(uint32_t) override { return 0xFF; }
  int GetType() const override { return 3; }
  int GetSteeringStrength() const override { return 0; }
  void SetSteeringStrength(int) override {}
  void LoadState(CNamedBlockFile* file) override;
  int Init(const uint8_t* rom) override;
  void Reset() override;
  uint8_t Read() override;
  void Write(uint8_t data) override;
  void RunFrame() override;
  void Disable() override;

  uint8_t GetVibrationLevel() const { return m_vibrationLevel; }

private:
  void SetVibration(uint8_t level);

  uint8_t m_vibrationLevel = 0;
};
