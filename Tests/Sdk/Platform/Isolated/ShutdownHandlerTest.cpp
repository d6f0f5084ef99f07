/// \file The process-detach handler: its two debugger lines, a single shutdown when the library is unloaded while
/// initialised, and a process that exits without TAV_Shutdown with OpenSSL still up for the shutdown's threads.
#include "Sdk/Platform/LibraryLifecycle.h"

#include "Sdk/Platform/SdkGlobalState.h"
#include "Support/ChildProcess.h"
#include "Support/InitializeOptions.h"

#include "tav_init.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::u16string> GLines;
int GPipe = -1;

void RecordLine(const char16_t* Text)
{
    GLines.emplace_back(Text);
}

// For a child that exits: each line goes straight to the parent, narrowed (the lines are ASCII).
void WriteLineToPipe(const char16_t* Text)
{
    std::string Narrow;
    for (; *Text != 0; ++Text)
        Narrow.push_back(char(*Text));
    if (write(GPipe, Narrow.data(), Narrow.size()) < 0)
        std::abort();
}

// The exit-time line, and whether OpenSSL is still up: the library's service threads use it until the shutdown
// behind this line has stopped them.
void WriteLineAndSslStateToPipe(const char16_t* Text)
{
    WriteLineToPipe(Text);
    WriteLineToPipe(OPENSSL_init_crypto(0, nullptr) == 1 ? u"OpenSSL up.\n" : u"OpenSSL cleaned up.\n");
}
} // namespace

TEST(ShutdownHandler, AttachWritesItsLineOnly)
{
    FShutdownHandler::SetDebuggerOutputSinkForTesting(&RecordLine);
    FShutdownHandler::OnProcessAttach();
    FShutdownHandler::SetDebuggerOutputSinkForTesting(nullptr);
    EXPECT_EQ(GLines, std::vector<std::u16string>{u"Shutdown handler: initialize.\n"});
    EXPECT_EQ(FSdkGlobalState::Get().InitState, 0);
    GLines.clear();
}

TEST(ShutdownHandler, DetachShutsAnInitialisedLibraryDownOnce)
{
    const int Code = TavTest::RunInChildProcess(
        []
        {
            FShutdownHandler::SetDebuggerOutputSinkForTesting(&RecordLine);
            const TAV_InitializeOptions Start = TavTest::MakeInitializeOptions("Detach");
            if (TAV_Initialize(&Start) != TAV_Success)
                return 1;
            FShutdownHandler::OnProcessDetach();
            if (FSdkGlobalState::Get().InitState != 2 || TAV_Shutdown() != TAV_UnexpectedError)
                return 2;
            // Unloaded after the library was shut down: only the line.
            FShutdownHandler::OnProcessDetach();
            return GLines ==
                           std::vector<std::u16string>{u"Shutdown handler: cleanup.\n", u"Shutdown handler: cleanup.\n"}
                       ? 0
                       : 3;
        });
    EXPECT_EQ(Code, 0);
}

TEST(ShutdownHandler, ExitWithoutShutdownRunsItAfterStaticDestructors)
{
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
    {
        close(Pipe[0]);
        GPipe = Pipe[1];
        FShutdownHandler::SetDebuggerOutputSinkForTesting(&WriteLineAndSslStateToPipe);
        const TAV_InitializeOptions Start = TavTest::MakeInitializeOptions("Detach");
        if (TAV_Initialize(&Start) != TAV_Success)
            _exit(1);
        // A real exit: static destructors, then the library's ELF destructor with the shutdown.
        std::exit(0);
    }
    close(Pipe[1]);
    std::string Received;
    char Buffer[256];
    ssize_t Read = 0;
    while ((Read = read(Pipe[0], Buffer, sizeof(Buffer))) > 0)
        Received.append(Buffer, size_t(Read));
    close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    EXPECT_EQ(Received, "Shutdown handler: cleanup.\nOpenSSL up.\n");
}
