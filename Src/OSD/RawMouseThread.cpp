/*
 * Reads mouse and light-gun evdev devices on a background thread and turns each input report into
 * a RawMousePacket in a shared queue. ScanDevices probes /dev/input/event* nodes through
 * ProbeDevice, and PlatformAddRawMouseDevice appends caller-supplied descriptors; both seed the
 * held buttons and position from the device's present state. ThreadBody polls a wake pipe and
 * every device descriptor. ReadDevice reassembles input_event records and hands them to
 * ApplyEvent, which accumulates motion and button transitions until a SYN_REPORT queues a packet,
 * or resynchronises after a SYN_DROPPED. One mutex in the process-wide RawMouseState guards the
 * device list and the queue, and PlatformStopRawMouseThread joins the thread before closing every
 * descriptor.
 */
#include "OSD/RawMouseThread.h"
#include "OSD/PlatformWindow.h"

#include <linux/input.h>

#include <list>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
  struct Device
  {
    // Owned by the record once it is in the device list; closed when the device is removed or the
    // thread is stopped.
    int fd = -1;
    // For scanned devices this is the node's st_rdev; for added devices it is the caller's id. It
    // is never 0.
    uint32_t id = 0;
    std::string name;
    std::string path;
    bool absolute = false;
    // Axis ranges that ScaleAbsolute uses to map positions onto 0..65535.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The kernel's present state of the device, asked for at open and after lost events.
    std::function<bool(RawMouseDeviceState&)> readState;
    // What arrived since the last report.
    int32_t relX = 0, relY = 0;
    // RawButton*Down and RawButton*Up bits ORed together since the last report, so a press and a
    // release in one report both appear.
    uint16_t buttonFlags = 0;
    // Set when an event changed the accumulators; only then does a plain SYN_REPORT queue a
    // packet.
    bool pending = false;
    // Positions and buttons held, with the events since the last report and as of it.
    int32_t absX = 0, absY = 0;
    // Restored by DiscardPartialPacket when events are lost.
    int32_t reportedAbsX = 0, reportedAbsY = 0;
    // Held buttons as a bit mask in kButtons' bit layout.
    uint32_t down = 0;
    uint32_t reportedDown = 0;
    // Events were lost: everything up to the next report is stale.
    bool dropping = false;
    // A record split across reads (pipes may split; event devices never do).
    unsigned char partial[sizeof(input_event)] = {};
    // Bytes held in partial, always fewer than one input_event.
    size_t partialSize = 0;
  };

  struct ButtonBits
  {
    // The evdev key code matched in EV_KEY events and in EVIOCGKEY bit arrays.
    uint16_t code;
    // The button's bit in the held mask; note this order (left, middle, right) differs from the
    // order of the transition flags.
    uint32_t bit;
    // Transition flags ORed into buttonFlags on a press and on a release.
    uint16_t down, up;
  };
  // Evdev buttons not listed here are ignored, both in events and in state reads.
  constexpr ButtonBits kButtons[] = {
    { BTN_LEFT, 1u << 0, RawButtonLeftDown, RawButtonLeftUp },
    { BTN_MIDDLE, 1u << 1, RawButtonMiddleDown, RawButtonMiddleUp },
    { BTN_RIGHT, 1u << 2, RawButtonRightDown, RawButtonRightUp },
    { BTN_SIDE, 1u << 3, RawButton4Down, RawButton4Up },
    { BTN_EXTRA, 1u << 4, RawButton5Down, RawButton5Up },
  };

  struct RawMouseState
  {
    // Each read or change of devices and queue below happens with this held; the thread reads
    // device descriptors without it, since only the thread removes devices.
    std::mutex mutex;  // guards devices and queue
    std::list<Device> devices;
    std::vector<RawMousePacket> queue;
    std::thread thread;
    // Read and written only by the start and stop callers, never by the thread, so it is a plain
    // bool.
    bool threadExists = false;
    // Cleared by PlatformStopRawMouseThread; the thread checks it on each pass and right after
    // poll returns.
    std::atomic<bool> running{ false };
    std::atomic<bool> scan{ true };
    // Kept atomic so PlatformRawMouseActive can read it without the mutex.
    std::atomic<int> openCount{ 0 };
    std::atomic<uint64_t> queued{ 0 };
    std::atomic<uint64_t> dropped{ 0 };
    // A non-blocking pipe: the thread polls the read end, and a byte written to the other end
    // makes poll return early.
    int wake[2] = { -1, -1 };
    // Read and written only under the mutex.
    uint64_t lastScanNs = 0;
  };

  // Kept for the whole process: the thread may still be stopping while statics are destroyed.
  RawMouseState& State()
  {
    static RawMouseState* state = new RawMouseState;
    return *state;
  }

  bool TestBit(const unsigned long* bits, unsigned bit)
  {
    constexpr unsigned width = sizeof(unsigned long) * CHAR_BIT;
    // Example with 64-bit longs: bit 70 is word 1, bit 6.
    return (bits[bit / width] >> (bit % width)) & 1UL;
  }

  int32_t ScaleAbsolute(int32_t value, int minimum, int maximum)
  {
    if (maximum <= minimum)
      return 0;
    const int64_t v = std::clamp<int64_t>(value, minimum, maximum);
    // Clamps into the range, then maps minimum..maximum onto 0..65535, with 64-bit arithmetic so
    // the product cannot overflow. Example: range 0..1023 and value 512 give 512 * 65535 / 1023 =
    // 32799 after integer division. An empty or inverted range gives 0.
    return static_cast<int32_t>((v - minimum) * 65535 / (static_cast<int64_t>(maximum) - minimum));
  }

  bool ReadEvdevState(int fd, bool absolute, RawMouseDeviceState& out)
  {
    constexpr unsigned width = sizeof(unsigned long) * CHAR_BIT;
    // Enough longs for KEY_MAX + 1 bits, rounded up.
    unsigned long keys[(KEY_MAX + width) / width] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof(keys)), keys) < 0)
      return false;
    out.buttons = RawMouseButtonsFromKeyBits(keys);
    if (absolute)
    {
      input_absinfo x {}, y {};
      if (ioctl(fd, EVIOCGABS(ABS_X), &x) < 0 || ioctl(fd, EVIOCGABS(ABS_Y), &y) < 0)
        return false;
      out.absX = x.value;
      out.absY = y.value;
    }
    return true;
  }

  // Starts from what the device holds now: an absolute gun whose first report is a shot
  // must shoot where it points, not at the corner of its range.
  void SeedFromDevice(Device& device)
  {
    RawMouseDeviceState now;
    if (!device.readState || !device.readState(now))
      return;
    device.down = device.reportedDown = now.buttons;
    if (device.absolute)
    {
      device.absX = device.reportedAbsX = now.absX;
      device.absY = device.reportedAbsY = now.absY;
    }
  }

  // Opens one event device when it is a mouse or a light gun; fills the record.
  bool ProbeDevice(const std::string& path, Device& device)
  {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return false;
    constexpr unsigned width = sizeof(unsigned long) * CHAR_BIT;
    unsigned long types[(EV_MAX + width) / width] = {};
    unsigned long keys[(KEY_MAX + width) / width] = {};
    unsigned long rel[(REL_MAX + width) / width] = {};
    unsigned long abs[(ABS_MAX + width) / width] = {};
    // A device counts only if it reports keys including BTN_LEFT; devices reporting
    // BTN_TOOL_FINGER, as touchpads do, are left out.
    bool usable = ioctl(fd, EVIOCGBIT(0, sizeof(types)), types) >= 0 && TestBit(types, EV_KEY) &&
                  ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) >= 0 && TestBit(keys, BTN_LEFT) &&
                  !TestBit(keys, BTN_TOOL_FINGER);
    bool relative = false, absolute = false;
    if (usable)
    {
      relative = TestBit(types, EV_REL) && ioctl(fd, EVIOCGBIT(EV_REL, sizeof(rel)), rel) >= 0 &&
                 TestBit(rel, REL_X) && TestBit(rel, REL_Y);
      // Relative wins: a device with both relative and absolute X and Y is read as relative, and
      // its ranges are never queried.
      absolute = !relative && TestBit(types, EV_ABS) && ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(abs)), abs) >= 0 &&
                 TestBit(abs, ABS_X) && TestBit(abs, ABS_Y);
      usable = relative || absolute;
    }
    struct stat info {};
    if (usable && absolute)
    {
      input_absinfo x {}, y {};
      // The ranges are copied even when a query fails, but usable is then false and ProbeDevice
      // returns false, so the record is thrown away.
      usable = ioctl(fd, EVIOCGABS(ABS_X), &x) >= 0 && ioctl(fd, EVIOCGABS(ABS_Y), &y) >= 0;
      device.minX = x.minimum;
      device.maxX = x.maximum;
      device.minY = y.minimum;
      device.maxY = y.maximum;
    }
    // st_rdev becomes the device id, so a node without one is rejected along with unusable
    // devices, and the descriptor is closed.
    if (!usable || fstat(fd, &info) != 0 || info.st_rdev == 0)
    {
      close(fd);
      return false;
    }
    char name[256] = {};
    // One byte less than the buffer is requested, so the name always stays NUL-terminated.
    if (ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) < 0)
      name[0] = '\0';
    device.fd = fd;
    device.id = static_cast<uint32_t>(info.st_rdev);
    device.name = name;
    device.path = path;
    device.absolute = absolute;
    // Captures the descriptor by value, so the callback still works after the record is moved into
    // the device list.
    device.readState = [fd, absolute](RawMouseDeviceState& out) { return ReadEvdevState(fd, absolute, out); };
    SeedFromDevice(device);
    return true;
  }

  // Looks for new devices in /dev/input; called with the mutex held.
  void ScanDevices(RawMouseState& state)
  {
    // The time is stamped even when scanning is off, so the thread's periodic check keeps its
    // spacing instead of firing on every pass.
    state.lastScanNs = PlatformTicksNs();
    if (!state.scan)
      return;
    DIR* dir = opendir("/dev/input");
    if (!dir)
      return;
    while (const dirent* entry = readdir(dir))
    {
      if (strncmp(entry->d_name, "event", 5) != 0)
        continue;
      const std::string path = std::string("/dev/input/") + entry->d_name;
      // Open paths are skipped, so a rescan only probes new nodes; added devices have an empty
      // path and never match.
      const bool known = std::any_of(state.devices.begin(), state.devices.end(),
                                     [&](const Device& device) { return device.path == path; });
      Device device;
      // The record is built fresh on each pass, so a failed probe leaves nothing behind.
      if (!known && ProbeDevice(path, device))
        state.devices.push_back(std::move(device));
    }
    closedir(dir);
    state.openCount = static_cast<int>(state.devices.size());
  }

  // Called with the mutex held.
  void QueuePacket(RawMouseState& state, Device& device)
  {
    RawMousePacket packet;
    packet.device = device.id;
    // The state is copied out first, because it is cleared below whether or not the packet fits in
    // the queue.
    packet.buttonFlags = device.buttonFlags;
    if (device.absolute)
    {
      // Absolute packets carry the current position scaled to 0..65535; relative packets carry the
      // motion summed since the last report.
      packet.flags = RawMouseAbsolute | RawMouseVirtualDesktop;
      packet.lastX = ScaleAbsolute(device.absX, device.minX, device.maxX);
      packet.lastY = ScaleAbsolute(device.absY, device.minY, device.maxY);
    }
    else
    {
      packet.lastX = device.relX;
      packet.lastY = device.relY;
    }
    // The accumulators are reset and the reported state recorded before the bound is checked, so a
    // dropped packet still counts as reported and its transitions are not carried into the next
    // one.
    device.relX = device.relY = 0;
    device.buttonFlags = 0;
    device.pending = false;
    device.reportedAbsX = device.absX;
    device.reportedAbsY = device.absY;
    device.reportedDown = device.down;
    if (state.queue.size() >= kRawMouseQueueLimit)
    {
      state.dropped++;
      return;
    }
    state.queue.push_back(packet);
    state.queued++;
  }

  // The kernel's queue overflowed: the packet in progress is incomplete, so it goes.
  void DiscardPartialPacket(Device& device)
  {
    device.relX = device.relY = 0;
    device.buttonFlags = 0;
    device.pending = false;
    // Rolls positions and held buttons back to the last report, so the difference Resynchronise
    // takes is against what consumers last saw.
    device.absX = device.reportedAbsX;
    device.absY = device.reportedAbsY;
    device.down = device.reportedDown;
  }

  // After lost events the device's present state is asked for, and the differences from
  // the state last reported become one packet: a release that was lost is not left held.
  // Relative motion that was lost cannot be recovered. Called with the mutex held.
  void Resynchronise(RawMouseState& state, Device& device)
  {
    RawMouseDeviceState now;
    if (!device.readState || !device.readState(now))
      return;
    // Example: the last report had left and right held (bits 0 and 2) and the kernel now reports
    // only left; right differs and is now up, so RawButtonRightUp is added.
    for (const ButtonBits& button : kButtons)
    {
      const bool was = (device.down & button.bit) != 0;
      const bool is = (now.buttons & button.bit) != 0;
      if (was != is)
        device.buttonFlags |= is ? button.down : button.up;
    }
    device.down = now.buttons;
    if (device.absolute)
    {
      device.absX = now.absX;
      device.absY = now.absY;
    }
    // Queued even when nothing differs, so each recovery gives exactly one packet.
    QueuePacket(state, device);
  }

  void ApplyEvent(RawMouseState& state, Device& device, const input_event& event)
  {
    // Everything up to the next SYN_REPORT is ignored while dropping; sync events still pass so
    // that report can end it.
    if (device.dropping && event.type != EV_SYN)
      return;
    switch (event.type)
    {
    case EV_REL:
      if (event.code == REL_X)
        device.relX += event.value;
      else if (event.code == REL_Y)
        device.relY += event.value;
      else
        return;
      break;
    case EV_ABS:
      if (event.code == ABS_X)
        device.absX = event.value;
      else if (event.code == ABS_Y)
        device.absY = event.value;
      else
        return;
      break;
    case EV_KEY:
    {
      // Value 2 is an evdev auto-repeat; only presses (1) and releases (0) change state.
      if (event.value == 2)
        return;
      const auto* button = std::find_if(std::begin(kButtons), std::end(kButtons),
                                        [&](const ButtonBits& b) { return b.code == event.code; });
      if (button == std::end(kButtons))
        return;
      device.buttonFlags |= event.value ? button->down : button->up;
      device.down = event.value ? (device.down | button->bit) : (device.down & ~button->bit);
      break;
    }
    case EV_SYN:
      // A drop throws away the packet in progress and starts ignoring events until the next
      // report.
      if (event.code == SYN_DROPPED)
      {
        DiscardPartialPacket(device);
        device.dropping = true;
      }
      else if (event.code == SYN_REPORT && device.dropping)
      {
        device.dropping = false;
        Resynchronise(state, device);
      }
      else if (event.code == SYN_REPORT && device.pending)
        QueuePacket(state, device);
      return;
    default:
      return;
    }
    // Reached only by events that changed the accumulators; all other types and codes return
    // above.
    device.pending = true;
  }

  // Reads what a device has; false when it is gone.
  bool ReadDevice(RawMouseState& state, Device& device)
  {
    unsigned char buffer[64 * sizeof(input_event)];
    for (;;)
    {
      // Leftover bytes of a split record go to the front of the buffer, so this read completes
      // them.
      memcpy(buffer, device.partial, device.partialSize);
      const ssize_t got = read(device.fd, buffer + device.partialSize, sizeof(buffer) - device.partialSize);
      if (got < 0 && errno == EINTR)
        continue;
      // EAGAIN means the descriptor is drained and the device stays; any other error, like end of
      // file below, reports the device as gone.
      if (got < 0)
        return errno == EAGAIN;
      if (got == 0)
        return false;
      const size_t total = device.partialSize + static_cast<size_t>(got);
      const size_t count = total / sizeof(input_event);
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        // The lock is held for the whole batch, so a consumer never takes the queue halfway
        // through one read.
        for (size_t i = 0; i < count; i++)
        {
          input_event event;
          memcpy(&event, buffer + i * sizeof(input_event), sizeof(event));
          ApplyEvent(state, device, event);
        }
      }
      device.partialSize = total - count * sizeof(input_event);
      memcpy(device.partial, buffer + count * sizeof(input_event), device.partialSize);
      // A short read means the descriptor is drained; a full buffer loops to read again.
      if (total < sizeof(buffer))
        return true;
    }
  }

  void ThreadBody(RawMouseState& state)
  {
    std::vector<pollfd> fds;
    std::vector<uint32_t> ids;
    while (state.running)
    {
      // The poll set is rebuilt on each pass, so devices appended by other threads are polled from
      // the next pass on; a wake byte brings that pass about without waiting for the timeout.
      fds.assign(1, pollfd{ state.wake[0], POLLIN, 0 });
      ids.assign(1, 0);
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const Device& device : state.devices)
        {
          fds.push_back(pollfd{ device.fd, POLLIN, 0 });
          ids.push_back(device.id);
        }
      }
      // The 1000 ms timeout lets the rescan check below run even when no device is active.
      const int ready = poll(fds.data(), fds.size(), 1000);
      if (!state.running)
        break;
      if (ready > 0 && (fds[0].revents & POLLIN))
      {
        char bytes[64];
        // Reads until the non-blocking pipe is empty, so one wakeup clears every byte written so
        // far.
        while (read(state.wake[0], bytes, sizeof(bytes)) > 0)
        {
        }
      }
      for (size_t i = 1; ready > 0 && i < fds.size(); i++)
      {
        if (!fds[i].revents)
          continue;
        // Only this thread removes devices, so the record is still there; others may append.
        Device* device = nullptr;
        {
          std::lock_guard<std::mutex> lock(state.mutex);
          for (Device& candidate : state.devices)
            device = candidate.fd == fds[i].fd ? &candidate : device;
        }
        bool alive = device && ReadDevice(state, *device);
        // A hang-up or error with no data left ends the device, even when the read itself reported
        // EAGAIN.
        if (alive && (fds[i].revents & (POLLHUP | POLLERR)) && !(fds[i].revents & POLLIN))
          alive = false;
        if (!alive)
        {
          std::lock_guard<std::mutex> lock(state.mutex);
          auto gone = std::find_if(state.devices.begin(), state.devices.end(),
                                   [&](const Device& d) { return d.fd == fds[i].fd; });
          if (gone != state.devices.end())
          {
            close(gone->fd);
            // Erasing from a std::list keeps the other records in place, which the pointer lookup
            // above depends on.
            state.devices.erase(gone);
          }
          state.openCount = static_cast<int>(state.devices.size());
        }
      }
      // Rescans only when at least 1000000000 ticks have passed since the last scan, however often
      // poll returns.
      if (PlatformTicksNs() - state.lastScanNs >= 1000000000ull)
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        ScanDevices(state);
      }
    }
  }

  void Wake(RawMouseState& state)
  {
    // Does nothing before the pipe exists or after a stop has closed it.
    if (state.wake[1] >= 0)
    {
      const char byte = 1;
      // A full non-blocking pipe already has a wakeup pending, so a failed write is ignored.
      [[maybe_unused]] const ssize_t written = write(state.wake[1], &byte, 1);
    }
  }
}

RawMouseStart PlatformStartRawMouseThread()
{
  RawMouseState& state = State();
  if (state.threadExists)
    return RawMouseStart::AlreadyRunning;
  // The pipe is made once and reused across starts; on failure both ends are reset so a later
  // start tries again.
  if (state.wake[0] < 0 && pipe2(state.wake, O_NONBLOCK | O_CLOEXEC) != 0)
  {
    state.wake[0] = state.wake[1] = -1;
    return RawMouseStart::ThreadFailed;
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ScanDevices(state);
    state.openCount = static_cast<int>(state.devices.size());
  }
  // Set before the thread exists, or ThreadBody would see false and exit at once.
  state.running = true;
  try
  {
    // Capturing the state by reference is sound because State() never frees it.
    state.thread = std::thread([&state] { ThreadBody(state); });
  }
  catch (const std::system_error&)
  {
    state.running = false;
    return RawMouseStart::ThreadFailed;
  }
  state.threadExists = true;
  return RawMouseStart::Started;
}

bool PlatformRawMouseThreadRunning()
{
  return State().threadExists;
}

void PlatformStopRawMouseThread()
{
  RawMouseState& state = State();
  if (!state.threadExists)
    return;
  state.running = false;
  // Waking poll makes the thread see running cleared at once instead of after its timeout; the
  // join has to finish before the descriptors are closed below, while the thread may still read
  // them.
  Wake(state);
  state.thread.join();
  state.threadExists = false;
  std::lock_guard<std::mutex> lock(state.mutex);
  for (Device& device : state.devices)
    close(device.fd);
  state.devices.clear();
  // Undelivered packets are discarded; the queued and dropped counters keep their totals.
  state.queue.clear();
  state.openCount = 0;
  close(state.wake[0]);
  close(state.wake[1]);
  state.wake[0] = state.wake[1] = -1;
}

bool PlatformRawMouseActive()
{
  return State().openCount > 0;
}

void PlatformTakeRawMousePackets(std::vector<RawMousePacket>& out)
{
  RawMouseState& state = State();
  // out is cleared and then swapped, so the queue is left empty and reuses out's old storage for
  // the next packets.
  out.clear();
  std::lock_guard<std::mutex> lock(state.mutex);
  out.swap(state.queue);
}

std::string PlatformRawMouseName(uint32_t id)
{
  RawMouseState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (const Device& device : state.devices)
  {
    if (device.id == id)
      return device.name;
  }
  return std::string();
}

std::vector<uint32_t> PlatformRawMouseIds()
{
  RawMouseState& state = State();
  std::vector<uint32_t> ids;
  std::lock_guard<std::mutex> lock(state.mutex);
  for (const Device& device : state.devices)
    ids.push_back(device.id);
  return ids;
}

uint64_t PlatformRawMousePacketsQueued()
{
  return State().queued;
}

uint64_t PlatformTakeRawMouseDrops()
{
  // Reading and resetting in one step means no drop counted in between is lost.
  return State().dropped.exchange(0);
}

void PlatformAddRawMouseDevice(const RawMouseDeviceDesc& desc)
{
  RawMouseState& state = State();
  // A negative descriptor or id 0 is ignored without any report.
  if (desc.fd < 0 || desc.id == 0)
    return;
  // Made non-blocking so ReadDevice's loop ends on EAGAIN instead of stalling the thread.
  fcntl(desc.fd, F_SETFL, fcntl(desc.fd, F_GETFL) | O_NONBLOCK);
  Device device;
  device.fd = desc.fd;
  device.id = desc.id;
  device.name = desc.name;
  device.absolute = desc.absolute;
  device.minX = desc.minX;
  device.maxX = desc.maxX;
  device.minY = desc.minY;
  device.maxY = desc.maxY;
  device.readState = desc.readState;
  // readState runs here on the caller's thread, before the record is shared with the mouse thread.
  SeedFromDevice(device);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.devices.push_back(std::move(device));
    state.openCount = static_cast<int>(state.devices.size());
  }
  // Wakes poll so the new descriptor joins the poll set right away.
  Wake(state);
}

uint32_t RawMouseButtonsFromKeyBits(const unsigned long* keyBits)
{
  uint32_t buttons = 0;
  for (const ButtonBits& button : kButtons)
  {
    // Only the bits of the codes in kButtons are read from keyBits.
    if (TestBit(keyBits, button.code))
      buttons |= button.bit;
  }
  return buttons;
}

void PlatformSetRawMouseScan(bool scanDevInput)
{
  // Takes effect at the thread's next scan; devices that are already open stay open.
  State().scan = scanDevInput;
}
