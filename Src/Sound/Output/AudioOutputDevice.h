#pragma once
// The two device calls of opening, replaceable so that tests can stand in for a device with
// other channel counts or one that refuses a layout. Not part of the output's interface.

#include <SDL3/SDL_audio.h>

#include <string>

struct AudioOutputDeviceHooks
{
  bool (*queryFormat)(SDL_AudioDeviceID device, SDL_AudioSpec* spec, int* sampleFrames);
  SDL_AudioStream* (*openStream)(SDL_AudioDeviceID device, const SDL_AudioSpec* spec);
};

// nullptr puts SDL's own calls back.
void AudioOutputSetDeviceHooks(const AudioOutputDeviceHooks* hooks);

// The file the latest opening records to; empty when it records nothing.
const std::string& AudioOutputRecordingPath();

class AudioRecorder;
// The output's one recorder, for tests that stall its writer.
AudioRecorder& AudioOutputRecorder();
