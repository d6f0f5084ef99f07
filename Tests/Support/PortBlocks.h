/// \file Blocks of loopback ports for a server or a test that needs ports of its own choosing (a relay's range, a
/// port range set on a player): outside the kernel's ephemeral range, whose ports any socket of any program may be
/// handed unasked, and each held through a lock file under /tmp while it is in use, so that the test processes of
/// every checkout on the machine draw different blocks. Header-only (the benchmarks may use it too).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace TavTest
{
// The kernel's ephemeral port range (ip_local_port_range).
inline std::pair<int, int> EphemeralPortRange()
{
    int Low = 32768, High = 60999;
    if (FILE* File = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        if (fscanf(File, "%d %d", &Low, &High) != 2)
            Low = 32768, High = 60999;
        fclose(File);
    }
    return {Low, High};
}

// Whether this UDP port (and the TCP one of the same number) is free on 127.0.0.1 now.
inline bool IsLoopbackPortFree(uint16_t Port)
{
    for (int Type : {SOCK_DGRAM, SOCK_STREAM})
    {
        const int Socket = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bFree = bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
        close(Socket);
        if (!bFree)
            return false;
    }
    return true;
}

// Up to Size consecutive ports from First, all free when taken. The block is this process's until Release, the
// object's end or the process's (the kernel drops the lock then, however it ends). One thread at a time.
class FPortBlock
{
public:
    static constexpr int Size = 64;

    FPortBlock() = default;
    ~FPortBlock() { Release(); }
    FPortBlock(const FPortBlock&) = delete;
    FPortBlock& operator=(const FPortBlock&) = delete;

    // Takes a block whose first Count ports are free now: above the ephemeral range first, below it (where the STOMP
    // broker's script draws too) only when none above is left; false when every block is held or taken.
    bool Take(int Count)
    {
        Release();
        if (Count < 1 || Count > Size)
            return false;
        const auto [Low, High] = EphemeralPortRange();
        std::vector<int> Above, Below;
        for (int Start = 10240; Start + Size - 1 <= 65535; Start += Size)
        {
            if (Start > High)
                Above.push_back(Start);
            else if (Start + Size - 1 < Low)
                Below.push_back(Start);
        }
        std::mt19937 Random(std::random_device{}());
        std::shuffle(Above.begin(), Above.end(), Random);
        std::shuffle(Below.begin(), Below.end(), Random);
        Above.insert(Above.end(), Below.begin(), Below.end());
        mkdir(LockFolder, 0777);
        for (int Start : Above)
        {
            const std::string Path = std::string(LockFolder) + "/" + std::to_string(Start);
            LockFile = open(Path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (LockFile < 0)
                continue;
            bool bFree = flock(LockFile, LOCK_EX | LOCK_NB) == 0;
            for (int Port = Start; bFree && Port < Start + Count; ++Port)
                bFree = IsLoopbackPortFree(uint16_t(Port));
            if (bFree)
            {
                First = uint16_t(Start);
                return true;
            }
            Release();
        }
        return false;
    }

    void Release()
    {
        if (LockFile >= 0)
            close(LockFile);
        LockFile = -1;
        First = 0;
    }

    uint16_t First = 0;

private:
    static constexpr const char* LockFolder = "/tmp/tav-port-blocks";
    int LockFile = -1;
};
} // namespace TavTest
