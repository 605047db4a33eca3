// netlink-peer: one end of the cabinet link on the real sender and receiver, to carry
// messages between processes and to face peers that misbehave. A test harness.

#include "Core/Logger.h"
#include "Network/CabinetLink.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
  int Usage()
  {
    fprintf(stderr, "Usage: netlink-peer listen PORT [--address ADDR] [--messages N] [--seconds S]\n"
                    "                          [--idle-ms MS] [--message-ms MS]\n"
                    "       netlink-peer send HOST PORT [--seconds S] FILE...\n");
    return 2;
  }

  // Accepts only a decimal number from 0 to max with nothing after it, so "12x", "-1" and "" all
  // fail.
  bool ParseNumber(const std::string& text, long max, long& out)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (*end || value < 0 || value > max)
      return false;
    out = value;
    return true;
  }

  double SecondsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  int Listen(int argc, char** argv)
  {
    // A message count of -1 means no count limit, so only the time limit ends listening.
    long port = 0, messages = -1, seconds = 10;
    LinkLimits limits;
    long idleMs = limits.beginMs, messageMs = limits.completeMs;
    std::string address = "127.0.0.1";
    if (argc < 3 || !ParseNumber(argv[2], 65535, port))
      return Usage();
    for (int i = 3; i < argc; i++)
    {
      std::string arg = argv[i];
      // Every option takes a value, so an option in last place is a usage error.
      if (i + 1 >= argc)
        return Usage();
      std::string value = argv[++i];
      if (arg == "--address")
        address = value;
      else if (arg == "--messages" && ParseNumber(value, 1L << 30, messages))
        continue;
      else if (arg == "--seconds" && ParseNumber(value, 86400, seconds))
        continue;
      // Shorter limits than the link's own, so that tests of silent and slow peers end soon.
      else if (arg == "--idle-ms" && ParseNumber(value, 3600000, idleMs))
        continue;
      else if (arg == "--message-ms" && ParseNumber(value, 3600000, messageMs))
        continue;
      else
        return Usage();
    }
    // The limits were capped at 3600000 when parsed, so these narrowing casts keep their values.
    limits.beginMs = int(idleMs);
    limits.completeMs = int(messageMs);
    CLinkReceiver receiver(address, uint16_t(port), limits);
    if (!receiver.IsListening())
      return 1;
    // Printed and flushed before waiting so that a process reading standard output knows the
    // receiver is ready.
    printf("listening %s %u\n", address.c_str(), unsigned(receiver.GetPort()));
    fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    long received = 0;
    bool hadPeer = false;
    auto idleSince = std::chrono::steady_clock::now();
    auto dropped = [&] {
      printf("dropped\n");
      fflush(stdout);
      hadPeer = false;
    };
    // Listening ends when the message count is reached or the seconds run out, and returns 0
    // either way.
    while (messages < 0 || received < messages)
    {
      double left = double(seconds) - SecondsSince(start);
      if (left <= 0)
        break;
      // Waits at most 100 ms at a time, or the time left plus 1 ms: with 0.0423 s left, 42.3 ms
      // truncates to 42 and the wait is 43 ms.
      int slice = left * 1000 < 100 ? int(left * 1000) + 1 : 100;
      if (!receiver.IsConnected())
      {
        // With no peer, polls every 16 ms or sooner.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 16)));
        continue;
      }
      // The idle clock restarts when a new peer is first seen, not on every pass.
      if (!hadPeer)
        idleSince = std::chrono::steady_clock::now();
      hadPeer = true;
      if (!receiver.WaitReadable(slice))
      {
        // A peer that never begins a message is dropped like one whose receive timed out.
        if (SecondsSince(idleSince) * 1000 >= double(idleMs))
        {
          LogError("Net board: the previous cabinet sent nothing for %ld ms; dropped it.", idleMs);
          receiver.DropPeer();
          dropped();
        }
        continue;
      }
      const std::vector<uint8_t>& message = receiver.Receive();
      idleSince = std::chrono::steady_clock::now();
      // A lost receive prints "dropped" and is not counted as a message.
      if (receiver.LastReceiveLost())
      {
        dropped();
        continue;
      }
      // The size and FNV-1a hash of each message let a test compare what arrived with the files
      // sent, without printing the bytes.
      printf("message %zu %08" PRIx32 "\n", message.size(), LinkHashFNV1a(message.data(), message.size()));
      fflush(stdout);
      received++;
    }
    return 0;
  }

  int Send(int argc, char** argv)
  {
    long port = 0, seconds = 10;
    if (argc < 4 || !ParseNumber(argv[3], 65535, port))
      return Usage();
    std::string host = argv[2];
    std::vector<std::string> files;
    // --seconds may come anywhere after the port; every other argument is a file, and each whole
    // file becomes one message.
    for (int i = 4; i < argc; i++)
    {
      std::string arg = argv[i];
      if (arg == "--seconds")
      {
        if (i + 1 >= argc || !ParseNumber(argv[++i], 86400, seconds))
          return Usage();
      }
      else
        files.push_back(arg);
    }
    std::vector<std::vector<uint8_t>> contents;
    // All files are read before connecting, so an unreadable file fails before any message is
    // sent.
    for (const std::string& path : files)
    {
      std::ifstream in(path, std::ios::binary);
      if (!in)
      {
        fprintf(stderr, "netlink-peer: cannot read %s\n", path.c_str());
        return 1;
      }
      contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CLinkSender sender(host, uint16_t(port));
    auto start = std::chrono::steady_clock::now();
    // Retries every 50 ms until the seconds run out.
    while (!sender.Connect())
    {
      if (SecondsSince(start) >= double(seconds))
      {
        fprintf(stderr, "netlink-peer: could not connect to %s port %ld\n", host.c_str(), port);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    long sent = 0;
    for (const auto& message : contents)
    {
      if (!sender.Send(message.data(), uint32_t(message.size())))
      {
        // The failing message is numbered from 1, in the order the files were given.
        fprintf(stderr, "netlink-peer: sending message %ld failed\n", sent + 1);
        return 1;
      }
      sent++;
    }
    printf("sent %ld\n", sent);
    fflush(stdout);
    return 0;
  }
}

int main(int argc, char** argv)
{
  // Installed before any link object exists, so the receiver's and sender's log lines have
  // somewhere to go.
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  if (argc < 2)
    return Usage();
  std::string command = argv[1];
  if (command == "listen")
    return Listen(argc, argv);
  if (command == "send")
    return Send(argc, argv);
  return Usage();
}
