#pragma once
// The cabinet's billboard: a Z80 program like the other boards', but driving five digit
// outputs ("BillDigit1" to "BillDigit5") instead of motors, woken by a frame interrupt
// instead of the counter/timer.

#include "Vozar3/DriveBoard/DriveBoard.h"

class CBillBoard : public CDriveBoard
{
public:
  explicit CBillBoard(const Util::Config::Node& config);
  ~CBillBoard() override;

  uint8_t IORead8(uint32_t port) override;
  void IOWrite8(uint32_t port, uint8_t value) override;
  int GetType() const override { return 4; }
  int GetSteeringStrength() const override { return 0; }
  void SetSteeringStrength(int) override {}
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  void AttachInputs(CInputs*, uint32_t) override {}

  bool IsINTRequested() const { return m_intRequest; }
};
