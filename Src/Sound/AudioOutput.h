#pragma once
// What the board needs of the host audio output: whether its ring is full, and a
// callback the output calls from its own thread when it wants more samples.

using AudioFeedCallback = bool (*)(void* context);

bool AudioOutputIsBufferFull();
void AudioOutputSetFeedCallback(AudioFeedCallback callback, void* context);
// Asks the registered producer for more samples, as the device callback does.
bool AudioOutputRequestFeed();
