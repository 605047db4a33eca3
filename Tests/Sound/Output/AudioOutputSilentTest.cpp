// The host audio output on a machine where no device opens: it starts SDL's dummy driver,
// says once why the game runs without sound, and works on as with a device.

#include "Sound/Output/AudioMixer.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Output/AudioOutputDevice.h"

#include "Core/DefaultSettings.h"
#include "Support/LogCapture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
  // The fake device refuses the first opens, as a machine without a sound card does, and
  // gives an unbound stream afterwards; the driver each attempt ran on is kept.
  int s_refusals = 0;
  std::string s_openedOnDriver;

  bool FakeQuery(SDL_AudioDeviceID, SDL_AudioSpec* spec, int* frames)
  {
    *spec = SDL_AudioSpec{ SDL_AUDIO_F32, 4, 48000 };
    *frames = 1024;
    return true;
  }

  SDL_AudioStream* FakeOpen(SDL_AudioDeviceID, const SDL_AudioSpec* spec)
  {
    if (s_refusals > 0)
    {
      --s_refusals;
      SDL_SetError("no playback device");
      return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    s_openedOnDriver = driver ? driver : "";
    return SDL_CreateAudioStream(spec, spec);
  }

  const AudioOutputDeviceHooks kFake = { FakeQuery, FakeOpen };

  class AudioOutputSilentTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (const char* driver = getenv("SDL_AUDIO_DRIVER"))
        m_driver = driver;
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      s_refusals = 0;
      s_openedOnDriver.clear();
      AudioOutputSetDeviceHooks(&kFake);
      AudioOutputSetGameAudioType(AudioTypeQuadFrontRear);
      config = BuildDefaultSettings();
    }
    void TearDown() override
    {
      AudioOutputClose();
      AudioOutputSetDeviceHooks(nullptr);
      setenv("SDL_AUDIO_DRIVER", m_driver.c_str(), 1);
      SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_AUDIO_DRIVER", m_driver.c_str(), true);
    }

    void ExpectOneSilentWarning(const std::string& reason)
    {
      EXPECT_EQ(log->CountLogged("runs without sound"), 1);
      EXPECT_TRUE(log->HasInfo("Warning: Audio: no audio device could be opened (" + reason +
                               "); the game runs without sound."));
      EXPECT_TRUE(log->errors.empty()) << log->errors.front();
      EXPECT_EQ(s_openedOnDriver, "dummy");
      AudioOutputStatus status;
      AudioOutputGetStatus(&status);
      EXPECT_TRUE(status.valid);
      EXPECT_EQ(status.channels, 4);
    }

    Util::Config::Node config{ "Global" };
    CLogCapture log;
    std::string m_driver = "dummy";
  };
}

TEST_F(AudioOutputSilentTest, EveryLayoutRefusedRunsSilentWithTheMixKept)
{
  s_refusals = 2;  // four channels, then two
  ASSERT_EQ(AudioOutputOpen(config), 0);
  ExpectOneSilentWarning("no playback device");
  EXPECT_TRUE(log->Logged("Audio: 4-channel stream refused (no playback device); retrying at 2 channels."));
  // A second session on the same machine opens at once and says nothing of it.
  AudioOutputClose();
  log->Clear();
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_EQ(log->CountLogged("without sound"), 0);
}

TEST_F(AudioOutputSilentTest, NoDriverAtAllRunsSilent)
{
  // A driver that is not there makes the start fail. SDL reads its own copy of the
  // environment, taken when it first looked.
  while (SDL_WasInit(SDL_INIT_AUDIO))
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_AUDIO_DRIVER", "kestrel-no-such-driver", true);
  ASSERT_EQ(AudioOutputOpen(config), 0);
  EXPECT_EQ(log->CountLogged("runs without sound"), 1);
  EXPECT_TRUE(log->Logged("Warning: Audio: no audio device could be opened (")) << "names SDL's reason";
  EXPECT_EQ(s_openedOnDriver, "dummy");
  EXPECT_TRUE(log->errors.empty()) << log->errors.front();
  // The environment still names the missing driver; the override was for this start only.
  const char* hint = SDL_GetHint(SDL_HINT_AUDIO_DRIVER);
  EXPECT_STREQ(hint, "kestrel-no-such-driver");
}

TEST_F(AudioOutputSilentTest, ASilentOutputThatFailsTooIsStillAnError)
{
  s_refusals = 1000;
  EXPECT_EQ(AudioOutputOpen(config), 1);
  EXPECT_TRUE(log->HasError("Unable to open 44.1KHz 2-channel audio with SDL: no playback device\n"));
  EXPECT_EQ(log->CountLogged("without sound"), 0);
}
