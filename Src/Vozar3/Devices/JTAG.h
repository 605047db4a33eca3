#pragma once
// The Real3D board's IEEE 1149.1 boundary-scan chain: the test-access-port state machine
// and the chain of ASICs and 3D-RAMs behind it. The games read the chips' id codes to
// learn which Real3D stepping they run on and write configuration words into the ASICs;
// a data-register update under ASIC instruction 8 is handed to the Real3D.

#include <array>
#include <cstdint>
#include <functional>

class CNamedBlockFile;
class CSaveBlockWriter;
class CSaveBlockReader;

// Receives (ASIC index 0-4, 32-bit data word) on every update under instruction 8.
using JTAGDataHandler = std::function<void(int index, uint32_t data)>;

class CJTAGDevice
{
public:
  static constexpr unsigned kRegisterBits = 262;

  virtual ~CJTAGDevice() = default;
  virtual void SaveState(CSaveBlockWriter& block) const;
  // False when the saved fields cannot be a valid register; the device is then unchanged.
  virtual bool LoadState(CSaveBlockReader& block);
  virtual void CaptureDR() = 0;
  virtual void CaptureIR() = 0;
  virtual void UpdateDR() = 0;
  virtual void UpdateIR();
  virtual void Reset() = 0;

  // One shift towards TDO: returns the bit leaving at bit 0; the input enters at bit
  // (active length - 1).
  unsigned Shift(unsigned input);
  unsigned Bit0() const { return unsigned(m_bits[0] & 1); }
  uint32_t ActiveLength() const { return m_length; }
  uint8_t Instruction() const { return m_instruction; }
  uint64_t RegisterLow64() const { return m_bits[0]; }

protected:
  // Clears all bits, stores value in the low bits and sets the active length.
  void Load(uint32_t length, uint64_t value);

  std::array<uint64_t, 5> m_bits = {};
  uint32_t m_length = 0;
  uint8_t m_instruction = 0;
};

class CASIC : public CJTAGDevice
{
public:
  CASIC() = default;
  CASIC(const JTAGDataHandler* handler, int index) : m_handler(handler), m_index(index) {}

  void SaveState(CSaveBlockWriter& block) const override;
  bool LoadState(CSaveBlockReader& block) override;
  void CaptureDR() override;
  void CaptureIR() override;
  void UpdateDR() override;
  void Reset() override;

  void SetIDCode(uint32_t id) { m_idCode = id; }
  uint32_t IDCode() const { return m_idCode; }
  uint32_t DataValue() const { return m_data; }
  int Index() const { return m_index; }

private:
  uint32_t m_idCode = 0;
  uint32_t m_data = 0;
  const JTAGDataHandler* m_handler = nullptr;
  int m_index = -1;
};

class C3DRAM : public CJTAGDevice
{
public:
  void CaptureDR() override;
  void CaptureIR() override;
  void UpdateDR() override {}
  void Reset() override;
};

class CJTAGChain
{
public:
  static constexpr unsigned kDevices = 17;

  explicit CJTAGChain(JTAGDataHandler handler = {});
  ~CJTAGChain();
  CJTAGChain(const CJTAGChain&) = delete;
  CJTAGChain& operator=(const CJTAGChain&) = delete;

  // Stepping code 0x10, 0x15, 0x20 or 0x21; anything else counts as 0x10.
  void SetStepping(uint32_t code);
  void Clock(unsigned tck, unsigned tms, unsigned tdi, unsigned trst);
  uint8_t ReadTDO() const { return m_tdo; }
  void Reset();

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

  // The last word updated into ASIC index 0-4 under instruction 8 (0 for other indexes):
  // the Real3D's configuration words as the games wrote them.
  uint32_t GetASICData(int index) const;
  uint32_t TAPState() const { return m_state; }
  uint32_t ChainLength() const { return m_length; }
  const CJTAGDevice& DeviceAt(unsigned position) const { return *m_chain[position]; }

private:
  void BuildChainTable(std::array<CASIC, 9>& asics, std::array<C3DRAM, 8>& rams,
                       std::array<CJTAGDevice*, kDevices>& chain);
  void ShiftChain(unsigned tdi);

  JTAGDataHandler m_handler;
  uint32_t m_state = 0;
  uint8_t m_lastTCK = 0;
  uint8_t m_tdo = 0;
  std::array<CASIC, 9> m_asics;
  std::array<C3DRAM, 8> m_rams;
  std::array<CJTAGDevice*, kDevices> m_chain = {};
  uint32_t m_length = 0;
};
