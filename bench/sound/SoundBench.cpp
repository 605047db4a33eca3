// The host audio output's per-frame cost (mixing a 767-sample frame with the 5.1 upmix and
// putting it in the ring, as the sound board does once per emulated frame) and the recorder's
// FLAC encoder on one minute of 6-channel 24-bit audio.

#include "Core/DefaultSettings.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Output/AudioOutputDevice.h"
#include "Sound/Output/FlacEncoder.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace
{
  // A device nobody drains but the benchmark: an unbound stream.
  SDL_AudioStream* s_stream = nullptr;

  bool Query(SDL_AudioDeviceID, SDL_AudioSpec* spec, int* frames)
  {
    *spec = SDL_AudioSpec{ SDL_AUDIO_F32, 6, 44100 };
    *frames = 1024;
    return true;
  }

  SDL_AudioStream* Open(SDL_AudioDeviceID, const SDL_AudioSpec* spec)
  {
    s_stream = SDL_CreateAudioStream(spec, spec);
    return s_stream;
  }

  const AudioOutputDeviceHooks kHooks = { Query, Open };

  void SubmitSurroundFrame(benchmark::State& state)
  {
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    AudioOutputSetDeviceHooks(&kHooks);
    AudioOutputSetGameAudioType(3);
    Util::Config::Node config = BuildDefaultSettings();
    config.StoreAt<std::string>("NbSoundChannels", "6");
    if (AudioOutputOpen(config) != 0)
    {
      state.SkipWithError("the audio output did not open");
      return;
    }
    std::vector<float> sources[4];
    for (int s = 0; s < 4; s++)
    {
      sources[s].resize(767);
      for (int k = 0; k < 767; k++)
        sources[s][static_cast<size_t>(k)] = static_cast<float>(12000.0 * std::sin(0.01 * (s + 1) * k));
    }
    std::vector<float> device(767 * 6);
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(AudioOutputSubmitFrame(767, sources[0].data(), sources[1].data(), sources[2].data(),
                                                      sources[3].data(), false));
      // The device's share is not the frame's cost: it drains outside the timing.
      state.PauseTiming();
      SDL_GetAudioStreamData(s_stream, device.data(), static_cast<int>(device.size() * sizeof(float)));
      state.ResumeTiming();
    }
    AudioOutputClose();
    AudioOutputSetDeviceHooks(nullptr);
  }
  BENCHMARK(SubmitSurroundFrame)->Unit(benchmark::kMicrosecond);

  void EncodeOneMinuteOfSurroundFlac(benchmark::State& state)
  {
    const unsigned channels = 6, frames = 44100 * 60, block = 4096;
    std::vector<float> audio(size_t(frames) * channels);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (unsigned k = 0; k < frames; k++)
      for (unsigned c = 0; c < channels; c++)
      {
        const double tone = 0.5 * std::sin(2 * std::numbers::pi * (110.0 * (c + 1)) * k / 44100.0);
        // Two channels of tone only, two of tone and noise, one of loud noise, one silent.
        float value = static_cast<float>(tone);
        if (c >= 2 && c < 4)
          value += noise(random);
        if (c == 4)
          value = noise(random) * 18.0f;
        if (c == 5)
          value = 0.0f;
        audio[size_t(k) * channels + c] = value;
      }
    FlacFrameScratch scratch;
    for (auto _ : state)
    {
      uint64_t bytes = 0;
      uint32_t number = 0;
      for (unsigned at = 0; at < frames; at += block)
      {
        const unsigned n = std::min(block, frames - at);
        EncodeFlacFrameBytes(audio.data() + size_t(at) * channels, n, channels, 24, number++, scratch);
        bytes += scratch.writer.Bytes().size();
      }
      benchmark::DoNotOptimize(bytes);
    }
  }
  BENCHMARK(EncodeOneMinuteOfSurroundFlac)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
