// The host audio output in this process, against a fake device: SDL's dummy driver for the
// subsystem, and in place of a device an unbound SDL stream that the test pulls from, so
// that the device's pace is the test's own.

#include "Sound/Output/AudioMixer.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Output/AudioOutputDevice.h"
#include "Sound/Output/AudioRecorder.h"

#include "Core/DefaultSettings.h"
#include "Support/LogCapture.h"
#include "Support/ScopedEnv.h"
#include "Support/Waits.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
  // The fake device: what it reports and what it refuses.
  int s_deviceChannels = 4;
  // When set, the query fails and the output has to open without knowing the device's layout.
  bool s_queryFails = false;
  std::set<int> s_refusedChannels;
  SDL_AudioDeviceID s_refusedDevice = 0;
  SDL_AudioStream* s_stream = nullptr;
  std::vector<SDL_AudioDeviceID> s_openedOn;

  // Reports a 48000 Hz float layout with the current channel count and a 1024-frame buffer.
  // SDL_SetError returns false in SDL3, so a failing query returns false together with SDL's
  // reason.
  bool FakeQuery(SDL_AudioDeviceID, SDL_AudioSpec* spec, int* frames)
  {
    if (s_queryFails)
      return SDL_SetError("no format");
    *spec = SDL_AudioSpec{ SDL_AUDIO_F32, s_deviceChannels, 48000 };
    *frames = 1024;
    return true;
  }

  // Each attempt is recorded, including refused ones, so a test can see which device was tried and
  // in what order. A refused device ID of 0 means that no device is refused.
  SDL_AudioStream* FakeOpen(SDL_AudioDeviceID device, const SDL_AudioSpec* spec)
  {
    s_openedOn.push_back(device);
    if (device == s_refusedDevice && device != 0)
    {
      SDL_SetError("device busy");
      return nullptr;
    }
    if (s_refusedChannels.count(spec->channels))
    {
      SDL_SetError("%d channels refused", spec->channels);
      return nullptr;
    }
    // The stream has the same spec on both sides and is bound to no device, so only the test's
    // Pull drains it. s_stream keeps it so that Pull can read from it.
    s_stream = SDL_CreateAudioStream(spec, spec);
    return s_stream;
  }

  const AudioOutputDeviceHooks kFake = { FakeQuery, FakeOpen };


  class AudioOutputTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The dummy driver lets the SDL audio subsystem start on a machine with no sound hardware.
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      // These variables change the channel count, level logging and recording. Clearing them keeps
      // the host's environment from leaking into the expectations.
      for (const char* name : { "TSLR_AUDIO_LEVEL", "TSLR_SURROUND_UPMIX", "TSLR_RECORD_WAV", "TSLR_FORCE_MULTICHANNEL",
                                "TSLR_RECORD_WAV_FORMAT" })
        unsetenv(name);
      s_deviceChannels = 4;
      s_queryFails = false;
      s_refusedChannels.clear();
      s_refusedDevice = 0;
      s_stream = nullptr;
      s_openedOn.clear();
      // The hooks are set before every open, so the output queries and opens through the fake
      // instead of a real device.
      AudioOutputSetDeviceHooks(&kFake);
      AudioOutputSetGameAudioType(AudioTypeQuadFrontRear);
      AudioOutputSetRecordingName("test");
      AudioOutputSetFeedCallback(nullptr, nullptr);
      config = BuildDefaultSettings();
    }
    void TearDown() override
    {
      AudioOutputClose();
      AudioOutputSetEnabled(true);
      AudioOutputSetFeedCallback(nullptr, nullptr);
      // The output destroyed the fake device's stream when it closed.
      s_stream = nullptr;
      AudioOutputSetDeviceHooks(nullptr);
    }

    // What the device receives for a request of that many sample frames.
    std::vector<float> Pull(int channels, int sampleFrames)
    {
      // The output is expected to fill the whole request, with silence where the ring runs short.
      // A short read fails here rather than in the caller.
      std::vector<float> out(static_cast<size_t>(channels) * sampleFrames);
      const int bytes = static_cast<int>(out.size() * sizeof(float));
      const int got = SDL_GetAudioStreamData(s_stream, out.data(), bytes);
      EXPECT_EQ(got, bytes);
      return out;
    }

    // A frame of the same value on every source, n samples.
    bool SubmitConstant(unsigned n, float value)
    {
      std::vector<float> source(n, value);
      // One buffer serves all four sources, so every channel of the mix carries the same value.
      return AudioOutputSubmitFrame(n, source.data(), source.data(), source.data(), source.data(), false);
    }

    Util::Config::Node config{ "Global" };
    CLogCapture log;
  };

  // AudioOutputGetRunCounts accepts null for a count that is not wanted, so each helper reads only
  // its own count.
  unsigned Underruns()
  {
    unsigned underruns = 0;
    AudioOutputGetRunCounts(&underruns, nullptr);
    return underruns;
  }
  unsigned Overruns()
  {
    unsigned overruns = 0;
    AudioOutputGetRunCounts(nullptr, &overruns);
    return overruns;
  }

  // 16 bytes is one float sample frame at 4 channels. The cushion is 147264 bytes, which is 12
  // frames of 767 samples, and about 209 ms at 705.94 bytes per ms.
  constexpr int kCushionFrames4 = 147264 / 16; // 9204 sample frames at 4 channels
}

TEST_F(AudioOutputTest, OpensWithTheDefaultsAndSaysSo)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->Logged("has 4 channel(s) (48000 Hz); mixing 4 channel(s)."));
  // 44100 Hz divided by 57.52416 Hz gives 766.6344 samples per logic frame, rounded up to 767
  // nominal.
  EXPECT_TRUE(log->HasInfo("Audio: 767 samples per frame nominal (766.6344 exact) at logic 57.52416 Hz."));
  EXPECT_TRUE(log->HasInfo(
    "Audio: RefreshRate/SoundFreq no longer affect sample generation; the fixed 57.524 Hz logic clock does."));
  EXPECT_TRUE(log->HasInfo("Audio: buffer 400 ms (40% of maximum)."));
  EXPECT_TRUE(log->errors.empty());

  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_TRUE(status.valid);
  EXPECT_FALSE(status.muted);
  // The ring opens holding only the cushion: 147264 bytes at 705.94 bytes per ms rounds to 209 ms.
  EXPECT_EQ(status.bufferedMs, 209);
  EXPECT_EQ(status.capacityMs, 400);
  EXPECT_EQ(status.channels, 4);
  EXPECT_EQ(status.underruns, 0u);
  EXPECT_EQ(status.overruns, 0u);

  AudioOutputClose();
  EXPECT_TRUE(log->HasInfo("Audio: 0 buffer under-run(s), 0 over-run(s)."));
  AudioOutputGetStatus(&status);
  EXPECT_FALSE(status.valid);
  EXPECT_EQ(status.bufferedMs, 0);
  // Closing again does nothing.
  log->Clear();
  AudioOutputClose();
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(AudioOutputTest, ChannelCountBySettingsTypeAndDevice)
{
  struct Case
  {
    const char* channelsSetting;
    int audioType;
    const char* upmixSetting;
    const char* upmixEnv; // TSLR_SURROUND_UPMIX, or none
    int deviceChannels;
    bool force;
    int expected;
    const char* line; // expected info line, after "Audio: device '<name>' has "
  };
  // Rows cover the setting against the game's audio type and the device's count. For example,
  // settings "3", "8" and "0" on type 3 all give 4 channels. A 3-channel device folds a 4-channel
  // mix down to 2 unless forcing is on.
  const Case cases[] = {
    { "4", 3, "true", nullptr, 6, false, 4, "6 channel(s) (48000 Hz); mixing 4 channel(s)." },
    { "3", 3, "true", nullptr, 6, false, 4, "6 channel(s) (48000 Hz); mixing 4 channel(s)." },
    { "8", 7, "true", nullptr, 6, false, 4, "6 channel(s) (48000 Hz); mixing 4 channel(s)." },
    { "0", 3, "true", nullptr, 6, false, 4, "6 channel(s) (48000 Hz); mixing 4 channel(s)." },
    { "4", 1, "true", nullptr, 6, false, 2, "6 channel(s) (48000 Hz); mixing 2 channel(s)." },
    { "6", 1, "true", nullptr, 6, false, 6, "6 channel(s) (48000 Hz); mixing 6 channel(s) (5.1 Surround Upmixer ON)." },
    { "6", 2, "false", nullptr, 6, false, 2, "6 channel(s) (48000 Hz); mixing 2 channel(s)." },
    { "6", 3, "false", nullptr, 6, false, 6, "6 channel(s) (48000 Hz); mixing 6 channel(s) (5.1 Discrete)." },
    { "6", 1, "true", "0", 6, false, 2, "6 channel(s) (48000 Hz); mixing 2 channel(s)." },
    { "6", 3, "false", "1", 6, false, 6, "6 channel(s) (48000 Hz); mixing 6 channel(s) (5.1 Surround Upmixer ON)." },
    { "6", 0, "true", nullptr, 6, false, 1, "6 channel(s) (48000 Hz); mixing 1 channel(s)." },
    { "4", 3, "true", nullptr, 3, false, 2, "3 channel(s) (48000 Hz); folding the 4-channel mix down to 2." },
    { "4", 3, "true", nullptr, 3, true, 4, "3 channel(s) (48000 Hz); mixing 4 channel(s)." },
    { "6", 3, "true", nullptr, 5, false, 4, "5 channel(s) (48000 Hz); folding the 6-channel mix down to 4." },
    { "2", 3, "true", nullptr, 1, false, 1, "1 channel(s) (48000 Hz); folding the 2-channel mix down to 1." },
    { "1", 3, "true", nullptr, 2, false, 1, "2 channel(s) (48000 Hz); mixing 1 channel(s)." },
  };
  // Each row opens and closes a fresh session, so one row's channel count and log lines cannot
  // carry into the next.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.channelsSetting) + " channels, type " + std::to_string(c.audioType) + ", device " +
                 std::to_string(c.deviceChannels));
    log->Clear();
    s_deviceChannels = c.deviceChannels;
    ScopedEnv upmix("TSLR_SURROUND_UPMIX", c.upmixEnv);
    // Presence alone forces the multichannel mix: the forced row sets an empty value, while other
    // rows pass null.
    ScopedEnv force("TSLR_FORCE_MULTICHANNEL", c.force ? "" : nullptr);
    config.StoreAt<std::string>("NbSoundChannels", c.channelsSetting);
    config.StoreAt<std::string>("SurroundUpmix51", c.upmixSetting);
    AudioOutputSetGameAudioType(c.audioType);
    ASSERT_EQ(AudioOutputOpen(config), 0);
    AudioOutputStatus status;
    AudioOutputGetStatus(&status);
    EXPECT_EQ(status.channels, c.expected);
    bool found = false;
    for (const std::string& line : log->infos)
      found = found || (line.rfind("Audio: device '", 0) == 0 && line.find("' has " + std::string(c.line)) != std::string::npos);
    EXPECT_TRUE(found) << c.line;
    AudioOutputClose();
  }
}

TEST_F(AudioOutputTest, UnknownDeviceFormatKeepsTheMix)
{
  s_queryFails = true;
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->HasInfo("Audio: unable to query the output device format; mixing 4 channel(s)."));
}

TEST_F(AudioOutputTest, RefusedLayoutsFallBackSixFourTwo)
{
  s_deviceChannels = 6;
  config.StoreAt<std::string>("NbSoundChannels", "6");
  // With 6 and 4 refused, the output steps down the chain twice and settles at 2 channels. The
  // capacity stays at 400 ms, since it is counted in time, not in bytes.
  s_refusedChannels = { 6, 4 };
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->HasInfo("Audio: 6-channel (5.1) stream refused (6 channels refused); retrying at 4 channels (4.0 Quad)."));
  EXPECT_TRUE(log->HasInfo("Audio: 4-channel stream refused (4 channels refused); retrying at 2 channels."));
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_EQ(status.channels, 2);
  EXPECT_EQ(status.capacityMs, 400);
}

TEST_F(AudioOutputTest, NoStreamAtAnyCountFailsTheOpen)
{
  struct Case
  {
    const char* channels;
    int audioType;
    const char* error;
  };
  const Case cases[] = {
    { "4", 3, "Unable to open 44.1KHz 2-channel audio with SDL: 2 channels refused\n" },
    { "4", 0, "Unable to open 44.1KHz channel audio with SDL: 1 channels refused\n" },
  };
  // Every count the output can try is refused, so no fallback succeeds and the open returns 1.
  s_refusedChannels = { 1, 2, 4, 6 };
  for (const Case& c : cases)
  {
    log->Clear();
    config.StoreAt<std::string>("NbSoundChannels", c.channels);
    AudioOutputSetGameAudioType(c.audioType);
    EXPECT_EQ(AudioOutputOpen(config), 1);
    EXPECT_TRUE(log->HasError(c.error)) << c.error;
    AudioOutputStatus status;
    AudioOutputGetStatus(&status);
    EXPECT_FALSE(status.valid);
    // After a failed open the output reports neither a valid status nor a full buffer.
    EXPECT_FALSE(AudioOutputIsBufferFull());
    log->Clear();
    AudioOutputClose();
    EXPECT_TRUE(log->lines.empty()) << "close after a failed open does nothing";
  }
}

TEST_F(AudioOutputTest, NamedDevices)
{
  config.StoreAt<std::string>("AudioDevice", "No Such Device");
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // An unknown name is logged as an error, yet the open still succeeds on the system default
  // device.
  EXPECT_TRUE(log->HasError("Audio device 'No Such Device' not found. Falling back to system default."));
  EXPECT_FALSE(log->Logged("using output device"));
  AudioOutputClose();

  // A device the driver lists, by its exact name.
  int count = 0;
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  // The list is freed before skipping, even when SDL returned a list with no entries.
  if (!devices || count == 0)
  {
    SDL_free(devices);
    GTEST_SKIP() << "the dummy driver lists no device";
  }
  const SDL_AudioDeviceID named = devices[0];
  const std::string name = SDL_GetAudioDeviceName(named);
  SDL_free(devices);
  config.StoreAt<std::string>("AudioDevice", name);
  log->Clear();
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->HasInfo("Audio: using output device '" + name + "'."));
  ASSERT_FALSE(s_openedOn.empty());
  EXPECT_EQ(s_openedOn.back(), named);
  AudioOutputClose();

  // The same device refusing: the default device instead.
  s_refusedDevice = named;
  log->Clear();
  s_openedOn.clear();
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->HasError("Unable to open audio device '" + name + "' (device busy). Falling back to system default."));
  EXPECT_FALSE(log->Logged("using output device"));
  ASSERT_EQ(s_openedOn.size(), 2u);
  EXPECT_EQ(s_openedOn[1], SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK);
}

TEST_F(AudioOutputTest, DeviceGetsTheCushionThenTheMixWithItsFadeIn)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // A frame of silence first: it must not use up the fade.
  EXPECT_FALSE(SubmitConstant(766, 0.0f));
  std::vector<float> fl(767), fr(767), rl(767), rr(767);
  for (unsigned k = 0; k < 767; k++)
  {
    fl[k] = 1000.0f + k;
    fr[k] = -2000.0f;
    rl[k] = 3000.0f;
    rr[k] = 40000.0f; // soft-clipped
  }
  AudioOutputSubmitFrame(767, fl.data(), fr.data(), rl.data(), rr.data(), false);

  // The pull spans the cushion, the silent 766-sample frame, and the 767-sample sound frame.
  const std::vector<float> got = Pull(4, kCushionFrames4 + 766 + 767);
  for (int i = 0; i < kCushionFrames4 * 4 + 766 * 4; i++)
    ASSERT_EQ(got[static_cast<size_t>(i)], 0.0f) << i;
  const float* frame = got.data() + (kCushionFrames4 + 766) * 4;
  for (unsigned k = 0; k < 767; k++)
  {
    // Source values are divided by 32768 to give floats around plus or minus one. The rear-right
    // 40000 comes to about 1.22, so it passes through AudioSoftClip.
    const float expected[4] = { fl[k] / 32768.0f, fr[k] / 32768.0f, rl[k] / 32768.0f, AudioSoftClip(40000.0f / 32768.0f) };
    for (unsigned c = 0; c < 4; c++)
    {
      const unsigned index = k * 4 + c;
      // The fade counts interleaved samples, not sample frames. Index 1 gets 1/882 of its value,
      // and index 882 and later get the full value.
      const float gain = index < 882 ? static_cast<float>(index) / 882.0f : 1.0f;
      ASSERT_EQ(frame[index], expected[c] * gain) << "sample " << k << " channel " << c;
    }
  }
  EXPECT_EQ(Underruns(), 0u);
}

TEST_F(AudioOutputTest, UnderrunsOverrunsAndFullness)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // Ten frames fit beside the cushion; the eleventh does not.
  int overrunAt = -1;
  bool fullSeen = false;
  for (int i = 0; i < 12 && overrunAt < 0; i++)
  {
    const bool result = SubmitConstant(767, 100.0f);
    fullSeen = fullSeen || AudioOutputIsBufferFull();
    if (Overruns() > 0)
    {
      overrunAt = i;
      EXPECT_TRUE(result);
    }
  }
  EXPECT_EQ(overrunAt, 10);
  EXPECT_TRUE(fullSeen);
  EXPECT_TRUE(AudioOutputIsBufferFull());

  // The device drains everything and asks again: an under-run, and the ring holds C - F.
  Pull(4, (147264 + 9 * 12272) / 16);
  Pull(4, 767);
  EXPECT_EQ(Underruns(), 0u);
  EXPECT_FALSE(AudioOutputIsBufferFull());
  Pull(4, 512);
  EXPECT_EQ(Underruns(), 1u);
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_EQ(status.underruns, 1u);
  EXPECT_EQ(status.overruns, 1u);
  // After the under-run the ring is taken as C - F, and the 512 frames come out of it: 282240 -
  // 12272 - 8192 = 261776 bytes, which at 705.94 bytes per ms is about 371 ms.
  EXPECT_EQ(status.bufferedMs, static_cast<int>((282240 - 12272 - 512 * 16) / (12272 * 57.52416014726185 / 1000) + 0.5));

  AudioOutputClose();
  EXPECT_TRUE(log->HasInfo("Audio: 1 buffer under-run(s), 1 over-run(s)."));
  // The counts stay readable after closing, for the window title.
  EXPECT_EQ(Underruns(), 1u);
}

TEST_F(AudioOutputTest, MutedDevicePlaysSilenceAndStillDrains)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // Draining all but one frame of the cushion leaves 767 frames, and the four submits raise that
  // to five frames.
  Pull(4, kCushionFrames4 - 767);
  for (int i = 0; i < 4; i++)
    SubmitConstant(767, 8000.0f);
  AudioOutputSetEnabled(false);
  EXPECT_TRUE(log->HasInfo("Audio: output muted."));
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_TRUE(status.muted);
  const std::vector<float> muted = Pull(4, 767 * 3);
  for (float sample : muted)
    ASSERT_EQ(sample, 0.0f);
  AudioOutputGetStatus(&status);
  // The muted pull still drains three frames, leaving two: 24544 bytes, which rounds to 35 ms.
  EXPECT_EQ(status.bufferedMs, static_cast<int>(2 * 12272 / (12272 * 57.52416014726185 / 1000) + 0.5));

  log->Clear();
  // Muting an output that is already muted logs nothing.
  AudioOutputSetEnabled(false);
  EXPECT_TRUE(log->lines.empty());
  // Mixed while muted: dropped with the rest of the ring when the output is unmuted.
  SubmitConstant(767, 8000.0f);
  AudioOutputSetEnabled(true);
  EXPECT_TRUE(log->HasInfo("Audio: output unmuted."));
  // The ring starts again from its cushion of silence; the next sound fades in from zero,
  // and a silent frame before it leaves the fade alone.
  AudioOutputGetStatus(&status);
  // Unmuting drops everything queued, including the frame mixed while muted, and refills the ring
  // with the 209 ms cushion.
  EXPECT_EQ(status.bufferedMs, 209);
  SubmitConstant(767, 0.0f);
  SubmitConstant(767, 8000.0f);
  const std::vector<float> after = Pull(4, kCushionFrames4 + 767 * 2);
  for (int i = 0; i < (kCushionFrames4 + 767) * 4; i++)
    ASSERT_EQ(after[size_t(i)], 0.0f) << i;
  const float* sound = after.data() + (kCushionFrames4 + 767) * 4;
  EXPECT_EQ(sound[0], 0.0f);
  // Interleaved index 0 has gain 0 and index 1 has gain 1/882. The last sample of the frame, index
  // 3067, is past the fade and gets full scale.
  EXPECT_EQ(sound[1], 8000.0f / 32768.0f * (1.0f / 882.0f));
  EXPECT_EQ(sound[767 * 4 - 1], 8000.0f / 32768.0f);
  EXPECT_EQ(Underruns(), 0u);
}

TEST_F(AudioOutputTest, OpeningUnmutesAndSaysSo)
{
  AudioOutputSetEnabled(false);
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_TRUE(log->HasInfo("Audio: output was still muted from the previous session; re-enabling."));
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_FALSE(status.muted);
}

TEST_F(AudioOutputTest, ResetEmptiesTheRingAndTheNextPullUnderruns)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  AudioOutputResetBuffer();
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_EQ(status.bufferedMs, 0);
  Pull(4, 256);
  EXPECT_EQ(Underruns(), 1u);
}

TEST_F(AudioOutputTest, FeedCallbackWhenTwoFramesOfRoomAreLeft)
{
  struct Counter
  {
    int calls = 0;
  } counter;
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // A lambda with no captures converts to the plain function pointer the callback takes. The
  // counter travels through the context pointer.
  AudioOutputSetFeedCallback([](void* context) { static_cast<Counter*>(context)->calls++; }, &counter);
  // Frames are submitted until submit reports that the ring is full.
  while (!SubmitConstant(767, 1.0f))
  {
  }
  // Full: a pull that leaves more than C - 2F does not call; one that gets below does.
  Pull(4, 1);
  EXPECT_EQ(counter.calls, 0);
  Pull(4, 767 * 2);
  EXPECT_EQ(counter.calls, 1);
  AudioOutputSetFeedCallback(nullptr, nullptr);
  const int cleared = counter.calls;
  Pull(4, 767);
  EXPECT_EQ(counter.calls, cleared);
}

TEST_F(AudioOutputTest, SubmitWhileClosedDropsTheFrame)
{
  std::vector<float> source(767, 1000.0f);
  // With no session open the frame is dropped, and submit reports that the ring is not full.
  EXPECT_FALSE(AudioOutputSubmitFrame(767, source.data(), source.data(), source.data(), source.data(), false));
  EXPECT_FALSE(AudioOutputIsBufferFull());
}

TEST_F(AudioOutputTest, SamplesPerFrameAverageTheLogicRate)
{
  long total = 0;
  // 57524 frames is about 1000 seconds of logic frames. Keeping the total within one sample of
  // 766.6344 per frame shows that the fraction carries over from frame to frame, so it is never
  // lost to rounding.
  const int frames = 57524;
  for (int i = 0; i < frames; i++)
  {
    const int n = AudioOutputSamplesThisFrame();
    ASSERT_TRUE(n == 766 || n == 767) << n;
    total += n;
  }
  EXPECT_NEAR(static_cast<double>(total), frames * 766.6343999999999, 1.0);
}

TEST_F(AudioOutputTest, PeaksAreTakenByTheStatusRead)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  std::vector<float> fl(100, 0.0f), fr(100, 0.0f), rl(100, 0.0f), rr(100, 0.0f);
  fl[10] = -16384.0f;
  rr[20] = 8192.0f;
  AudioOutputSubmitFrame(100, fl.data(), fr.data(), rl.data(), rr.data(), false);
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  // Peaks are magnitudes on the float scale: 16384/32768 gives 0.5 for the left source, and
  // 8192/32768 gives 0.25 for the rear right.
  EXPECT_FLOAT_EQ(status.peakLeft, 0.5f);
  EXPECT_FLOAT_EQ(status.peakRight, 0.25f);
  // Reading the status resets the peaks, so the second read sees zero.
  AudioOutputGetStatus(&status);
  EXPECT_EQ(status.peakLeft, 0.0f);
  EXPECT_EQ(status.peakRight, 0.0f);
}

TEST_F(AudioOutputTest, LevelLogOncePerSecondOfSamples)
{
  ScopedEnv level("TSLR_AUDIO_LEVEL", "1");
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // 57 frames of 767 samples make 43719, just under one second at 44100 Hz. The 58th frame brings
  // the total to 44486, which triggers the line; 1000/32768 gives the mix peak 0.0305.
  for (int i = 0; i < 57; i++)
    SubmitConstant(767, 1000.0f);
  EXPECT_FALSE(log->Logged("Audio: source peak"));
  SubmitConstant(767, 1000.0f);
  EXPECT_TRUE(log->HasInfo("Audio: source peak 1000.0 (front 1000.0, rear 1000.0), mix peak 0.0305, output on, under-runs 0."));
}

TEST_F(AudioOutputTest, BalanceSilencesTheLeftSources)
{
  config.StoreAt<std::string>("BalanceLeftRight", "-100");
  config.StoreAt<std::string>("BalanceFrontRear", "100");
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // This leaves one frame of the cushion, so the three-frame pull ends on the last sample of the
  // sound frame, well past the fade.
  Pull(4, kCushionFrames4 - 767);
  SubmitConstant(767, 0.0f);
  SubmitConstant(767, 3276.8f);
  const std::vector<float> got = Pull(4, 767 * 3);
  const float* last = got.data() + (767 * 3 - 1) * 4;
  EXPECT_EQ(last[0], 0.0f);
  // With these balance settings only channel 1 keeps its sound, at full scale: 3276.8/32768 = 0.1.
  EXPECT_FLOAT_EQ(last[1], 0.1f);
  EXPECT_EQ(last[2], 0.0f);
  EXPECT_EQ(last[3], 0.0f);
}

TEST_F(AudioOutputTest, NothingFromBeforeAPauseIsHeardAfterIt)
{
  ASSERT_EQ(AudioOutputOpen(config), 0);
  // Play: the sound before the pause is 8000 on every source, and the ring holds some of it.
  for (int i = 0; i < 8; i++)
    SubmitConstant(767, 8000.0f);
  Pull(4, kCushionFrames4 + 3 * 767);
  // A second's pause with the board held: the muted device drains the ring dry, and on.
  AudioOutputSetEnabled(false);
  // 43 pulls of 1024 frames are about a second at 44100 Hz, far more than the ring holds, so the
  // muted device under-runs.
  for (int i = 0; i < 44100 / 1024; i++)
    Pull(4, 1024);
  EXPECT_GT(Underruns(), 0u);
  const unsigned underrunsInPause = Underruns();

  // Resume with a different sound: only it (faded in) and silence may reach the device.
  AudioOutputSetEnabled(true);
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  EXPECT_EQ(status.bufferedMs, 209) << "resumes at the configured latency";
  const float before = 8000.0f / 32768.0f, after = 3000.0f / 32768.0f;
  // One frame in and one frame out keeps the ring's depth fixed. 12 × 767 = 9204 frames, exactly
  // the cushion, so these pulls play silence.
  for (int i = 0; i < 12; i++)
  {
    SubmitConstant(767, 3000.0f);
    const std::vector<float> got = Pull(4, 767);
    for (size_t k = 0; k < got.size(); k++)
    {
      ASSERT_NE(got[k], before) << "frame " << i << " sample " << k;
      ASSERT_LE(got[k], after) << "frame " << i << " sample " << k;
      ASSERT_GE(got[k], 0.0f) << "frame " << i << " sample " << k;
    }
  }
  // The cushion of silence plays first; the new sound then follows whole.
  const std::vector<float> later = Pull(4, 767);
  EXPECT_EQ(later.back(), after);
  EXPECT_EQ(Underruns(), underrunsInPause);
}

namespace
{
  // Returns an empty vector when the file is missing or shorter than its 68-byte header. Otherwise
  // every byte after the header is read as native floats.
  std::vector<float> WavFloats(const std::string& path)
  {
    std::vector<float> samples;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
      return samples;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    if (bytes.size() < 68)
      return samples;
    // Any bytes past the last whole float show up as a size that is not a multiple of 4.
    samples.resize((bytes.size() - 68 + 3) / 4);
    std::memcpy(samples.data(), bytes.data() + 68, bytes.size() - 68);
    return samples;
  }
}

TEST_F(AudioOutputTest, SixChannelRecordingKeepsItsChannelsAfterAMutedOverflow)
{
  s_deviceChannels = 6;
  // The settings are stored as typed values here, where other tests store strings.
  config.StoreAt<int>("NbSoundChannels", 6);
  config.StoreAt<bool>("SurroundUpmix51", false);
  config.StoreAt<bool>("RecordWav", true);
  ASSERT_EQ(AudioOutputOpen(config), 0);
  const std::string path = AudioOutputRecordingPath();
  ASSERT_FALSE(path.empty());
  AudioRecorder& recorder = AudioOutputRecorder();

  // Only the front left source sounds: it is channel 0 of the 5.1 mix, and every other
  // channel is silent.
  auto submit = [](float value) {
    std::vector<float> front(767, value), zero(767, 0.0f);
    AudioOutputSubmitFrame(767, front.data(), zero.data(), zero.data(), zero.data(), false);
  };
  for (int i = 0; i < 4; i++)
    submit(5000.0f);
  // A stalled writer while the muted device runs on: the recorder's ring (2^20 samples, not
  // a whole number of 6-channel frames) overflows.
  recorder.HoldWriter(true);
  AudioOutputSetEnabled(false);
  // 200 pulls of 1000 six-channel frames give 1.2 million samples, which is more than the
  // recorder's 2^20-sample ring can hold while its writer is held.
  for (int i = 0; i < 200; i++)
    Pull(6, 1000);
  EXPECT_GT(recorder.DroppedSamples(), 0u);
  recorder.HoldWriter(false);
  // WaitUntil may give up, so the assertion after it checks that the writer has truly drained
  // before more audio is recorded.
  WaitUntil([&] { return recorder.PendingSamples() == 0; });
  ASSERT_EQ(recorder.PendingSamples(), 0u);
  AudioOutputSetEnabled(true);
  for (int i = 0; i < 30; i++)
  {
    submit(5000.0f);
    Pull(6, 767);
  }
  AudioOutputClose();

  const std::vector<float> samples = WavFloats(path);
  std::remove(path.c_str());
  ASSERT_EQ(samples.size() % 6, 0u) << "the file holds whole frames";
  size_t sounding = 0;
  for (size_t i = 0; i < samples.size(); i++)
  {
    // Only channel 0 of each frame may carry sound. A frame whose channels shifted after the
    // overflow would put sound in another column.
    if (i % 6 != 0)
      ASSERT_EQ(samples[i], 0.0f) << "frame " << i / 6 << " channel " << i % 6;
    else if (samples[i] != 0.0f)
      sounding++;
  }
  EXPECT_GT(sounding, 767u * 10);
}

TEST_F(AudioOutputTest, RecordingHoldsExactlyWhatTheDeviceWasGiven)
{
  config.StoreAt<bool>("RecordWav", true);
  ASSERT_EQ(AudioOutputOpen(config), 0);
  const std::string path = AudioOutputRecordingPath();
  ASSERT_FALSE(path.empty());
  std::vector<float> played;
  auto pull = [&](int frames) {
    const std::vector<float> got = Pull(4, frames);
    played.insert(played.end(), got.begin(), got.end());
  };
  for (int i = 0; i < 6; i++)
    SubmitConstant(767, 1000.0f * (i + 1));
  pull(4096);
  // A request larger than the whole ring, and under-runs with the producer stalled: what
  // the ring cannot give is silence that the recording must hold as well.
  pull(282240 / 16 + 2000);
  pull(3000);
  for (int i = 0; i < 4; i++)
  {
    SubmitConstant(767, 500.0f * (i + 1));
    pull(1500);
  }
  EXPECT_GE(Underruns(), 1u);
  AudioOutputClose();
  const std::vector<float> recorded = WavFloats(path);
  std::remove(path.c_str());
  // Each sample the device received, silence included, must appear in the file in the same order.
  ASSERT_EQ(recorded.size(), played.size());
  for (size_t i = 0; i < played.size(); i++)
    ASSERT_EQ(recorded[i], played[i]) << "sample frame " << i / 4;
}
