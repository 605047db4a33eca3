// Fixed loads whose whole output and end state fold into one number, so that any change in
// what the chips compute shows, whichever path it lies on: every kind of slot set up at
// random (sample widths, loop modes, modulation, LFO waves, envelopes, levels), effect
// programs made of random steps over random delay rings, the 18-bit output, the balance and
// the timers' interrupt levels. The numbers were taken from the straightforward version of
// the generator; a faster one must give the same.

#include "Sound/ScspFixture.h"

#include <cstdio>
#include <random>

namespace
{
  class Fnv
  {
  public:
    void Add(const void* data, size_t size)
    {
      const auto* bytes = static_cast<const uint8_t*>(data);
      for (size_t i = 0; i < size; i++)
        m_value = (m_value ^ bytes[i]) * 0x100000001B3ull;
    }
    template <typename T> void Add(const T& value) { Add(&value, sizeof(value)); }
    uint64_t Value() const { return m_value; }

  private:
    uint64_t m_value = 0xCBF29CE484222325ull;
  };

  Fnv s_levels;
  void HashLevel(int level) { s_levels.Add(level); }

  struct GoldenCase
  {
    const char* name;
    uint32_t seed;
    bool voices;
    bool dsp;
    bool endsEarly; // one step's input lies past the external inputs
    bool wide;      // 18-bit output
    float balance;
    uint64_t expected;
  };

  class ScspGoldenTest : public ScspFixture, public ::testing::WithParamInterface<GoldenCase>
  {
  protected:
    uint32_t Next() { return uint32_t(m_random()); }
    uint32_t Below(uint32_t n) { return Next() % n; }

    void RandomVoices(int chip)
    {
      // A slot starts only from release: key every one off first.
      SlotWrite(chip, 0, 0x00, 0x1000);
      for (int slot = 0; slot < 32; slot++)
      {
        // Mostly audible: sound source control stays 0 in most slots.
        const uint16_t sourceControl = Below(8) == 0 ? uint16_t(Below(4) << 7) : 0;
        const uint16_t w0 = uint16_t(0x0800 | (Next() & 0x0670) | sourceControl | Below(16));
        SlotWrite(chip, slot, 0x00, w0);
        SlotWrite(chip, slot, 0x02, uint16_t(Next()));
        const uint16_t lsa = uint16_t(Below(0x400));
        SlotWrite(chip, slot, 0x04, lsa);
        SlotWrite(chip, slot, 0x06, Below(10) == 0 ? 0 : uint16_t(lsa + 1 + Below(0x800)));
        // Attack fast enough to be heard, the rest at random.
        SlotWrite(chip, slot, 0x08, uint16_t((Next() & 0xFFE0) | (0x14 + Below(12))));
        SlotWrite(chip, slot, 0x0A, uint16_t(Next() & 0x7FFF));
        SlotWrite(chip, slot, 0x0C, uint16_t((Next() & 0x0300) | Below(0x40)));
        SlotWrite(chip, slot, 0x0E, Below(2) ? 0 : uint16_t(Next()));
        // OCT from -3 to +2.
        static constexpr uint16_t kOctaves[] = { 0xD, 0xE, 0xF, 0x0, 0x1, 0x2 };
        SlotWrite(chip, slot, 0x10, uint16_t(kOctaves[Below(6)] << 11 | Below(0x400)));
        // The noise waves are drawn anew at every start: they would make the sum change.
        uint16_t lfo = uint16_t(Next() & 0x7FFF);
        if ((lfo & 0x0300) == 0x0300)
          lfo &= ~0x0100;
        if ((lfo & 0x0018) == 0x0018)
          lfo &= ~0x0008;
        SlotWrite(chip, slot, 0x12, lfo);
        SlotWrite(chip, slot, 0x14, uint16_t(Next() & 0x7F));
        SlotWrite(chip, slot, 0x16, uint16_t(Next()));
      }
      SlotWrite(chip, 0, 0x00, uint16_t(SlotRead(chip, 0, 0x00) | 0x1000));
    }

    void RandomProgram(int chip, bool endsEarly)
    {
      ScspWrite16(chip, 0x402, uint16_t(Below(4) << 7 | Below(0x80)));
      for (uint32_t i = 0; i < 64; i++)
        ScspWrite16(chip, 0x700 + 2 * i, uint16_t(Next()));
      for (uint32_t i = 0; i < 32; i++)
        ScspWrite16(chip, 0x780 + 2 * i, uint16_t(Next()));
      const int steps = 96 + int(Below(33));
      const int early = endsEarly ? 20 + int(Below(60)) : -1;
      for (int step = 0; step < steps; step++)
      {
        const uint32_t at = 0x800 + uint32_t(step) * 8;
        uint16_t w1 = uint16_t(Next());
        // IRA within the inputs except at the step that ends the run.
        const uint32_t ira = step == early ? 0x32 + Below(14) : Below(0x32);
        w1 = uint16_t((w1 & ~0x0FC0) | ira << 6);
        ScspWrite16(chip, at + 0, uint16_t(Next()));
        ScspWrite16(chip, at + 2, w1);
        ScspWrite16(chip, at + 4, uint16_t(Next()));
        ScspWrite16(chip, at + 6, uint16_t(Next()));
      }
      ScspWrite16(chip, 0xBF0, ScspRead16(chip, 0xBF0));
      Chip(chip).Dsp.EXTS[0] = int16_t(Next());
      Chip(chip).Dsp.EXTS[1] = int16_t(Next());
      // The effect returns and the external inputs heard, with no voice keyed on.
      for (int slot = 0; slot < 18; slot++)
        SlotWrite(chip, slot, 0x16, uint16_t(Next() & 0x00FF));
    }

    void RandomRAM(int chip)
    {
      for (auto& byte : m_ram[chip])
        byte = uint8_t(Next() >> 24);
    }

    void Timers()
    {
      ScspWrite16(0, 0x418, 0x0300);
      ScspWrite16(0, 0x41A, 0x0580);
      ScspWrite16(0, 0x41C, 0x07F0);
      ScspWrite16(0, 0x424, 0x0040);
      ScspWrite16(0, 0x426, 0x0080);
      ScspWrite16(0, 0x428, 0x00C0);
      ScspWrite16(0, 0x41E, 0x01C0);
    }

    void HashState(Fnv& hash)
    {
      for (int c = 0; c < 2; c++)
      {
        const ScspChip& chip = Chip(c);
        for (const ScspSlot& slot : chip.Slots)
        {
          hash.Add(slot.Regs);
          hash.Add(slot.Active);
          hash.Add(slot.Current);
          hash.Add(slot.Next);
          hash.Add(slot.Reverse);
          hash.Add(slot.Volume);
          hash.Add(slot.State);
          hash.Add(slot.PitchLfo.Phase);
          hash.Add(slot.AmpLfo.Phase);
        }
        hash.Add(chip.Ring);
        hash.Add(chip.RingPos);
        hash.Add(chip.Dsp.TEMP);
        hash.Add(chip.Dsp.MEMS);
        hash.Add(chip.Dsp.MIXS);
        hash.Add(chip.Dsp.EFREG);
        hash.Add(chip.Dsp.DEC);
        hash.Add(m_ram[c].data(), m_ram[c].size());
      }
    }

    std::mt19937 m_random;
  };

  TEST_P(ScspGoldenTest, OutputAndStateStayTheSame)
  {
    const GoldenCase& golden = GetParam();
    m_random.seed(golden.seed);
    s_levels = Fnv();
    ScspSetCallbacks(nullptr, HashLevel);
    m_config.StoreAt<float>("Balance", golden.balance);
    for (int c = 0; c < 2; c++)
    {
      RandomRAM(c);
      if (golden.wide)
        ScspWrite16(c, 0x400, 0x0100);
      if (golden.dsp)
        RandomProgram(c, golden.endsEarly);
      if (golden.voices)
        RandomVoices(c);
    }
    Timers();

    Fnv hash;
    int heard = 0;
    auto run = [&](int samples) {
      for (; samples > 0; samples -= kCapacity)
      {
        const int n = std::min(samples, kCapacity);
        ScspUpdate(n);
        for (const auto& channel : m_out)
        {
          hash.Add(channel.data(), size_t(n) * sizeof(float));
          heard += int(std::count_if(channel.begin(), channel.begin() + n, [](float v) { return v != 0.0f; }));
        }
      }
    };
    run(3000);
    // Half the slots released, some others bent to a new pitch, then the rest.
    for (int c = 0; c < 2; c++)
      for (int slot = 0; slot < 32; slot++)
      {
        if (Below(2))
          SlotWrite(c, slot, 0x00, uint16_t(SlotRead(c, slot, 0x00) & ~0x0800));
        else if (Below(2))
          SlotWrite(c, slot, 0x10, uint16_t(Next() & 0x17FF));
      }
    SlotWrite(0, 0, 0x00, uint16_t(SlotRead(0, 0, 0x00) | 0x1000));
    SlotWrite(1, 0, 0x00, uint16_t(SlotRead(1, 0, 0x00) | 0x1000));
    run(5000);
    // A load that is not heard would prove nothing.
    EXPECT_GT(heard, 8000 * 4 / 2) << golden.name;
    if (golden.dsp)
    {
      EXPECT_EQ(golden.endsEarly, Chip(0).Dsp.EndsEarly) << golden.name;
    }
    HashState(hash);
    hash.Add(s_levels.Value());

    char text[32];
    std::snprintf(text, sizeof(text), "0x%016llXull", static_cast<unsigned long long>(hash.Value()));
    EXPECT_EQ(golden.expected, hash.Value()) << golden.name << " gives " << text;
  }

  const GoldenCase kCases[] = {
    { "voices", 1, true, false, false, false, 0.0f, 0x9061F9B8B62B43DDull },
    { "voices, 18-bit output, balance", 2, true, false, false, true, -35.0f, 0x860FC985BA78574Dull },
    { "effect programs over silence", 3, false, true, false, false, 0.0f, 0x8934277B7A8BE590ull },
    { "voices and effect programs", 4, true, true, false, false, 0.0f, 0xECB89931F16002DDull },
    { "voices and programs ending early", 5, true, true, true, false, 20.0f, 0x08D3DADE47F4E66Aull },
    { "voices and effect programs, 18-bit output", 6, true, true, false, true, 0.0f, 0x1D9118F66132CFD8ull },
  };

  INSTANTIATE_TEST_SUITE_P(Loads, ScspGoldenTest, ::testing::ValuesIn(kCases));
}
