#include "Sound/AudioOutput.h"

#include <mutex>

namespace
{
  std::mutex s_feedMutex;
  AudioFeedCallback s_feed = nullptr;
  void* s_feedContext = nullptr;
}

bool AudioOutputIsBufferFull()
{
  // No host device is open yet, so nothing ever fills up.
  return false;
}

void AudioOutputSetFeedCallback(AudioFeedCallback callback, void* context)
{
  std::lock_guard<std::mutex> lock(s_feedMutex);
  s_feed = callback;
  s_feedContext = context;
}

bool AudioOutputRequestFeed()
{
  std::lock_guard<std::mutex> lock(s_feedMutex);
  return s_feed ? s_feed(s_feedContext) : false;
}
