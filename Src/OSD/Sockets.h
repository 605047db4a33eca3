#pragma once
// TCP sockets for the cabinet link over POSIX. A socket is a plain descriptor and "no
// socket" is -1. Every call retries when a signal interrupts it, and no send can raise
// SIGPIPE. Sockets that these functions create are non-blocking: waiting is done with
// SocketWait and a time limit, so that a silent peer can never hold a thread for ever.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The socket subsystem's start-up count. Nothing needs starting on this platform, but
// the count is kept so that users pair their calls the same way everywhere.
bool NetStartup();
void NetCleanup();
int NetStartupCount();

void SocketClose(SocketHandle socket);
int SocketLastError();
// Bytes received or sent, 0 when the peer closed (receive only), -1 on error; "would
// block" is an error that SocketWouldBlock recognises.
long SocketRecv(SocketHandle socket, void* buffer, size_t size);
long SocketSend(SocketHandle socket, const void* buffer, size_t size);
bool SocketSetNoDelay(SocketHandle socket);
bool SocketSetNonBlocking(SocketHandle socket, bool on);
bool SocketWouldBlock();

enum class SocketWaitFor { Read, Write };
// 1 when ready (for reading this includes a closed or failed connection), 0 on time-out,
// -1 on error. A negative time waits without limit.
int SocketWait(SocketHandle socket, SocketWaitFor what, int milliseconds);

// Sends all bytes; gives up when the socket makes no progress for stallMs.
bool SocketSendAll(SocketHandle socket, const void* data, size_t size, int stallMs);
// Receives exactly size bytes before the deadline (a steady-clock time in milliseconds,
// see SocketNowMs); false on a closed connection, an error or the deadline.
bool SocketRecvAll(SocketHandle socket, void* data, size_t size, int64_t deadlineMs);
int64_t SocketNowMs();

// A listening TCP socket on the address ("" for every interface, IPv6 and IPv4 where
// the system allows) and port (0 picks a free one), non-blocking. kInvalidSocket on
// failure, with the error in SocketLastError.
SocketHandle SocketListen(const std::string& address, uint16_t port);
// The local port a socket is bound to, 0 when unknown.
uint16_t SocketLocalPort(SocketHandle socket);
// A new connection from the listening socket, or kInvalidSocket ("would block" when
// none waits). The connection is non-blocking with TCP_NODELAY on.
SocketHandle SocketAccept(SocketHandle listening);
// Connects to host (name or numeric address, IPv4 or IPv6) and port, trying each
// resolved address for at most timeoutMs. The connection is non-blocking with
// TCP_NODELAY on. kInvalidSocket when the name does not resolve or nothing answers.
// A stop flag, when given, is looked at every few milliseconds: once it is set the attempt
// ends at once. A host name is looked up on a thread that nobody waits for: a lookup that
// hangs fails the attempt after timeoutMs (or at the stop) and goes on behind it, and the
// next attempt for the same host and port takes its answer when it comes.
SocketHandle SocketConnect(const std::string& host, uint16_t port, int timeoutMs,
                           const std::atomic<bool>* stop = nullptr);
// Whether the peer has closed the connection or it has failed, looked at without waiting.
// For a socket whose peer never sends: then anything to read means the connection is gone.
bool SocketPeerGone(SocketHandle socket);

// Whether the text names this machine's loopback: "localhost", an IPv4 address in
// 127.0.0.0/8 or the IPv6 address ::1.
bool IsLoopbackAddress(const std::string& address);
