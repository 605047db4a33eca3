// The cost of the chips' rendering: one second of output with all 64 voices playing
// looping 16-bit samples through the interpolating path with both LFOs, without and with
// both DSPs running full programs, and one emulated second of the sound board with its
// 68000 in a busy loop.

#include "Core/DefaultSettings.h"
#include "Sound/SCSP/SCSP.h"
#include "Vozar3/SoundBoard/SoundBoard.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
  // 44,100 / 980 = 45 chunks exactly, so every ScspUpdate in a second renders a full chunk.
  constexpr int kSecond = 44100;
  constexpr int kChunk = 980;

  using Write16 = void (*)(void* context, uint32_t address, uint16_t value);

  // Writes through whatever reaches the chips: the register accessors or the board's bus.
  struct ChipWriter
  {
    Write16 write;
    void* context;
    uint32_t chipBase[2];
    // The chip's base is ORed into the address, so register offsets must stay below the base's set
    // bits.
    void operator()(int chip, uint32_t address, uint16_t value) const { write(context, chipBase[chip] | address, value); }
  };

  void FillSamples(uint8_t* ram)
  {
    for (int i = 0; i < 256; i++)
    {
      // One period of a sine with amplitude 12000, 256 samples of 2 bytes from byte 0x1000, copied
      // in host byte order.
      const int16_t v = int16_t(std::lround(12000 * std::sin(2 * M_PI * i / 256)));
      std::memcpy(ram + 0x1000 + 2 * i, &v, 2);
    }
  }

  void StartVoices(const ChipWriter& write)
  {
    for (int chip = 0; chip < 2; chip++)
    {
      for (int slot = 0; slot < 32; slot++)
      {
        // Each slot's registers are 32 bytes apart, e.g. slot 3 starts at 0x60.
        const uint32_t base = uint32_t(slot) << 5;
        write(chip, base | 0x00, 0x0020);
        write(chip, base | 0x02, 0x1000);
        write(chip, base | 0x04, 0);
        write(chip, base | 0x06, 256);
        write(chip, base | 0x08, 0x001F);
        write(chip, base | 0x0A, 0x3C00);
        write(chip, base | 0x0C, 0x0020);
        write(chip, base | 0x0E, 0x0000);
        // Differs per slot, so no two voices share this value.
        write(chip, base | 0x10, uint16_t(0x0155 + slot));
        // Works out to 0x5000 | 0x200 | 0x60 | 0x10 | 3 = 0x5273, the same for every slot.
        write(chip, base | 0x12, uint16_t(20 << 10 | 2 << 8 | 3 << 5 | 2 << 3 | 3));
        // Uses the slot's low four bits, so slots 1 and 17 both write 1 << 3 | 5 = 13.
        write(chip, base | 0x14, uint16_t((slot & 15) << 3 | 5));
        // Slot 5 writes 0xA000 | 0x500 | 0xA0 | 5 = 0xA5A5; slot & 0x1F is the slot itself, since
        // slots run 0 to 31.
        write(chip, base | 0x16, uint16_t(0xA000 | (slot & 0x1F) << 8 | 0xA0 | (slot & 0x1F)));
      }
      write(chip, 0x000, 0x1020); // key off every slot
      for (int slot = 0; slot < 32; slot++)
        write(chip, uint32_t(slot) << 5, 0x0820);
      write(chip, 0x000, 0x1820); // key on every slot
    }
  }

  // A 128-step program that reads the sends, the delay ring and TEMP and writes them all.
  void LoadDspPrograms(const ChipWriter& write)
  {
    for (int chip = 0; chip < 2; chip++)
    {
      write(chip, 0x402, 0x0080 | 4);
      // 64 words from 0x700, valued 0x1000 up to 0x1FC0 in steps of 64.
      for (int i = 0; i < 64; i++)
        write(chip, 0x700 + 2 * uint32_t(i), uint16_t(0x1000 + i * 64));
      // 32 words from 0x780, valued 0 up to 0x3E00 in steps of 512.
      for (int i = 0; i < 32; i++)
        write(chip, 0x780 + 2 * uint32_t(i), uint16_t(i * 512));
      for (int step = 0; step < 128; step++)
      {
        // Eight bytes per step from 0x800, so the 128 steps end at 0xBFF.
        const uint32_t at = 0x800 + uint32_t(step) * 8;
        // Step 5 writes 5 << 8 | 0x80 | 15 = 0x058F.
        write(chip, at + 0, uint16_t((step & 0x7F) << 8 | 0x80 | ((step * 3) & 0x7F)));
        write(chip, at + 2, uint16_t(0x8000 | 1 << 13 | (0x20 + (step & 15)) << 6 | (step % 3 == 0 ? 0x20 : 0) | (step & 31)));
        write(chip, at + 4, uint16_t((step & 1 ? (step & 2 ? 0x4000 : 0x2000) : 0) | 0x1000 | (step & 15) << 8 |
                                     (step % 5 == 0 ? 0x40 : 0) | (step & 3) << 4 | (step & 1)));
        write(chip, at + 6, uint16_t((step & 63) << 9 | (step & 31) << 2 | (step & 1)));
      }
      write(chip, 0xBF0, uint16_t((127 & 0x7F) << 8 | 0x80 | ((127 * 3) & 0x7F)));
    }
  }

  int ReturnAtOnce(int) { return 0; }
  void IgnoreLevel(int) {}

  // Drives the chips directly: four float outputs of one chunk each, callbacks that return at
  // once, two chips each with 1 MiB of sample RAM holding the sine.
  void ChipsSecond(benchmark::State& state, bool dsp)
  {
    Util::Config::Node config = BuildDefaultSettings();
    std::vector<uint8_t> ram[2] = { std::vector<uint8_t>(0x100000), std::vector<uint8_t>(0x100000) };
    std::vector<float> out[4];
    for (auto& buffer : out)
      buffer.assign(kChunk, 0.0f);
    // The buffers hold kChunk samples, which is why each update below asks for at most kChunk.
    ScspSetBuffers(out[0].data(), out[1].data(), out[2].data(), out[3].data(), kChunk);
    ScspSetCallbacks(ReturnAtOnce, IgnoreLevel);
    // Skipping here returns before any RAM is attached, and also skips ScspShutdown.
    if (ScspInit(config, 2) != 0)
    {
      state.SkipWithError("the chips could not start");
      return;
    }
    for (int chip = 0; chip < 2; chip++)
    {
      ScspSetRAM(chip, ram[chip].data());
      FillSamples(ram[chip].data());
    }
    // Bits 16 and up of the address pick the chip, so base 0x10000 reaches chip 1, and the low 16
    // bits are the register.
    ChipWriter writer{ [](void*, uint32_t address, uint16_t value) { ScspWrite16(int(address >> 16), address & 0xFFFF, value); },
                       nullptr,
                       { 0x00000, 0x10000 } };
    StartVoices(writer);
    if (dsp)
      LoadDspPrograms(writer);
    for (auto _ : state)
    {
      // 45 updates of 980 samples render 44,100 samples per iteration.
      for (int done = 0; done < kSecond; done += kChunk)
        ScspUpdate(std::min(kChunk, kSecond - done));
      // Reading a rendered sample keeps the updates from being dropped.
      benchmark::DoNotOptimize(out[0][0]);
    }
    ScspShutdown();
  }

  void BM_ScspSecond64Voices(benchmark::State& state) { ChipsSecond(state, false); }
  void BM_ScspSecond64VoicesBothDsps(benchmark::State& state) { ChipsSecond(state, true); }

  void BM_SoundBoardSecond(benchmark::State& state)
  {
    Util::Config::Node config = BuildDefaultSettings();
    // Reset vectors, then a branch to itself at 0x600010.
    std::vector<uint8_t> program(0x80000, 0);
    // Nine words of 2 bytes, copied in host byte order, so the ninth lands at byte offset 16,
    // 0x10.
    const uint16_t words[] = { 0x0000, 0x1000, 0x0060, 0x0010, 0, 0, 0, 0, 0x60FE };
    std::memcpy(program.data(), words, sizeof(words));
    std::vector<uint8_t> samples(0x1000000, 0);
    CSoundBoard board(config);
    if (board.Init(program.data(), samples.data()) != 0)
    {
      state.SkipWithError("the board could not start");
      return;
    }
    board.Reset();
    // The same 256-sample sine FillSamples builds, written through the board's bus at 0x1000 above
    // each of the two bases.
    for (uint32_t base : { 0x000000u, 0x200000u })
      for (int i = 0; i < 256; i++)
        board.Write16(base + 0x1000 + 2 * uint32_t(i), uint16_t(int16_t(std::lround(12000 * std::sin(2 * M_PI * i / 256)))));
    ChipWriter writer{ [](void* context, uint32_t address, uint16_t value) { static_cast<CSoundBoard*>(context)->Write16(address, value); },
                       &board,
                       { 0x100000, 0x300000 } };
    StartVoices(writer);
    LoadDspPrograms(writer);
    for (auto _ : state)
    {
      // 57.524 frames make one emulated second.
      for (int frame = 0; frame < 58; frame++)
        board.RunFrame();
      benchmark::DoNotOptimize(board.Channel(0)[0]);
    }
  }
}

BENCHMARK(BM_ScspSecond64Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScspSecond64VoicesBothDsps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundBoardSecond)->Unit(benchmark::kMillisecond);
// Provides main, which runs every benchmark registered above.
BENCHMARK_MAIN();
