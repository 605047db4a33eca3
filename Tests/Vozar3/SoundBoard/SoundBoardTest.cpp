// The sound board running a 68000 program of our own: the memory map, command bytes
// through the MIDI FIFO, tones measured from the rendered channels, timer interrupts,
// volume, the sound switch and the save blocks.

#include "Core/BlockFile.h"
#include "Core/LiveVolumes.h"
#include "Core/DefaultSettings.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"
#include "Vozar3/DSB/DSB.h"
#include "Vozar3/SoundBoard/SoundBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Offsets into the sample ROM image that SetUp fills. Voice adds kSampleRAM to them, so voices
  // play the copies the program made, not the ROM itself.
  constexpr uint32_t kSine16 = 0x0000;  // one period of 64 samples
  constexpr uint32_t kSine8 = 0x1000;   // one period of 100 signed bytes
  constexpr uint32_t kBurst = 0x2000;   // 32 samples of 10000
  constexpr uint32_t kSampleRAM = 0x10000; // where the program copies the sample ROM
  constexpr double kRate = 44100.0;

  // Host-order words, as the main board hands the ROMs over.
  std::vector<uint8_t> SwapWords(const std::string& bytes, size_t size)
  {
    // The output is always size bytes and zero padded. An odd trailing byte, and any bytes past
    // size, are dropped. For example, "ABC" with size 4 gives { 'B', 'A', 0, 0 }.
    std::vector<uint8_t> out(size, 0);
    for (size_t i = 0; i + 1 < bytes.size() && i + 1 < size; i += 2)
    {
      out[i] = uint8_t(bytes[i + 1]);
      out[i + 1] = uint8_t(bytes[i]);
    }
    return out;
  }

  void PutHostWord(std::vector<uint8_t>& memory, uint32_t address, int16_t value)
  {
    // Stores the value in host byte order with no bounds check, so address + 2 must stay inside
    // the vector.
    std::memcpy(memory.data() + address, &value, 2);
  }

  // Frequency from the rising zero crossings, each placed between its two samples.
  double Frequency(const std::vector<float>& signal)
  {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < signal.size(); i++)
    {
      if (signal[i - 1] < 0 && signal[i] >= 0)
      {
        // Linear interpolation between the two samples. Values -1 then 3 give at = (i - 1) + 0.25,
        // so the crossing falls a quarter of the way along. The fraction is always in (0, 1], so
        // at > 0 and the -1 sentinel in first cannot collide with a real crossing.
        const double at = double(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
        if (first < 0)
          first = at;
        last = at;
        crossings++;
      }
    }
    // crossings - 1 whole periods span last - first samples. For example, 3 crossings at 10 and
    // 138 give 2 * 44100 / 128 ≈ 689.06 Hz, which is kRate / 64. Silence or a single crossing
    // returns 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
  }

  float Peak(const std::vector<float>& signal)
  {
    // Starts at 0, so an empty signal has a peak of 0.
    float peak = 0;
    for (float v : signal)
      peak = std::max(peak, std::fabs(v));
    return peak;
  }

  std::map<std::string, std::string> ReadBlocks(const std::string& path)
  {
    std::map<std::string, std::string> blocks;
    const std::string bytes = ReadWholeFile(path);
    size_t at = 0;
    // Each block: total length (4), then name and comment with their NULs, then data.
    while (at + 12 <= bytes.size())
    {
      uint32_t total = 0;
      std::memcpy(&total, bytes.data() + at, 4);
      // Reading stops at a length shorter than a header or one that runs past the file's end, so a
      // truncated file yields only the blocks before the bad one. Bytes 4 to 11 of each header are
      // skipped unread.
      if (total < 12 || at + total > bytes.size())
        break;
      const size_t nameAt = at + 12;
      const std::string name = bytes.c_str() + nameAt;
      const size_t commentAt = nameAt + name.size() + 1;
      const std::string comment = bytes.c_str() + commentAt;
      const size_t dataAt = commentAt + comment.size() + 1;
      // A later block with the same name replaces the earlier one in the map.
      blocks[name] = bytes.substr(dataAt, at + total - dataAt);
      at += total;
    }
    return blocks;
  }
}

class SoundBoardTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const std::string path = KESTREL_SOUND_PROGRAM;
    // An empty or missing program path skips every test in the fixture instead of failing it.
    if (path.empty() || !std::filesystem::exists(path))
      GTEST_SKIP() << "the 68000 cross assembler is not installed";
    m_program = SwapWords(ReadWholeFile(path), 0x80000);
    // A zeroed 16 MiB sample ROM. Only the regions written below hold data.
    m_samples.assign(0x1000000, 0);
    for (int i = 0; i < 64; i++)
      PutHostWord(m_samples, kSine16 + 2 * i, int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 64))));
    for (int i = 0; i < 100; i++)
      m_samples[(kSine8 + i) ^ 1] = uint8_t(int8_t(std::lround(100 * std::sin(2 * M_PI * i / 100))));
    for (int i = 0; i < 32; i++)
      PutHostWord(m_samples, kBurst + 2 * i, 10000);
    // A marker in the upper half of the sample ROM, which MemoryMapOfThe68000 reads back after
    // switching the sample bank.
    PutHostWord(m_samples, 0x800000, 0x5A5A);
    m_board = std::make_unique<CSoundBoard>(m_config);
    ASSERT_EQ(0, m_board->Init(m_program.data(), m_samples.data()));
    m_board->Reset();
    // Every test starts after these frames, so the samples are already in the board's RAM.
    Frames(3); // the program copies the samples
  }

  void Frames(int count, std::vector<float>* frontLeft = nullptr, std::vector<float>* frontRight = nullptr,
              std::vector<float>* rearLeft = nullptr)
  {
    for (int f = 0; f < count; f++)
    {
      m_board->RunFrame();
      const int n = m_board->FrameSamples();
      // Channels 0, 1 and 2 go to the front left, front right and rear left buffers. Null buffers
      // are skipped, and each frame appends FrameSamples() values.
      for (auto [buffer, channel] : { std::pair{ frontLeft, 0 }, std::pair{ frontRight, 1 }, std::pair{ rearLeft, 2 } })
        if (buffer)
          buffer->insert(buffer->end(), m_board->Channel(channel), m_board->Channel(channel) + n);
    }
  }

  // Sends a word write through the MIDI port, running a frame now and then so that the
  // FIFO (256 bytes, no overflow check) never fills.
  void Write(uint32_t address, uint16_t value)
  {
    // A word write is 6 bytes: 'W', the 24-bit address high byte first, then the value high byte
    // first.
    for (uint8_t byte : { uint8_t('W'), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8),
                          uint8_t(value) })
      m_board->WriteMIDIPort(byte);
    // m_pending counts byte writes and word writes together. With at most 30 commands of at most 6
    // bytes, at most 180 bytes wait in the FIFO before a frame drains it.
    if (++m_pending == 30)
      Flush();
  }
  void WriteByte(uint32_t address, uint8_t value)
  {
    for (uint8_t byte : { uint8_t('B'), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), value })
      m_board->WriteMIDIPort(byte);
    if (++m_pending == 30)
      Flush();
  }
  void Flush()
  {
    Frames(1);
    m_pending = 0;
  }

  // Chip 0 starts at 0x100000 and chip 1 at 0x300000, with 32 bytes per slot. For example, chip 1,
  // slot 4, offset 0x16 is 0x300096.
  static uint32_t SlotAddress(int chip, int slot, uint32_t offset) { return (chip ? 0x300000u : 0x100000u) | uint32_t(slot) << 5 | offset; }

  // A looping or one-shot voice at the copied sample address with full level.
  void Voice(int chip, int slot, uint32_t sample, uint16_t loopEnd, uint16_t pitch, bool eightBit = false,
             bool loop = true, uint16_t level = 0x0000, uint16_t sends = 0xE000)
  {
    const uint32_t sa = kSampleRAM + sample;
    // Word 0 carries the loop and eight-bit flags and the sample address bits above 16. For
    // example, an eight-bit looping voice at kSine8 (address 0x11000) gives 0x0031.
    const uint16_t word0 = uint16_t((loop ? 0x0020 : 0) | (eightBit ? 0x0010 : 0) | (sa >> 16));
    m_word0[chip][slot] = word0;
    Write(SlotAddress(chip, slot, 0x00), word0);
    Write(SlotAddress(chip, slot, 0x02), uint16_t(sa));
    Write(SlotAddress(chip, slot, 0x04), 0);
    Write(SlotAddress(chip, slot, 0x06), loopEnd);
    Write(SlotAddress(chip, slot, 0x08), 0x001F);
    Write(SlotAddress(chip, slot, 0x0A), 0x3C00);
    Write(SlotAddress(chip, slot, 0x0C), level);
    Write(SlotAddress(chip, slot, 0x10), pitch);
    Write(SlotAddress(chip, slot, 0x16), sends);
  }
  // The commands wait in the FIFO, so the words come from what the test sent.
  void KeyOn(int chip, int slot)
  {
    // KeyOn sends the same word as KeyOff, then a second write with 0x0800 added as well.
    Write(SlotAddress(chip, slot, 0x00), m_word0[chip][slot] | 0x1000);
    Write(SlotAddress(chip, slot, 0x00), m_word0[chip][slot] | 0x1800);
  }
  void KeyOff(int chip, int slot) { Write(SlotAddress(chip, slot, 0x00), m_word0[chip][slot] | 0x1000); }

  // The counter at 0xF000 in the 68000's memory. TimerInterruptRetriggersAtItsPeriod expects it to
  // advance once per timer period.
  uint32_t Ticks() { return m_board->Read32(0xF000); }

  std::string SaveState(const std::string& path)
  {
    CNamedBlockFile file;
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value. The returned path lets the call chain into ReadBlocks.
    EXPECT_EQ(0, file.OpenForWriting(path, "Test", ""));
    m_board->SaveState(&file);
    EXPECT_EQ(0, file.CloseFile());
    return path;
  }

  // The tests change this node after the board is built and expect the following frames to follow
  // the change.
  Util::Config::Node m_config = BuildDefaultSettings();
  std::vector<uint8_t> m_program;
  std::vector<uint8_t> m_samples;
  std::unique_ptr<CSoundBoard> m_board;
  int m_pending = 0;
  // The last word 0 sent to each chip and slot.
  uint16_t m_word0[2][32] = {};
  CTempDir m_dir;
};

TEST_F(SoundBoardTest, MemoryMapOfThe68000)
{
  EXPECT_EQ(0x0000u, m_board->Read16(0x000000)) << "reset vectors copied: SSP high word";
  EXPECT_EQ(0xE000u, m_board->Read16(0x000002));
  EXPECT_EQ(0x0060u, m_board->Read16(0x000004));
  EXPECT_EQ(0x0000E000u, m_board->Read32(0x600000)) << "program ROM";
  m_board->Write16(0x600000, 0x1234);
  EXPECT_EQ(0x0000u, m_board->Read16(0x600000)) << "ROM ignores writes";
  EXPECT_EQ(0x00u, m_board->Read8(0x600001));
  EXPECT_EQ(0x60u, m_board->Read8(0x600005));
  m_board->Write32(0x200010, 0xCAFEBABE);
  // The 68000 is big-endian, so the first byte of the long written at 0x200010 is its top byte.
  EXPECT_EQ(0xCAu, m_board->Read8(0x200010));
  EXPECT_EQ(0xBABEu, m_board->Read16(0x200012));
  EXPECT_EQ(0xCAFEBABEu, m_board->Read32(0x200010)) << "RAM2";
  EXPECT_EQ(0u, m_board->Read16(0x400000));
  EXPECT_EQ(0u, m_board->Read8(0x700001));
  EXPECT_EQ(0xFFFFFFFFu, m_board->Read32(0x100400)) << "long reads of a chip";
  EXPECT_EQ(0xFFFFFFFFu, m_board->Read32(0x300000));
  m_board->Write16(0x30040A, 0x4321);
  EXPECT_EQ(0x4321u, m_board->Read16(0x30040A)) << "second chip's registers";
  EXPECT_NE(0x4321u, m_board->Read16(0x10040A));
  // The sample bank follows control bit 4.
  EXPECT_EQ(uint16_t(std::lround(16000 * std::sin(2 * M_PI / 64))), m_board->Read16(0x800002));
  m_board->Write8(0x400001, 0x10);
  EXPECT_EQ(0x5A5Au, m_board->Read16(0x800000));
  m_board->Write8(0x400003, 0x00);
  EXPECT_EQ(0x5A5Au, m_board->Read16(0x800000)) << "only 0x400001 is the control byte";
  m_board->Write8(0x400001, 0x00);
  EXPECT_EQ(0x0000u, m_board->Read16(0x800000));
}

namespace
{
  struct ToneCase
  {
    const char* what;
    uint32_t sample;
    uint16_t loopEnd;
    bool eightBit;
    // The cases encode OCT in the top bits as 4-bit two's complement and FNS in the low 11 bits.
    // The expected rate factor is (0x400 | FNS) * 2^OCT / 1024. For 0x7A00, that is OCT 0xF (-1)
    // and FNS 0x200, giving 1.5 / 2 = 0.75 and 44100 * 0.75 / 64 ≈ 516.8 Hz.
    uint16_t pitch; // OCT << 11 | FNS
    double hz;
  };
}

TEST_F(SoundBoardTest, TonesPlayAtTheirProgrammedPitch)
{
  const ToneCase cases[] = {
    { "16-bit, one sample per sample", kSine16, 64, false, 0x0000, kRate / 64 },
    { "16-bit, OCT -1 FNS 0x200", kSine16, 64, false, 0x7A00, kRate * 0.75 / 64 },
    { "16-bit, OCT 1 FNS 0x155", kSine16, 64, false, 0x0955, kRate * (0x555 << 3) / 4096.0 / 64 },
    { "8-bit, one sample per sample", kSine8, 100, true, 0x0000, kRate / 100 },
    { "8-bit, OCT -2 FNS 0x3FF", kSine8, 100, true, 0x73FF, kRate * 0x7FF / 4096.0 / 100 },
  };
  int slot = 0;
  // Each tone gets its own slot, and the previous one is released first so it does not mix into
  // the next measurement.
  for (const ToneCase& c : cases)
  {
    Voice(0, slot, c.sample, c.loopEnd, c.pitch, c.eightBit);
    KeyOn(0, slot);
    Flush();
    std::vector<float> left;
    Frames(60, &left);
    // 60 frames give many periods, which is what makes the 0.02 Hz tolerance reachable.
    EXPECT_NEAR(c.hz, Frequency(left), 0.02) << c.what;
    // Key off with the fastest release before the next tone.
    Write(SlotAddress(0, slot, 0x0A), 0x3C1F);
    KeyOff(0, slot);
    Flush();
    slot++;
  }
}

namespace
{
  struct LevelCase
  {
    const char* what;
    uint16_t tl;
    // In the cases, TL 0x10 is 6 dB and 0x41 is 65 * 0.375 ≈ 24.4 dB. In the pan, the low four
    // bits cost 3 dB a step, 0xF silences a side, and bit 4 picks the side that is lowered.
    uint16_t pan; // DIPAN
    double left, right; // gain against full level
  };
}

TEST_F(SoundBoardTest, TotalLevelAndPanSetTheChannelLevels)
{
  Voice(0, 0, kSine16, 64, 0x0000);
  KeyOn(0, 0);
  Flush();
  std::vector<float> left, right;
  Frames(2, &left, &right);
  const double full = Peak(left);
  // The full level is the 16000 amplitude that SetUp gave kSine16.
  EXPECT_NEAR(16000.0, full, 16.0);
  EXPECT_EQ(full, Peak(right));
  const LevelCase cases[] = {
    { "TL 6 dB", 0x10, 0x00, std::pow(10.0, -6 / 20.0), std::pow(10.0, -6 / 20.0) },
    { "TL 24.4 dB", 0x41, 0x00, std::pow(10.0, -24.4 / 20.0), std::pow(10.0, -24.4 / 20.0) },
    { "pan right only", 0x00, 0x0F, 0.0, 1.0 },
    { "pan left only", 0x00, 0x1F, 1.0, 0.0 },
    { "pan 9 dB right", 0x00, 0x03, std::pow(10.0, -9 / 20.0), 1.0 },
    { "pan 12 dB left", 0x00, 0x14, 1.0, std::pow(10.0, -12 / 20.0) },
  };
  for (const LevelCase& c : cases)
  {
    Write(SlotAddress(0, 0, 0x0C), c.tl);
    // The send bits stay at 0xE000, with the pan placed in bits 8 to 12.
    Write(SlotAddress(0, 0, 0x16), uint16_t(0xE000 | c.pan << 8));
    Flush();
    left.clear();
    right.clear();
    Frames(2, &left, &right);
    // Allows 0.4 % of full level plus 2 for the peak landing between samples.
    EXPECT_NEAR(c.left * full, Peak(left), full * 0.004 + 2) << c.what;
    EXPECT_NEAR(c.right * full, Peak(right), full * 0.004 + 2) << c.what;
  }
}

TEST_F(SoundBoardTest, SecondChipPlaysIntoTheRearPair)
{
  Voice(1, 4, kSine16, 64, 0x0000);
  KeyOn(1, 4);
  Flush();
  std::vector<float> front, rear;
  Frames(10, &front, nullptr, &rear);
  // Chip 1's voice must not leak into the front pair at all.
  EXPECT_EQ(0.0f, Peak(front));
  EXPECT_NEAR(kRate / 64, Frequency(rear), 0.02);
}

TEST_F(SoundBoardTest, TimerInterruptRetriggersAtItsPeriod)
{
  // Slot 31 as a one-shot burst, re-keyed by the program's timer A handler.
  Voice(0, 31, kBurst, 32, 0x0000, false, false);
  // The program keeps the word it writes into slot 31 when the timer fires.
  Write(0x00F004, m_word0[0][31]);
  Write(0x00F006, 0x0500); // TACTL 5: 8161 samples
  Write(0x10041E, 0x0040);
  Write(0x100424, 0x0040); // timer A at level 1
  Write(0x100418, 0x0500);
  Flush();
  const uint32_t ticksBefore = Ticks();
  std::vector<float> left;
  Frames(70, &left);
  std::vector<size_t> onsets;
  for (size_t i = 1; i < left.size(); i++)
    if (std::fabs(left[i]) > 1000 && std::fabs(left[i - 1]) < 1000 && (onsets.empty() || i - onsets.back() > 100))
      onsets.push_back(i);
  ASSERT_GE(onsets.size(), 5u);
  for (size_t i = 1; i < onsets.size(); i++)
    EXPECT_NEAR(8161.0, double(onsets[i] - onsets[i - 1]), 1.0) << "interval " << i;
  const double samples = 70 * 766.6344;
  // The expected tick count is the frames' total samples divided by the period: 70 * 766.6344 /
  // 8161 ≈ 6.58, within one tick.
  EXPECT_NEAR(samples / 8161.0, double(Ticks() - ticksBefore), 1.0);
}

TEST_F(SoundBoardTest, SoundSwitchSilencesTheChipsAndStopsThe68000)
{
  Voice(0, 0, kSine16, 64, 0x0000);
  KeyOn(0, 0);
  Write(0x00F006, 0x0000);
  Write(0x10041E, 0x0040);
  Write(0x100424, 0x0040);
  Write(0x100418, 0x0000);
  Flush();
  // The switch is turned off only after the commands have been flushed, so the voice and timer are
  // already running.
  m_config.StoreAt<bool>("EmulateSound", false);
  const uint32_t ticks = Ticks();
  std::vector<float> left, rear;
  Frames(5, &left, nullptr, &rear);
  EXPECT_EQ(0.0f, Peak(left));
  EXPECT_EQ(0.0f, Peak(rear));
  EXPECT_EQ(ticks, Ticks()) << "the 68000 runs only inside the chips' update";
  m_config.StoreAt<bool>("EmulateSound", true);
  left.clear();
  Frames(2, &left);
  EXPECT_GT(Peak(left), 10000.0f);
  EXPECT_GT(Ticks(), ticks);
}

TEST_F(SoundBoardTest, VolumeScalesWithinItsLimits)
{
  Voice(0, 0, kSine16, 64, 0x0000);
  KeyOn(0, 0);
  Flush();
  std::vector<float> left;
  Frames(1, &left);
  const float full = Peak(left);
  // The cases expect the setting divided by 100 and clamped to [0, 2]: "250" gives 2.0 and "-5"
  // gives 0.
  const std::pair<const char*, float> cases[] = { { "0", 0.0f }, { "50", 0.5f }, { "200", 2.0f }, { "250", 2.0f }, { "-5", 0.0f } };
  for (const auto& [setting, scale] : cases)
  {
    m_config.StoreAt<std::string>("SoundVolume", setting);
    left.clear();
    Frames(1, &left);
    EXPECT_NEAR(full * scale, Peak(left), 0.01f) << "SoundVolume " << setting;
  }
  // The session's volume keys publish their value, which then wins over the setting.
  m_config.StoreAt<std::string>("SoundVolume", "200");
  // A live value of 50 scales by 0.5, and 300 clamps to 2.0. With -1, the setting of "200" applies
  // again.
  for (const auto& [live, scale] : { std::pair{ 50, 0.5f }, std::pair{ 300, 2.0f }, std::pair{ -1, 2.0f } })
  {
    LiveSoundVolume().store(live);
    left.clear();
    Frames(1, &left);
    EXPECT_NEAR(full * scale, Peak(left), 0.01f) << "live volume " << live;
  }
  // The live volume outlives this test, so it is put back to -1 for the tests that follow.
  LiveSoundVolume().store(-1);
}

TEST_F(SoundBoardTest, StateRoundTripKeepsEveryBlock)
{
  Voice(0, 0, kSine16, 64, 0x0955);
  KeyOn(0, 0);
  Voice(1, 9, kSine8, 100, 0x0000, true);
  KeyOn(1, 9);
  Flush();
  Frames(60);
  const auto first = ReadBlocks(SaveState(m_dir.File("first.st")));
  ASSERT_EQ(1u, first.count("Sound Board"));
  EXPECT_EQ(2u * 1048576u + 1u, first.at("Sound Board").size());
  EXPECT_EQ(size_t(Cpu68kSaveRecordSize), first.at("Sound Board 68K").size());
  EXPECT_EQ(size_t(10952), first.at("SCSP x 2").size());

  // Running more frames changes the state, so the reload below is really tested.
  Frames(20);
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(m_dir.File("first.st")));
    // After loading the first file, saving again must reproduce every block byte for byte.
    m_board->LoadState(&file);
  }
  const auto second = ReadBlocks(SaveState(m_dir.File("second.st")));
  for (const char* name : { "Sound Board", "Sound Board 68K", "SCSP x 2" })
    EXPECT_TRUE(first.at(name) == second.at(name)) << name;

  // A state without the board's block changes nothing and says so.
  ASSERT_TRUE(WriteSingleBlockState(m_dir.File("other.st"), "Other", "x"));
  CLogCapture log;
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(m_dir.File("other.st")));
    m_board->LoadState(&file);
  }
  EXPECT_TRUE(log->HasError("Unable to load sound board state. Save state file is corrupt."));
  const auto third = ReadBlocks(SaveState(m_dir.File("third.st")));
  for (const char* name : { "Sound Board", "Sound Board 68K", "SCSP x 2" })
    EXPECT_TRUE(first.at(name) == third.at(name)) << name;
}

TEST_F(SoundBoardTest, StatusLineNamesThe68000AndBothChips)
{
  Voice(0, 0, kSine16, 64, 0x0000);
  KeyOn(0, 0);
  Flush();
  const std::string status = m_board->GetDebugStatus();
  // The status line must start with the 68000's program counter field.
  EXPECT_EQ(0u, status.find("sb68k pc=60")) << status;
  EXPECT_NE(std::string::npos, status.find(" stopped=0 irq=0 mpeg=0 mpegpos=0 scsp0 pend=")) << status;
  EXPECT_NE(std::string::npos, status.find(" slots=1 midiIn=")) << status;
  EXPECT_NE(std::string::npos, status.find(" scsp1 pend=0 en=0 slots=0 ")) << status;
}

namespace
{
  // A music board that adds a constant into the front pair and keeps the bytes it is sent.
  class CFakeMusicBoard : public CDSB
  {
  public:
    explicit CFakeMusicBoard(const Util::Config::Node& config) : CDSB(config) {}
    void SendCommand(uint8_t data) override { commands.push_back(data); }
    int RunFrame(float* frontLeft, float* frontRight, int samples) override
    {
      for (int i = 0; i < samples; i++)
      {
        // The constant is added rather than stored, so any output from the board's own chips would
        // shift it away from 1000.
        frontLeft[i] += 1000.0f;
        frontRight[i] += 1000.0f;
      }
      return 0;
    }
    void Reset() override { resets++; }
    void SaveState(CNamedBlockFile*) override {}
    void LoadState(CNamedBlockFile*) override {}
    int Init(const uint8_t*, const uint8_t*) override { return 0; }
    std::vector<uint8_t> commands;
    int resets = 0;
  };
}

TEST_F(SoundBoardTest, MusicBoardAddsAfterTheVolumeAndWithoutTheChips)
{
  CFakeMusicBoard music(m_config);
  m_board->AttachDSB(&music);
  // A single byte through the MIDI port also goes to the attached music board.
  m_board->WriteMIDIPort(0x42);
  EXPECT_EQ(std::vector<uint8_t>{ 0x42 }, music.commands) << "command bytes reach the music board too";
  m_board->Reset();
  EXPECT_EQ(1, music.resets);
  Frames(3);

  struct Case
  {
    const char* what;
    bool emulate;
    const char* volume;
  };
  const Case cases[] = { { "sound off", false, "100" }, { "volume 0", true, "0" } };
  for (const Case& c : cases)
  {
    m_config.StoreAt<bool>("EmulateSound", c.emulate);
    m_config.StoreAt<std::string>("SoundVolume", c.volume);
    std::vector<float> left, right, rear;
    Frames(2, &left, &right, &rear);
    // Left never drops below 1000 and right never rises above it, so the chips added nothing. The
    // music was not scaled either, whether sound was switched off or the volume was 0.
    EXPECT_EQ(1000.0f, *std::min_element(left.begin(), left.end())) << c.what;
    EXPECT_EQ(1000.0f, *std::max_element(right.begin(), right.end())) << c.what;
    EXPECT_EQ(0.0f, Peak(rear)) << c.what;
  }
  // Detaches before the local fake goes out of scope, so the board holds no pointer to it
  // afterwards.
  m_board->AttachDSB(nullptr);
}
