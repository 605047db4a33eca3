/*
 * Wraps POSIX sockets behind a small handle-based API. It covers byte transfers that retry on
 * EINTR, helpers that complete a whole transfer with waits, listening on every interface,
 * accepting, and connecting with a timeout and an optional stop flag. Failures are stored in a
 * thread-local copy of errno that SocketLastError and SocketWouldBlock read, so a caller must ask
 * before the next failing call on the same thread. Connected and accepted sockets are made
 * non-blocking with Nagle off. Host names are resolved on detached threads shared per host and
 * port, so a caller can give up on a slow lookup without a retry starting another.
 */
#include "OSD/Sockets.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
  // No system setup is done; the count only tracks paired NetStartup and NetCleanup calls.
  std::mutex s_startupMutex;
  int s_startupCount = 0;

  // The errno of the last failing call of this layer on this thread, so that a close
  // afterwards cannot overwrite it.
  thread_local int t_lastError = 0;

  int Fail()
  {
    t_lastError = errno;
    return -1;
  }

  void Configure(SocketHandle socket)
  {
    SocketSetNonBlocking(socket, true);
    SocketSetNoDelay(socket);
  }
}

bool NetStartup()
{
  std::lock_guard<std::mutex> lock(s_startupMutex);
  // Startup cannot fail; a count at 0 or below restarts at 1.
  if (s_startupCount <= 0)
    s_startupCount = 1;
  else
    s_startupCount++;
  return true;
}

void NetCleanup()
{
  std::lock_guard<std::mutex> lock(s_startupMutex);
  // NetCleanup never takes the count below 0, so an extra cleanup is harmless.
  if (s_startupCount > 0)
    s_startupCount--;
}

int NetStartupCount()
{
  std::lock_guard<std::mutex> lock(s_startupMutex);
  return s_startupCount;
}

void SocketClose(SocketHandle socket)
{
  if (socket != kInvalidSocket)
    close(socket);
}

int SocketLastError() { return t_lastError; }

bool SocketWouldBlock()
{
  return t_lastError == EAGAIN || t_lastError == EWOULDBLOCK || t_lastError == EINPROGRESS;
}

long SocketRecv(SocketHandle socket, void* buffer, size_t size)
{
  for (;;)
  {
    // Returns 0 when the peer has closed; the callers below treat that as the end of the stream.
    ssize_t got = recv(socket, buffer, size, 0);
    if (got >= 0)
      return long(got);
    if (errno != EINTR)
      return Fail();
  }
}

long SocketSend(SocketHandle socket, const void* buffer, size_t size)
{
  for (;;)
  {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    ssize_t sent = send(socket, buffer, size, MSG_NOSIGNAL);
    if (sent >= 0)
      return long(sent);
    if (errno != EINTR)
      return Fail();
  }
}

bool SocketSetNoDelay(SocketHandle socket)
{
  int on = 1;
  return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

bool SocketSetNonBlocking(SocketHandle socket, bool on)
{
  int flags = fcntl(socket, F_GETFL, 0);
  // The comma expression records errno through Fail and then yields false.
  if (flags < 0)
    return Fail(), false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) == 0 || (Fail(), false);
}

int64_t SocketNowMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::steady_clock::now().time_since_epoch()).count();
}

int SocketWait(SocketHandle socket, SocketWaitFor what, int milliseconds)
{
  if (socket == kInvalidSocket)
    return -1;
  // A negative timeout waits without limit, and the deadline is then unused.
  const int64_t deadline = milliseconds < 0 ? 0 : SocketNowMs() + milliseconds;
  pollfd entry{ socket, short(what == SocketWaitFor::Read ? POLLIN : POLLOUT), 0 };
  for (;;)
  {
    int wait = -1;
    if (milliseconds >= 0)
    {
      int64_t left = deadline - SocketNowMs();
      // The remaining time is worked out afresh after each EINTR, so interruptions do not stretch
      // the total wait.
      wait = left > 0 ? int(left) : 0;
    }
    int ready = poll(&entry, 1, wait);
    // Any event counts as ready, errors and hang-ups included, so the next send or recv is what
    // reports them.
    if (ready > 0)
      return 1;
    if (ready == 0)
      return 0;
    if (errno != EINTR)
      return Fail();
  }
}

bool SocketSendAll(SocketHandle socket, const void* data, size_t size, int stallMs)
{
  auto bytes = static_cast<const uint8_t*>(data);
  while (size > 0)
  {
    long sent = SocketSend(socket, bytes, size);
    if (sent > 0)
    {
      bytes += sent;
      size -= size_t(sent);
      continue;
    }
    // A zero-byte send or any error other than would-block fails, even if part of the data already
    // went out. stallMs bounds each wait for write room, not the whole transfer.
    if (sent == 0 || !SocketWouldBlock())
      return false;
    if (SocketWait(socket, SocketWaitFor::Write, stallMs) != 1)
      return false;
  }
  return true;
}

bool SocketRecvAll(SocketHandle socket, void* data, size_t size, int64_t deadlineMs)
{
  auto bytes = static_cast<uint8_t*>(data);
  while (size > 0)
  {
    long got = SocketRecv(socket, bytes, size);
    if (got > 0)
    {
      bytes += got;
      size -= size_t(got);
      continue;
    }
    // recv returning 0 means the peer closed before size bytes arrived.
    if (got == 0 || !SocketWouldBlock())
      return false;
    // deadlineMs is an absolute SocketNowMs time shared by every wait, unlike SendAll's per-wait
    // limit.
    int64_t left = deadlineMs - SocketNowMs();
    if (left <= 0 || SocketWait(socket, SocketWaitFor::Read, int(left)) != 1)
      return false;
  }
  return true;
}

SocketHandle SocketListen(const std::string& address, uint16_t port)
{
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  // Every interface: the IPv6 wildcard takes IPv4 connections too where the system
  // allows; otherwise the IPv4 wildcard.
  const char* candidates[2] = { address.c_str(), nullptr };
  if (address.empty())
  {
    candidates[0] = "::";
    candidates[1] = "0.0.0.0";
  }
  std::string service = std::to_string(port);
  int lastError = EADDRNOTAVAIL;
  for (const char* host : candidates)
  {
    if (!host)
      break;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host, service.c_str(), &hints, &found);
    if (rc != 0)
    {
      // getaddrinfo errors are not errno values, so only EAI_SYSTEM keeps errno; others become
      // EADDRNOTAVAIL.
      lastError = rc == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
      continue;
    }
    for (addrinfo* ai = found; ai; ai = ai->ai_next)
    {
      SocketHandle s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
      if (s < 0)
      {
        lastError = errno;
        continue;
      }
      int on = 1;
      // Lets a restart bind the port while old connections linger; a failure here is ignored.
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      if (ai->ai_family == AF_INET6 && address.empty())
      {
        int off = 0;
        // Cleared only for the wildcard, so an explicit IPv6 address keeps the system's default.
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
      }
      if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && listen(s, SOMAXCONN) == 0 && SocketSetNonBlocking(s, true))
      {
        freeaddrinfo(found);
        return s;
      }
      lastError = errno;
      close(s);
    }
    freeaddrinfo(found);
  }
  // The error of the last failed step is kept, or EADDRNOTAVAIL when none was tried.
  t_lastError = lastError;
  return kInvalidSocket;
}

uint16_t SocketLocalPort(SocketHandle socket)
{
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return 0;
  // Returns 0 for an unknown family or a failed query; after listening on port 0, this gives the
  // port the system chose.
  if (local.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  return 0;
}

SocketHandle SocketAccept(SocketHandle listening)
{
  for (;;)
  {
    SocketHandle s = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0)
    {
      // Configure makes each accepted socket non-blocking with Nagle off, whatever the listener's
      // flags.
      Configure(s);
      return s;
    }
    if (errno != EINTR)
      return Fail();
  }
}

namespace
{
  // A slice of a connect attempt's waits: how soon a stop is seen.
  constexpr int kConnectSliceMs = 16;

  struct ResolvedAddress
  {
    int family = 0;
    int type = 0;
    int protocol = 0;
    sockaddr_storage address{};
    socklen_t size = 0;
  };

  std::vector<ResolvedAddress> CopyAddresses(const addrinfo* found)
  {
    std::vector<ResolvedAddress> out;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next)
    {
      // Entries too large for sockaddr_storage are skipped rather than cut short.
      if (ai->ai_addrlen > sizeof(sockaddr_storage))
        continue;
      ResolvedAddress a;
      a.family = ai->ai_family;
      a.type = ai->ai_socktype;
      a.protocol = ai->ai_protocol;
      memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
      a.size = socklen_t(ai->ai_addrlen);
      out.push_back(a);
    }
    return out;
  }

  // A name lookup under way on its own thread, which owns a share of it: whoever gave up on
  // it may be long gone when it ends.
  struct NameLookup
  {
    std::mutex mutex;
    std::condition_variable done;
    // Set by the lookup thread under the mutex, together with addresses; waiters read both only
    // after seeing it true.
    bool finished = false;
    std::vector<ResolvedAddress> addresses;
  };

  // The lookups under way, by host and port, so that retries of a hanging lookup wait for it
  // instead of starting one more thread each.
  std::mutex s_lookupsMutex;
  std::map<std::string, std::shared_ptr<NameLookup>>& Lookups()
  {
    static auto* lookups = new std::map<std::string, std::shared_ptr<NameLookup>>();  // outlives every thread
    return *lookups;
  }

  std::shared_ptr<NameLookup> StartLookup(const std::string& host, const std::string& service)
  {
    // A newline separates host and port in the key.
    const std::string key = host + "\n" + service;
    std::lock_guard<std::mutex> lock(s_lookupsMutex);
    // operator[] inserts an empty entry when the key is new; it is erased again below if the
    // thread cannot start.
    std::shared_ptr<NameLookup>& entry = Lookups()[key];
    if (entry)
      return entry;
    entry = std::make_shared<NameLookup>();
    std::shared_ptr<NameLookup> lookup = entry;
    try
    {
      // The thread holds its own shared_ptr, so the NameLookup outlives waiters that gave up. It
      // never touches the map, so a finished entry stays until the next Resolve for that key takes
      // its answer and removes it.
      std::thread([lookup, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        std::vector<ResolvedAddress> addresses;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0)
        {
          addresses = CopyAddresses(found);
          freeaddrinfo(found);
        }
        {
          std::lock_guard<std::mutex> done(lookup->mutex);
          lookup->addresses = std::move(addresses);
          lookup->finished = true;
        }
        lookup->done.notify_all();
      }).detach();
    }
    catch (const std::system_error&)
    {
      Lookups().erase(key);
      return nullptr;
    }
    return lookup;
  }

  // The addresses of host, waiting for a name's lookup at most timeoutMs and no longer than
  // the stop flag stays clear. Empty when it does not resolve, or not in time.
  std::vector<ResolvedAddress> Resolve(const std::string& host, const std::string& service, int timeoutMs,
                                       const std::atomic<bool>* stop)
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A numeric-only parse runs first and never blocks. Only EAI_NONAME, meaning the host is not a
    // numeric address, goes on to a threaded lookup; other errors give an empty result.
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc == 0)
    {
      std::vector<ResolvedAddress> addresses = CopyAddresses(found);
      freeaddrinfo(found);
      return addresses;
    }
    if (rc != EAI_NONAME)
      return {};
    std::shared_ptr<NameLookup> lookup = StartLookup(host, service);
    if (!lookup)
      return {};
    // A negative timeout becomes 0, so an unresolved name fails at once unless its lookup has
    // already finished.
    const int64_t deadline = SocketNowMs() + std::max(timeoutMs, 0);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished)
    {
      const int64_t left = deadline - SocketNowMs();
      if (left <= 0 || (stop && stop->load()))
        return {};
      // Waits in slices of at most kConnectSliceMs, so the stop flag is checked between them.
      lookup->done.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(left, kConnectSliceMs)));
    }
    std::vector<ResolvedAddress> addresses = lookup->addresses;
    lock.unlock();
    // Answered: the next attempt looks the name up afresh.
    std::lock_guard<std::mutex> forget(s_lookupsMutex);
    auto entry = Lookups().find(host + "\n" + service);
    // Removed only if the entry is still this lookup, because another caller may already have
    // removed it and started a new one.
    if (entry != Lookups().end() && entry->second == lookup)
      Lookups().erase(entry);
    return addresses;
  }
}

SocketHandle SocketConnect(const std::string& host, uint16_t port, int timeoutMs, const std::atomic<bool>* stop)
{
  // Addresses are tried in resolver order; the first that connects is kept and the loop stops.
  const std::vector<ResolvedAddress> addresses = Resolve(host, std::to_string(port), timeoutMs, stop);
  SocketHandle kept = kInvalidSocket;
  for (const ResolvedAddress& a : addresses)
  {
    if (kept != kInvalidSocket || (stop && stop->load()))
      break;
    SocketHandle s = socket(a.family, a.type | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
    if (s < 0)
    {
      Fail();
      continue;
    }
    int rc;
    do
      rc = connect(s, reinterpret_cast<const sockaddr*>(&a.address), a.size);
    while (rc != 0 && errno == EINTR);
    bool ok = rc == 0;
    if (!ok && errno == EINPROGRESS)
    {
      // In slices, so that a stop ends the attempt within one.
      const int64_t deadline = SocketNowMs() + std::max(timeoutMs, 0);
      int ready = 0;
      while (ready == 0 && !(stop && stop->load()))
      {
        const int64_t left = deadline - SocketNowMs();
        if (left <= 0)
          break;
        ready = SocketWait(s, SocketWaitFor::Write, int(std::min<int64_t>(left, kConnectSliceMs)));
      }
      if (ready == 1)
      {
        int error = 0;
        socklen_t size = sizeof(error);
        // Being writable only means the attempt ended; SO_ERROR holds whether it succeeded.
        ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        if (!ok)
          t_lastError = error;
      }
      else if (ready == 0)
        t_lastError = ETIMEDOUT;
    }
    else if (!ok)
      Fail();
    if (ok)
    {
      Configure(s);
      kept = s;
    }
    else
      close(s);
  }
  // kInvalidSocket when nothing connected; SocketLastError then holds the last attempt's error,
  // and is left untouched when no address resolved.
  return kept;
}

bool SocketPeerGone(SocketHandle socket)
{
  if (socket == kInvalidSocket)
    return true;
  // POLLRDHUP shows a peer's shutdown without reading. Any event counts as gone, including plain
  // unread data and a poll error.
  pollfd entry{ socket, short(POLLIN | POLLRDHUP), 0 };
  int ready;
  do
    ready = poll(&entry, 1, 0);
  while (ready < 0 && errno == EINTR);
  return ready != 0;
}

bool IsLoopbackAddress(const std::string& address)
{
  // Only the exact lowercase name is matched, without a lookup.
  if (address == "localhost")
    return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}
