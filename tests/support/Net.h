#pragma once

#include <cstdint>
#include <string>

// The few socket calls the test fixtures make, one implementation per system.
namespace testsupport::net {

using Handle = std::intptr_t;
inline constexpr Handle kInvalid = -1;

void Init();
// A socket listening on 127.0.0.1 at a free port (stored in `port`), or kInvalid.
Handle ListenLoopback(int& port, int backlog = 128);
// A socket listening on every IPv4 address at `port`, as another program holding it would.
Handle ListenAnyAddress(int port);
// A UDP socket bound to 127.0.0.1:port, or kInvalid when another socket holds that. TCP
// never meets it: fixtures in every process (Wine's included) mark a TCP port they chose
// with it, so that no other fixture chooses the same one.
Handle ReserveUdp(int port);
// True when a TCP socket could bind `port` on every IPv4 address at this moment.
bool TcpPortFree(int port);
Handle Accept(Handle listener);
Handle ConnectLoopback(int port);
// A connect to 127.0.0.1:port begun without waiting for it, on a non-blocking socket.
Handle ConnectLoopbackStarted(int port);
// 1 when a connect begun so has succeeded (the socket is writable), 0 not yet, -1 failed.
int Connected(Handle h);
void SetBlocking(Handle h);
// 1 readable (or closed), 0 nothing within `ms`, -1 error.
int PollIn(Handle h, int ms);
int Send(Handle h, const char* data, std::size_t len);
int Recv(Handle h, char* buf, std::size_t len);
void ShutdownWrite(Handle h);
// Closing will send a reset instead of an orderly end.
void SetResetOnClose(Handle h);
void Close(Handle h);

} // namespace testsupport::net
