#pragma once
// The mouse thread: evdev devices (/dev/input/event* with X/Y motion and a left button, no
// touchpads) read on a thread of their own, one packet queued per report, for the
// per-device mice of light-gun games. It stands in for Windows raw input; the packets
// keep that layout (absolute positions scaled to 0..65535, button transition bits).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RawMousePacket
{
  uint32_t device = 0;
  int32_t lastX = 0;
  int32_t lastY = 0;
  uint16_t flags = 0;
  uint16_t buttonFlags = 0;
};

// RawMousePacket flags and button transitions.
enum : uint16_t
{
  RawMouseAbsolute = 0x0001,
  RawMouseVirtualDesktop = 0x0002,
  RawMouseScreenPixels = 0x0040,
};
enum : uint16_t
{
  RawButtonLeftDown = 0x0001,
  RawButtonLeftUp = 0x0002,
  RawButtonRightDown = 0x0004,
  RawButtonRightUp = 0x0008,
  RawButtonMiddleDown = 0x0010,
  RawButtonMiddleUp = 0x0020,
  RawButton4Down = 0x0040,
  RawButton4Up = 0x0080,
  RawButton5Down = 0x0100,
  RawButton5Up = 0x0200,
};

// The results of a start.
enum class RawMouseStart
{
  AlreadyRunning,
  Started,
  ThreadFailed,
};

// Starts the thread when none runs; its first scan is done when this returns Started.
RawMouseStart PlatformStartRawMouseThread();
bool PlatformRawMouseThreadRunning();
void PlatformStopRawMouseThread();
// Whether the thread has at least one device open (the raw window of Windows).
bool PlatformRawMouseActive();
// Moves the queued packets into out (arrival order); the queue is left empty.
void PlatformTakeRawMousePackets(std::vector<RawMousePacket>& out);
// The name of an open device, empty when the id is not open.
std::string PlatformRawMouseName(uint32_t id);
// Ids of the open devices, in the order they were opened.
std::vector<uint32_t> PlatformRawMouseIds();
// Packets queued since the process started (the queue's own count, drops excluded).
uint64_t PlatformRawMousePacketsQueued();
// What a device holds at this moment, as the kernel reports it on request (EVIOCGKEY,
// EVIOCGABS): the buttons in the pointer's bit layout (bit 0 left, 1 middle, 2 right,
// 3 side, 4 extra) and, for absolute devices, the X and Y axis values.
struct RawMouseDeviceState
{
  uint32_t buttons = 0;
  int32_t absX = 0;
  int32_t absY = 0;
};
// The buttons of an EVIOCGKEY bit array (KEY_MAX + 1 bits) in that layout.
uint32_t RawMouseButtonsFromKeyBits(const unsigned long* keyBits);
// Devices for tests and tools: a descriptor that yields struct input_event records, with a
// name and an id of the caller's choice (not 0). Absolute devices give their X and Y
// ranges. readState stands in for the kernel's state requests, which a descriptor that is
// no event device cannot answer; without it the device has no state to start from or to
// resynchronise with. It is called once by the caller here, then on the mouse thread. The
// thread owns the descriptor from here on. Scanning /dev/input can be turned off, so that
// only such devices are read.
struct RawMouseDeviceDesc
{
  int fd = -1;
  uint32_t id = 0;
  std::string name;
  bool absolute = false;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::function<bool(RawMouseDeviceState&)> readState;
};
void PlatformAddRawMouseDevice(const RawMouseDeviceDesc& desc);
void PlatformSetRawMouseScan(bool scanDevInput);
// The packet queue's bound; beyond it packets are dropped.
constexpr size_t kRawMouseQueueLimit = 4096;
// Packets dropped because the queue was full, since the last call.
uint64_t PlatformTakeRawMouseDrops();
