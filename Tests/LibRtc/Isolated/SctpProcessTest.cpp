/// \file usrsctp in a game's process: no raw socket even as root, one timer thread of ours while associations
/// live, and nothing of the layer left once the last factory is gone. Closing the last association never holds a
/// network thread while usrsctp finishes.
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include <usrsctp.h>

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

// Polls until Done, with a deadline generous enough for a loaded machine; whether it is done.
bool WaitUntil(const std::function<bool()>& Done)
{
    const auto Deadline = FClock::now() + std::chrono::seconds(30);
    while (!Done() && FClock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Done();
}

// The timer thread names itself once it runs, which on a loaded machine can be after the association opened.
size_t CountThreadsOnceNamed(const std::string& Prefix, size_t Expected)
{
    WaitUntil([&] { return CountThreads(Prefix) == Expected; });
    return CountThreads(Prefix);
}

// Opens a pair of associations across the two factories and waits for its data channel.
bool OpenPair(FOurPeer& A, FOurPeer& B)
{
    if (!A.Create() || !B.Create())
        return false;
    auto Probe = A.AddChannel("RO", Negotiated(1));
    B.AddChannel("RO", Negotiated(1));
    return ConnectOurs(A, B) && Probe->WaitForState(EDataState::Open, 15000);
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
        ASSERT_TRUE(OpenPair(A, B));
        EXPECT_TRUE(IsSctpRunning());
        EXPECT_EQ(GetSctpAssociationCount(), 2);
        EXPECT_EQ(CountThreadsOnceNamed("TAVRtcSctpTimer", 1), 1u);
        const std::set<std::string> Raw = RawSocketInodes();
        for (const std::string& Inode : SocketInodes())
            EXPECT_EQ(Raw.count(Inode), 0u) << "raw socket " << Inode;
        // Closing one side sends close_notify, which ends the other's association too: usrsctp is finished with
        // the last of them, while both factories still run.
        A.Close();
        EXPECT_TRUE(WaitUntil([] { return !IsSctpRunning(); }));
        EXPECT_EQ(GetSctpAssociationCount(), 0);
        // The timer thread says it stopped just before it ends.
        EXPECT_EQ(CountThreadsOnceNamed("TAVRtcSctpTimer", 0), 0u);
    }
    EXPECT_EQ(GetSctpAssociationCount(), 0);
    EXPECT_FALSE(IsSctpRunning());
    EXPECT_EQ(CountThreads("TAVRtc"), 0u);
}

TEST(SctpProcess, TheLastCloseLeavesTheFinishToTheTimerThread)
{
    ASSERT_FALSE(IsSctpRunning());
    FPeerConnectionFactory Left(LoopbackOptions());
    FPeerConnectionFactory Right(LoopbackOptions());
    ASSERT_TRUE(Left.Start());
    ASSERT_TRUE(Right.Start());
    struct socket* Held = nullptr;
    {
        FOurPeer A(Left), B(Right);
        ASSERT_TRUE(OpenPair(A, B));
        // A socket of the test's own keeps usrsctp_finish failing, as a closed association's socket does until a
        // timer pass frees it, so that the finish stays owed for as long as the test needs.
        Held = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(Held, nullptr);
        A.Close();
        ASSERT_TRUE(WaitUntil([] { return GetSctpAssociationCount() == 0; }));
    }
    // Both network threads, the one that closed the last association among them, run their next task while the
    // finish is still owed: none of them waits for it.
    for (FPeerConnectionFactory* Factory : {&Left, &Right})
    {
        bool bStillUp = false;
        ASSERT_TRUE(Factory->GetNetworkThread().BlockingCall([&bStillUp] { bStillUp = IsSctpRunning(); }));
        EXPECT_TRUE(bStillUp);
    }
    {
        // An association opened meanwhile calls the finish off and works on the same usrsctp.
        FOurPeer C(Left), D(Right);
        ASSERT_TRUE(OpenPair(C, D));
        EXPECT_EQ(GetSctpAssociationCount(), 2);
        EXPECT_EQ(CountThreadsOnceNamed("TAVRtcSctpTimer", 1), 1u);
        C.Close();
        ASSERT_TRUE(WaitUntil([] { return GetSctpAssociationCount() == 0; }));
    }
    // Once nothing holds it, the timer thread finishes usrsctp and ends, with both factories still running.
    usrsctp_close(Held);
    EXPECT_TRUE(WaitUntil([] { return !IsSctpRunning(); }));
    EXPECT_EQ(CountThreadsOnceNamed("TAVRtcSctpTimer", 0), 0u);
}
