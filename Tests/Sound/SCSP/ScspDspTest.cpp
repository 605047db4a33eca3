// The effect DSP: program length, steps, memory formats and the delay ring.

#include "Sound/SCSP/ScspFixture.h"

#include <cstring>

// Helpers work on chip 0. Step writes one program step as four 16-bit words, Start re-arms the
// DSP, and RamWord and SetRamWord read and write chip 0's RAM one 16-bit word at a time.
class ScspDspTest : public ScspFixture
{
protected:
  ScspDsp& Dsp() { return Chip(0).Dsp; }
  void Step(int step, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3)
  {
    // Each step is 8 bytes from 0x800, so step 5 starts at 0x828.
    const uint32_t address = 0x800 + uint32_t(step) * 8;
    ScspWrite16(0, address, w0);
    ScspWrite16(0, address + 2, w1);
    ScspWrite16(0, address + 4, w2);
    ScspWrite16(0, address + 6, w3);
  }
  // Writing back 0xBF0's own value is enough to fix the program length without changing the
  // register.
  void Start() { ScspWrite16(0, 0xBF0, ScspRead16(0, 0xBF0)); }
  uint16_t RamWord(uint32_t word)
  {
    uint16_t value;
    // Word index times two gives the byte offset, and the value is read in host order.
    std::memcpy(&value, m_ram[0].data() + 2 * word, 2);
    return value;
  }
  void SetRamWord(uint32_t word, uint16_t value) { std::memcpy(m_ram[0].data() + 2 * word, &value, 2); }
};

// A stopped DSP leaves EFREG alone. Once started with an empty program, two steps clear EFREG and
// move DEC from 0 down two, wrapping to 0xFFFFFFFE.
TEST_F(ScspDspTest, EmptyProgramClearsTheEffectsAndCountsDown)
{
  EXPECT_TRUE(Dsp().Stopped);
  Dsp().EFREG[3] = 99;
  ScspDspStep(Dsp());
  EXPECT_EQ(99, Dsp().EFREG[3]) << "a stopped DSP keeps its outputs";
  Start();
  EXPECT_FALSE(Dsp().Stopped);
  EXPECT_EQ(0, Dsp().LastStep);
  ScspDspStep(Dsp());
  ScspDspStep(Dsp());
  EXPECT_EQ(0, Dsp().EFREG[3]);
  EXPECT_EQ(0xFFFFFFFEu, Dsp().DEC);
}

// LastStep is one past the highest non-empty step: step 5 gives 6, step 90 gives 91 and step 127
// gives 128. It changes only on an 8-, 16- or 32-bit write to 0xBF0.
TEST_F(ScspDspTest, ProgramLengthIsFixedWhenStarted)
{
  Step(5, 0, 0, 0, 0x0004);
  Start();
  EXPECT_EQ(6, Dsp().LastStep);
  Step(90, 0, 0, 0, 1);
  EXPECT_EQ(6, Dsp().LastStep) << "until 0xBF0 is written again";
  ScspWrite8(0, 0xBF0, 0);
  EXPECT_EQ(91, Dsp().LastStep);
  Step(127, 1, 0, 0, 0);
  ScspWrite32(0, 0xBF0, 0);
  EXPECT_EQ(128, Dsp().LastStep);
}

TEST_F(ScspDspTest, SendsAreClearedAfterEverySample)
{
  for (bool started : { false, true })
  {
    if (started)
    {
      Step(0, 0, 0x3F << 6, 0, 0); // an input past 0x31 ends the run at once
      Start();
    }
    // Puts a full-scale input into MIXS[2]. Whether the DSP is stopped or its program ends at step
    // 0, a step must clear the send and leave DEC alone.
    ScspDspSetSample(Dsp(), 0x7FFFFFFF, 2);
    const uint32_t dec = Dsp().DEC;
    ScspDspStep(Dsp());
    EXPECT_EQ(0, Dsp().MIXS[2]) << (started ? "ended early" : "stopped");
    EXPECT_EQ(dec, Dsp().DEC);
  }
}

namespace
{
  // The unpacked value can differ from the packed one: 0x7FFFFF packs to 0x07FF and comes back as
  // 0x7FF800, losing its low 11 bits.
  struct FormatCase
  {
    int32_t value;
    uint16_t word;
    int32_t unpacked;
  };
}

TEST_F(ScspDspTest, MemoryWordFormat)
{
  const FormatCase cases[] = {
    { 0x123400, 0x111A, 0x123400 },
    { -1, 0xE7FF, -1 },
    { 0, 0x6000, 0 },
    { 0x7FFFFF, 0x07FF, 0x7FF800 },
    { -0x800000, 0x8000, -0x800000 },
    { 0x000400, 0x6400, 0x000400 },
  };
  for (const FormatCase& c : cases)
  {
    EXPECT_EQ(c.word, ScspDspPack(c.value)) << std::hex << c.value;
    EXPECT_EQ(c.unpacked, ScspDspUnpack(c.word)) << std::hex << c.word;
  }
}

namespace
{
  // The formats as the chip defines them, step by step.
  int32_t UnpackByDefinition(uint16_t word)
  {
    // Bit 15 is the sign, bits 11 to 14 the exponent and bits 0 to 10 the mantissa.
    const int32_t sign = (word >> 15) & 1, exponent = (word >> 11) & 0xF, mantissa = word & 0x7FF;
    auto extend = [](int32_t v) { return int32_t(uint32_t(v) << 8) >> 8; };
    if (exponent <= 11)
      return extend(sign << 23 | (sign ^ 1) << 22 | mantissa << 11) >> exponent;
    // For exponents above 11 the mantissa sits unshifted under the sign bits, so 0x6000, exponent
    // 12 with mantissa 0, unpacks to 0.
    return extend(sign << 23 | sign << 22 | mantissa << 11) >> 11;
  }

  uint16_t PackByDefinition(int32_t value)
  {
    const uint32_t v = uint32_t(value), sign = (v >> 23) & 1;
    int exponent = 0;
    // The exponent counts how many bits below bit 23 repeat the sign, stopping at 12.
    while (exponent < 12 && ((v >> (22 - exponent)) & 1) == sign)
      exponent++;
    // For 0x000400 all twelve bits repeat the sign, so the exponent is 12 and the raw low bits
    // 0x400 give 0x6400.
    const uint32_t mantissa = exponent < 12 ? ((v << exponent) & 0x3FFFFF) >> 11 : v & 0x7FF;
    return uint16_t(sign << 15 | uint32_t(exponent) << 11 | (mantissa & 0x7FF));
  }
}

TEST_F(ScspDspTest, MemoryWordFormatHoldsForEveryWordAndValue)
{
  // Every one of the 65536 words is checked.
  for (uint32_t word = 0; word < 0x10000; word++)
    ASSERT_EQ(UnpackByDefinition(uint16_t(word)), ScspDspUnpack(uint16_t(word))) << std::hex << word;
  // Every value near 0, where the exponents run out, and a spread of the rest.
  for (int32_t value = -0x800000; value < 0x800000; value += (value > -0x2000 && value < 0x2000) ? 1 : 7)
    ASSERT_EQ(PackByDefinition(value), ScspDspPack(value)) << std::hex << value;
}

TEST_F(ScspDspTest, RingAddressWrapsInsideTheRingAndOnlyOddStepsReadIt)
{
  ScspWrite16(0, 0x402, 0x0002); // RBL 8192 words, RBP 2
  Dsp().DEC = 0xFFFFFFFF;
  // 0x1234 goes into the ring's last word. With DEC at 0xFFFFFFFF and MADRS 0, the read has to
  // wrap to it.
  SetRamWord(8191 + 8192, 0x1234);
  for (int readStep : { 1, 2 })
  {
    // Clearing the whole program keeps the previous pass's read step from running again.
    std::memset(Dsp().MPRO, 0, sizeof(Dsp().MPRO));
    Step(readStep, 0, 0, 0x2000, 0x8000); // MRD, NOFL, MADRS[0]
    Step(3, 0, 0x0020 | 3, 0, 0);          // MEMS[3] = MEMVAL
    Start();
    // A preset of 7 shows that a step which does not read stores 0 instead.
    Dsp().MEMS[3] = 7;
    Dsp().DEC = 0xFFFFFFFF;
    ScspDspStep(Dsp());
    // NOFL returns the stored word shifted up 8 bits, so 0x1234 reads back as 0x123400.
    EXPECT_EQ(readStep == 1 ? 0x123400 : 0, Dsp().MEMS[3]) << "read on step " << readStep;
  }
}

TEST_F(ScspDspTest, DelayLineReturnsTheInputLater)
{
  constexpr int kDelay = 10;
  ScspWrite16(0, 0x700, 0x7FF8);                // COEF 0: 4095/4096
  ScspWrite16(0, 0x782, kDelay);                // MADRS 1
  Step(0, 0, 0xA000 | 0x20 << 6, 0x0002, 0);    // ACC = MIXS[0] x COEF 0
  Step(1, 0, 0, 0x4002, 0x8000);                // ring[MADRS 0 + DEC] = SHIFTED >> 8
  Step(3, 0, 0, 0x2002, 0x8000 | 1 << 2);       // MEMVAL = ring[MADRS 1 + DEC] << 8
  Step(4, 0, 0x0020, 0, 0);                     // MEMS[0] = MEMVAL
  Step(5, 0, 0xA000, 0x0002, 0);                // ACC = MEMS[0] x COEF 0
  Step(6, 0, 0, 0x1002, 0);                     // EFREG[0] += SHIFTED >> 8
  Start();
  for (int sample = 0; sample < 3 * kDelay; sample++)
  {
    if (sample == 0)
      ScspDspSetSample(Dsp(), 0x1000, 0);
    ScspDspStep(Dsp());
    // Only sample 10 carries the echo: (4095 × 0xFF00 >> 12) >> 8 = 254.
    const int expected = sample == kDelay ? ((4095 * 0xFF00) >> 12) >> 8 : 0;
    ASSERT_EQ(expected, Dsp().EFREG[0]) << "sample " << sample;
  }
  // The first sample runs with DEC 0 and MADRS 0, so the write lands on word 0.
  EXPECT_EQ(0xFF, RamWord(0)) << "written at DEC 0";
}

TEST_F(ScspDspTest, TemporaryRingFollowsTheCounter)
{
  Step(0, 5 << 8, 0, 0, 0);   // ACC = B = TEMP[5 + DEC]
  Step(1, 0x0080 | 9, 0, 0, 0); // TEMP[9 + DEC] = SHIFTED
  Start();
  Dsp().DEC = 3;
  Dsp().TEMP[8] = 0x1234;
  ScspDspStep(Dsp());
  // With DEC 3 the read comes from TEMP[5 + 3] and the write goes to TEMP[9 + 3]. Then DEC drops
  // by one for the sample.
  EXPECT_EQ(0x1234, Dsp().TEMP[12]);
  EXPECT_EQ(2u, Dsp().DEC);
}
