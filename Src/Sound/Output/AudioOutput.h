#pragma once
// The host audio output: one process-wide output that mixes the sound board's four source
// channels to the device's layout (mono, stereo, 4.0 or 5.1), buffers them in a latency ring
// and hands them to the sound device through an SDL audio stream at 44100 Hz, 32-bit float.
// It also feeds the recorder and wakes the board's unsynchronised sound thread.
//
// Threads: open, close, reset, mute, status and run counts on the main thread; samples per
// frame and submit on the thread that runs the sound board (which may also ask whether the
// ring is full); the device pulls on its own thread.

#include <string>

namespace Util { namespace Config { class Node; } }

// What the statistics overlay shows of the output.
struct AudioOutputStatus
{
  bool valid = false; // output open with its ring
  bool muted = false;
  int bufferedMs = 0;
  int capacityMs = 0;
  int channels = 0;
  unsigned underruns = 0;
  unsigned overruns = 0;
  float peakLeft = 0.0f; // full scale 1.0, cleared by each read
  float peakRight = 0.0f;
};

// Called on the device thread when the ring has room for two more frames.
using AudioFeedCallback = void (*)(void* context);

// 0 on success, 1 on failure (after an error line). The settings root is kept for the
// reads made while opening.
int AudioOutputOpen(const Util::Config::Node& config);
// Does nothing when not open; also closes an active recording.
void AudioOutputClose();

// Both persist from one game to the next; set them before opening.
void AudioOutputSetGameAudioType(int audioType);
void AudioOutputSetRecordingName(const std::string& name);

// false mutes: the device then plays silence while the ring is still drained.
void AudioOutputSetEnabled(bool enabled);
// Empties the ring and the stream's queue (after a window drag or resize).
void AudioOutputResetBuffer();

// 766 or 767, averaging 44100 / 57.52416014726185 per emulated frame.
int AudioOutputSamplesThisFrame();
// Four source buffers of count samples in 16-bit scale (full scale 32768): front left, front
// right, rear left, rear right. At most 980 samples are used. Returns true when the ring is
// (nearly) full or the frame was dropped; a submit while the output is closed drops the frame
// and returns false.
bool AudioOutputSubmitFrame(unsigned count, const float* frontLeft, const float* frontRight, const float* rearLeft,
                            const float* rearRight, bool flip);
// True when fewer than two nominal frames of room are left.
bool AudioOutputIsBufferFull();
// nullptr clears the registration.
void AudioOutputSetFeedCallback(AudioFeedCallback callback, void* context);

// Either pointer may be null.
void AudioOutputGetRunCounts(unsigned* underruns, unsigned* overruns);
void AudioOutputGetStatus(AudioOutputStatus* status);
