#include "Sound/AudioOutput.h"

#include "Core/Logger.h"

#include <atomic>
#include <mutex>

// The device side follows; until then the output never opens and behaves as closed.
namespace
{
  std::mutex s_feedMutex;
  AudioFeedCallback s_feed = nullptr;
  void* s_feedContext = nullptr;
  double s_accumulator = 0.0;
  std::atomic<bool> s_enabled{ true };
}

int AudioOutputOpen(const Util::Config::Node&)
{
  return LogError("Unable to open 44.1KHz 2-channel audio with SDL: %s\n", "no audio output in this build");
}

void AudioOutputClose() {}
void AudioOutputSetGameAudioType(int) {}
void AudioOutputSetRecordingName(const std::string&) {}
void AudioOutputSetEnabled(bool enabled) { s_enabled = enabled; }
void AudioOutputResetBuffer() {}

int AudioOutputSamplesThisFrame()
{
  s_accumulator += 766.6343999999999;
  int n = static_cast<int>(s_accumulator);
  s_accumulator -= n;
  return n;
}

bool AudioOutputSubmitFrame(unsigned, const float*, const float*, const float*, const float*, bool) { return false; }

bool AudioOutputIsBufferFull() { return false; }

void AudioOutputSetFeedCallback(AudioFeedCallback callback, void* context)
{
  std::lock_guard<std::mutex> lock(s_feedMutex);
  s_feed = callback;
  s_feedContext = context;
}

void AudioOutputGetRunCounts(unsigned* underruns, unsigned* overruns)
{
  if (underruns)
    *underruns = 0;
  if (overruns)
    *overruns = 0;
}

void AudioOutputGetStatus(AudioOutputStatus* status)
{
  if (!status)
    return;
  *status = AudioOutputStatus();
  status->muted = !s_enabled;
}
