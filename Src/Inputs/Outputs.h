#pragma once
// The cabinet's 14 named 8-bit output signals (pause, lamps, drive-board byte, billboard
// digits). Every change is handed to a backend; the first write of each is always sent.
// Board threads write outputs while a backend's own thread serves its clients: the values,
// the first-write flags and whatever a backend keeps about its clients share one lock.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

struct Game;

class COutputs
{
public:
  static constexpr int kCount = 14;

  COutputs() { m_firstWrite.fill(true); }
  virtual ~COutputs() = default;
  COutputs(const COutputs&) = delete;
  COutputs& operator=(const COutputs&) = delete;

  virtual bool Initialize() = 0;
  virtual void Attach() = 0;

  void SetGame(const Game& game);
  void SetValue(int index, uint8_t value);
  uint8_t GetValue(int index) const;
  static const char* GetOutputName(int index);
  const std::string& GameName() const { return m_gameName; }

protected:
  // Called with the lock held.
  virtual void SendOutput(int index, uint8_t previous, uint8_t value) = 0;
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

private:
  mutable std::recursive_mutex m_mutex;
  std::string m_gameName;
  std::array<uint8_t, kCount> m_values = {};
  std::array<bool, kCount> m_firstWrite;
};
