// Music-board speed: the resampler alone (at least 10 million stereo output samples a
// second), and whole DSB1 frames playing a Layer II stream: program, decoding and
// resampling (at least 2,000 frames a second).

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Sound/Mpeg/MusicStream.h"
#include "Sound/Output/Resampler.h"
#include "Vozar3/DSB/DSB.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
  void ResamplerProcessAndMix(benchmark::State& state)
  {
    Util::Config::Node config = BuildDefaultSettings();
    CResampler resampler(config);
    resampler.Reset();
    // Each iteration adds 556 new input samples after the kept ones. 767 outputs times 32000/44100
    // is about 556.5, so the leftover stays small, and 802 leaves room for it.
    std::vector<float> left(802), right(802), outLeft(767), outRight(767);
    int kept = 0;
    double phase = 0.0;
    for (auto _ : state)
    {
      for (int i = kept; i < kept + 556; i++)
      {
        left[i] = float(10000.0 * std::sin(phase));
        right[i] = left[i];
        // At 32000 samples a second, 0.196 radians a step gives a tone of about 0.196 * 32000 / (2
        // * pi), roughly 998 Hz.
        phase += 0.196;
      }
      // The return value is used as the count of input samples still at the front of the buffers,
      // where the next iteration starts writing.
      kept = resampler.ProcessAndMix(outLeft.data(), outRight.data(), left.data(), right.data(), 255, 255, 767,
                                     kept + 556, 44100, 32000);
      benchmark::DoNotOptimize(outLeft.data());
    }
    // Items are output sample pairs, which the stated target of 10 million a second is measured
    // against.
    state.SetItemsProcessed(int64_t(state.iterations()) * 767);
  }
  BENCHMARK(ResamplerProcessAndMix);

  // A two-second Layer II tone made by sox and twolame; empty when they are missing.
  std::vector<uint8_t> MakeLayer2Stream()
  {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrel-dsb-bench";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "tone.wav").string(), mp2 = (dir / "tone.mp2").string();
    const std::string command = "sox -q -n -r 32000 -c 2 -b 16 " + wav + " synth 2 sine 1000 vol 0.5 && twolame --quiet -b 192 " +
                                wav + " " + mp2 + " >/dev/null 2>&1";
    std::vector<uint8_t> bytes;
    // The command succeeds only if both sox and twolame do. Any failure leaves the bytes empty,
    // and the directory is removed either way.
    if (std::system(command.c_str()) == 0)
    {
      std::ifstream in(mp2, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return bytes;
  }

  void Dsb1FramePlayingLayer2(benchmark::State& state)
  {
    const std::vector<uint8_t> stream = MakeLayer2Stream();
    if (stream.empty())
    {
      state.SkipWithError("sox or twolame missing");
      return;
    }
    Util::Config::Node config = BuildDefaultSettings();
    std::vector<uint8_t> rom(kMusicRomSize, 0);
    // The stream sits at offset 0x1000 in the music ROM, so it has to fit in kMusicRomSize minus
    // 0x1000 bytes.
    std::copy(stream.begin(), stream.end(), rom.begin() + 0x1000);
    // The program idles (JR $) while the ports are driven from here.
    std::vector<uint8_t> program(0x20000, 0);
    // 0x18 0xFE is JR with offset -2, which jumps back to itself forever.
    program[0] = 0x18;
    program[1] = 0xFE;
    CDSB1 board(config);
    board.Init(program.data(), rom.data());
    board.Reset();
    const uint32_t start = 0x1000, end = 0x1000 + uint32_t(stream.size());
    // Start and end go out as three bytes each, most significant first. A 48000-byte stream, for
    // example, gives end 0x1000 + 0xBB80 = 0xCB80, written as 0x00, 0xCB, 0x80.
    const uint8_t ports[][2] = { { 0xE2, uint8_t(start >> 16) }, { 0xE3, uint8_t(start >> 8) }, { 0xE4, uint8_t(start) },
                                 { 0xE5, uint8_t(end >> 16) },   { 0xE6, uint8_t(end >> 8) },   { 0xE7, uint8_t(end) },
                                 { 0xE0, 1 },                    { 0xE4, uint8_t(start) } };
    for (const auto& write : ports)
      board.IOWrite8(write[0], write[1]);
    std::vector<float> left(980), right(980);
    double accumulator = 0.0;
    for (auto _ : state)
    {
      // The fractional part carries over between frames. The first four frames get 766, 767, 766
      // and 767 samples, with the leftover going 0.6344, 0.2688, 0.9032 and 0.5376.
      accumulator += 766.6343999999999;
      const int samples = int(accumulator);
      accumulator -= samples;
      board.RunFrame(left.data(), right.data(), samples);
      benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // This runs once after the timed loop, so stopping the stream is not counted in the frame
    // times.
    MusicStreamStop();
  }
  BENCHMARK(Dsb1FramePlayingLayer2);
}

BENCHMARK_MAIN();
