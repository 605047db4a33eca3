#pragma once
// The log lines of bus accesses that no device handles. A game's bug or a damaged state
// can make millions of them in a frame, so each kind of line is written once when it
// first occurs in a period and its repeats are counted, the count written when the
// period ends (about once a second). Everything goes through the logger; nothing is
// printed on the console.

#include <array>
#include <cstdint>

class CUnmappedAccessLog
{
public:
  enum Line : unsigned
  {
    Read8,
    Read16,
    Read32,
    Write8,
    Write16,
    SystemWrite16,
    Write32,
    UnknownRead8,
    UnknownRead16,
    UnknownRead16C0,
    UnknownRead32,
    UnknownWrite32,
    NetRangeRead8,
    NetRangeRead32,
    NetRangeWrite8,
    NetRangeWrite32,
    kLines
  };

  // Frames in one period.
  static constexpr unsigned kFramesPerPeriod = 60;

  // One access: its line is written at once when it is the first of its kind in this
  // period, else counted.
  void Note(Line line, uint32_t pc, uint32_t address, uint32_t data = 0);
  // Once per emulated frame; ends the period every kFramesPerPeriod frames.
  void EndFrame();
  // Writes the counts of repeats and starts a new period.
  void EndPeriod();

  uint64_t Count(Line line) const { return m_tallies[line].count; }

private:
  struct Tally
  {
    uint64_t count = 0;
    uint32_t lastPC = 0;
    uint32_t lastAddress = 0;
  };

  static void Write(Line line, uint32_t pc, uint32_t address, uint32_t data);

  std::array<Tally, kLines> m_tallies{};
  unsigned m_frames = 0;
};
