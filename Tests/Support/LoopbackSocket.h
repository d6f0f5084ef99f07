/// \file A socket of this process bound to a free loopback port: a port taken, or a server that never answers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace TavTest
{
// Binds a socket of Type (SOCK_STREAM: also listening, so connections are accepted by the kernel and never
// answered; SOCK_DGRAM: the port is taken) to 127.0.0.1 on a free port. Closes on destruction; Port is 0 on failure.
class FLoopbackSocket
{
public:
    explicit FLoopbackSocket(int Type)
    {
        Socket = socket(AF_INET, Type, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        if (Socket < 0 || bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
            (Type == SOCK_STREAM && listen(Socket, 4) != 0) ||
            getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
            return;
        Port = ntohs(Address.sin_port);
    }
    ~FLoopbackSocket()
    {
        if (Socket >= 0)
            close(Socket);
    }
    FLoopbackSocket(const FLoopbackSocket&) = delete;
    FLoopbackSocket& operator=(const FLoopbackSocket&) = delete;

    uint16_t Port = 0;

private:
    int Socket = -1;
};
} // namespace TavTest
