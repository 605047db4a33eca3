#pragma once
// Collects the board's interrupt requests into the CPU's one external interrupt line.
// Bits from 0x100 up (the PCI devices) raise the line whatever the enable mask says.

#include <cstdint>
#include <functional>

class CNamedBlockFile;

class CIRQController
{
public:
  // Receives 1 to raise and 0 to lower the CPU's interrupt line.
  using LineHandler = std::function<void(int state)>;

  CIRQController();
  ~CIRQController();

  void SetLineHandler(LineHandler handler) { m_setLine = std::move(handler); }

  void Assert(uint32_t bits);
  void Deassert(uint32_t bits);
  uint8_t ReadEnable() const { return uint8_t(m_enable & 0xFF); }
  uint8_t ReadState() const { return uint8_t(m_pending & 0xFF); }
  void WriteEnable(uint8_t mask) { m_enable = mask; }
  void RefreshLine();
  void Reset();

  uint32_t Enable() const { return m_enable; }
  uint32_t Pending() const { return m_pending; }

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

private:
  void SetLine(int state)
  {
    if (m_setLine)
      m_setLine(state);
  }

  uint32_t m_enable = 0;
  uint32_t m_pending = 0;
  LineHandler m_setLine;
};
