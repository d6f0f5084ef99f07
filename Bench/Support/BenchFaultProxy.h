/// \file The tests' fault proxy (Tests/Servers/fault_proxy.py, from the repository at TAV_SOURCE_DIR) for benchmarks:
/// started in front of a local port, and one control line at a time. Header-only.
#pragma once

#include "Tests/Support/ServerProcesses.h"

#include <cstdio>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TavBench
{
// Starts the proxy relaying to 127.0.0.1:TargetPort, its port files in Dir; its relay and control ports, or false
// (said on the error output) when it did not come up.
inline bool StartFaultProxy(TavTest::FServerProcess& Proxy, int TargetPort, const std::string& Dir, int& Port,
                            int& ControlPort)
{
    if (!Proxy.Start({"/usr/bin/python3", std::string(TAV_SOURCE_DIR) + "/Tests/Servers/fault_proxy.py", "--target",
                      "127.0.0.1:" + std::to_string(TargetPort), "--port-file", Dir + "/proxy.port", "--control-file",
                      Dir + "/proxy.control"}))
    {
        std::fprintf(stderr, "the fault proxy did not start\n");
        return false;
    }
    Port = TavTest::ReadPortFile(Dir + "/proxy.port");
    ControlPort = TavTest::ReadPortFile(Dir + "/proxy.control");
    if (Port <= 0 || ControlPort <= 0)
    {
        std::fprintf(stderr, "the fault proxy wrote no ports\n");
        return false;
    }
    return true;
}

// One line to the proxy's control port; its answer.
inline std::string FaultProxyControl(int ControlPort, const std::string& Line)
{
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    std::string Answer;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(ControlPort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Socket >= 0 && connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0)
    {
        const std::string Sent = Line + "\n";
        if (send(Socket, Sent.data(), Sent.size(), MSG_NOSIGNAL) == ssize_t(Sent.size()))
        {
            char Buffer[4096];
            for (ssize_t Count; (Count = recv(Socket, Buffer, sizeof(Buffer), 0)) > 0;)
                Answer.append(Buffer, size_t(Count));
        }
    }
    if (Socket >= 0)
        close(Socket);
    return Answer;
}
} // namespace TavBench
