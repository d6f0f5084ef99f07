/// \file Real servers on loopback for the transport tests: the server processes and test PKI of ServerProcesses.h,
/// the one-line control port some servers answer on and the fault proxy. Header-only.
#pragma once

#include "Tests/Support/ServerProcesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TavTest
{
// Sends one line to a server's control port on loopback and returns its one-line answer ("" when unreachable).
inline std::string SendControlLine(int Port, const std::string& Line)
{
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    if (Socket < 0)
        return std::string();
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string Answer;
    if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0)
    {
        const std::string Sent = Line + "\n";
        if (send(Socket, Sent.data(), Sent.size(), MSG_NOSIGNAL) == ssize_t(Sent.size()))
        {
            char Buffer[256];
            for (ssize_t Count; (Count = recv(Socket, Buffer, sizeof(Buffer), 0)) > 0;)
                Answer.append(Buffer, size_t(Count));
        }
    }
    close(Socket);
    while (!Answer.empty() && (Answer.back() == '\n' || Answer.back() == '\r'))
        Answer.pop_back();
    return Answer;
}

// The tests' fault proxy (Tests/Servers/fault_proxy.py) in front of 127.0.0.1:Target, with its files in Directory;
// stopped with the object.
class FFaultProxy
{
public:
    bool Start(int Target, const std::string& Directory)
    {
        if (!Process.Start({"/usr/bin/python3", SourceDir() + "/Tests/Servers/fault_proxy.py", "--target",
                            "127.0.0.1:" + std::to_string(Target), "--port-file", Directory + "/proxy.port",
                            "--control-file", Directory + "/proxy.control"}))
            return false;
        Port = ReadPortFile(Directory + "/proxy.port");
        ControlPort = ReadPortFile(Directory + "/proxy.control");
        return Port > 0 && ControlPort > 0;
    }
    void Stop() { Process.Stop(); }
    // "mode KEY=VALUE ..." for connections accepted from now on; true when the proxy took it.
    bool SetMode(const std::string& Mode) const { return SendControlLine(ControlPort, "mode " + Mode) == "ok"; }
    int Accepted() const { return std::atoi(SendControlLine(ControlPort, "count").c_str()); }
    // Connections whose action has fired (a stall is then in force).
    int Fired() const { return std::atoi(SendControlLine(ControlPort, "fired").c_str()); }

    int Port = 0;
    int ControlPort = 0;

private:
    FServerProcess Process;
};
} // namespace TavTest
