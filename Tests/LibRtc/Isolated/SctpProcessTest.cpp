/// \file usrsctp in a game's process: no raw socket even as root, one timer thread of ours while associations
/// live, and nothing of the layer left once the last factory is gone.
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace RtcTest;

namespace
{
std::set<std::string> SocketInodes()
{
    std::set<std::string> Inodes;
    DIR* Folder = opendir("/proc/self/fd");
    if (Folder == nullptr)
        return Inodes;
    while (dirent* Entry = readdir(Folder))
    {
        char Target[256] = {};
        const std::string Path = std::string("/proc/self/fd/") + Entry->d_name;
        const ssize_t Length = readlink(Path.c_str(), Target, sizeof(Target) - 1);
        const std::string Text(Target, Length > 0 ? size_t(Length) : 0);
        if (Text.rfind("socket:[", 0) == 0)
            Inodes.insert(Text.substr(8, Text.size() - 9));
    }
    closedir(Folder);
    return Inodes;
}

// Inodes of the raw sockets open on the machine (IPv4 and IPv6).
std::set<std::string> RawSocketInodes()
{
    std::set<std::string> Inodes;
    for (const char* Table : {"/proc/net/raw", "/proc/net/raw6"})
    {
        std::ifstream File(Table);
        std::string Line;
        std::getline(File, Line);
        while (std::getline(File, Line))
        {
            std::istringstream Fields(Line);
            std::string Field;
            for (int Index = 0; Index < 10 && Fields >> Field; ++Index)
            {
            }
            if (!Field.empty())
                Inodes.insert(Field);
        }
    }
    return Inodes;
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> Names;
    DIR* Folder = opendir("/proc/self/task");
    while (dirent* Entry = Folder != nullptr ? readdir(Folder) : nullptr)
    {
        if (Entry->d_name[0] == '.')
            continue;
        std::ifstream Comm(std::string("/proc/self/task/") + Entry->d_name + "/comm");
        std::string Name;
        std::getline(Comm, Name);
        Names.push_back(Name);
    }
    if (Folder != nullptr)
        closedir(Folder);
    return Names;
}

size_t CountThreads(const std::string& Prefix)
{
    size_t Count = 0;
    for (const std::string& Name : ThreadNames())
        Count += Name.rfind(Prefix, 0) == 0 ? 1 : 0;
    return Count;
}

// The timer thread names itself once it runs, which on a loaded machine can be after the association opened.
size_t CountThreadsOnceNamed(const std::string& Prefix, size_t Expected)
{
    size_t Count = CountThreads(Prefix);
    for (int Attempt = 0; Attempt < 500 && Count != Expected; ++Attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Count = CountThreads(Prefix);
    }
    return Count;
}
} // namespace

TEST(SctpProcess, AssociationsOpenNoRawSocketAndLeaveNothingBehind)
{
    EXPECT_FALSE(IsSctpRunning());
    {
        FPeerConnectionFactory Left(LoopbackOptions());
        FPeerConnectionFactory Right(LoopbackOptions());
        ASSERT_TRUE(Left.Start());
        ASSERT_TRUE(Right.Start());
        FOurPeer A(Left), B(Right);
        ASSERT_TRUE(A.Create());
        ASSERT_TRUE(B.Create());
        auto Probe = A.AddChannel("RO", Negotiated(1));
        B.AddChannel("RO", Negotiated(1));
        ASSERT_TRUE(ConnectOurs(A, B));
        ASSERT_TRUE(Probe->WaitForState(EDataState::Open, 15000));
        EXPECT_TRUE(IsSctpRunning());
        EXPECT_EQ(GetSctpAssociationCount(), 2);
        EXPECT_EQ(CountThreadsOnceNamed("TAVRtcSctpTimer", 1), 1u);
        const std::set<std::string> Raw = RawSocketInodes();
        for (const std::string& Inode : SocketInodes())
            EXPECT_EQ(Raw.count(Inode), 0u) << "raw socket " << Inode;
        // Closing one side sends close_notify, which ends the other's association too: usrsctp is finished with
        // the last of them, while both factories still run.
        A.Close();
        const auto Deadline = FClock::now() + std::chrono::seconds(10);
        while (IsSctpRunning() && FClock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(GetSctpAssociationCount(), 0);
        EXPECT_FALSE(IsSctpRunning());
        EXPECT_EQ(CountThreads("TAVRtcSctpTimer"), 0u);
    }
    EXPECT_EQ(GetSctpAssociationCount(), 0);
    EXPECT_FALSE(IsSctpRunning());
    EXPECT_EQ(CountThreads("TAVRtc"), 0u);
}
