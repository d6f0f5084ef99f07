/// \file Player data storage writes through the exported functions after the local backend's keep-alive time-out
/// closed every idle connection, in a process of its own: its backend closes a connection idle for a second.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace
{
// Read when the backend starts, on the first test's set-up.
const bool GShortKeepAlive = setenv("TAV_TEST_BACKEND_KEEPALIVE", "1", 1) == 0;

// One write's bytes and outcome; the transfer's client data.
struct FWrite
{
    std::string Bytes;
    size_t Position = 0;
    TAV_EResult Result = TAV_OperationWillRetry;

    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        FWrite& Self = *static_cast<FWrite*>(Info->ClientData);
        const size_t Take = std::min<size_t>(Info->BufferLengthBytes, Self.Bytes.size() - Self.Position);
        std::memcpy(Buffer, Self.Bytes.data() + Self.Position, Take);
        Self.Position += Take;
        *Count = uint32_t(Take);
        return Self.Position == Self.Bytes.size() ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
    static void Done(const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info)
    {
        if (Info->ResultCode != TAV_OperationWillRetry)
            static_cast<FWrite*>(Info->ClientData)->Result = Info->ResultCode;
    }
};

class PlayerDataStorageIdleConnectionTest : public PlayerDataStorageTest
{
protected:
    // Starts a write of each file at once and ticks until all have their result.
    void WriteAll(std::vector<FWrite>& Writes, const char* Stem)
    {
        std::vector<TAV_HPlayerDataStorageFileTransferRequest> Requests;
        for (size_t Index = 0; Index < Writes.size(); ++Index)
        {
            const std::string Name = Stem + std::to_string(Index) + ".sav";
            const TAV_PlayerDataStorage_WriteFileOptions Options{1,    Users[0].Handle, Name.c_str(),
                                                                 4096, &FWrite::Fill,   nullptr};
            Requests.push_back(TAV_PlayerDataStorage_WriteFile(Handle(0), &Options, &Writes[Index], &FWrite::Done));
        }
        EXPECT_TRUE(TickUntil(
            [&]
            {
                for (const FWrite& Write : Writes)
                {
                    if (Write.Result == TAV_OperationWillRetry)
                        return false;
                }
                return true;
            },
            60.0));
        for (TAV_HPlayerDataStorageFileTransferRequest Request : Requests)
            TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    }
};

// Four writes at once leave libcurl as many kept-alive connections; the backend then closes each with its TLS
// close notice and a FIN while the game waits. The next request meets one of them: a copy's POST and a delete's
// DELETE, which are never sent twice, and a write's link request and upload all succeed, each done once.
TEST_F(PlayerDataStorageIdleConnectionTest, OperationsAfterTheBackendClosedTheIdleConnectionsSucceed)
{
    ASSERT_TRUE(GShortKeepAlive);
    std::vector<FWrite> First(4);
    for (size_t Index = 0; Index < First.size(); ++Index)
        First[Index].Bytes = std::string(5000 + Index, char('a' + Index));
    WriteAll(First, "first-");
    for (const FWrite& Write : First)
        ASSERT_EQ(Write.Result, TAV_Success);

    const std::pair<const char*, std::function<TAV_EResult()>> Cases[] = {
        {"copy", [this] { return Duplicate(0, "first-0.sav", "copy.sav"); }},
        {"delete", [this] { return Delete(0, "first-1.sav"); }},
        {"write",
         [this]
         {
             std::vector<FWrite> Later(1);
             Later[0].Bytes = std::string(7000, 'p');
             WriteAll(Later, "later-");
             return Later[0].Result;
         }},
    };
    for (const auto& [Name, Operation] : Cases)
    {
        TickUntil([] { return false; }, 2.5);
        EXPECT_EQ(Operation(), TAV_Success) << Name;
    }
    std::vector<std::string> Files = BackendFiles(0);
    std::sort(Files.begin(), Files.end());
    EXPECT_EQ(Files,
              (std::vector<std::string>{"copy.sav", "first-0.sav", "first-2.sav", "first-3.sav", "later-0.sav"}));
}
} // namespace
