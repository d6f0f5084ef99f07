/// \file A transfer request for the player data storage task tests, and the platform and user they run with.
#pragma once

#include "Core/Platform/FileService.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTasks.h"
#include "Support/StorageFiles.h"
#include "Support/TempDir.h"
#include "Support/TestPlatform.h"

#include <functional>
#include <thread>

namespace TavTest
{
// Collects read chunks (answering from ReadAnswers, then 1) and supplies WriteData in chunks (1, and 2 with the
// last), unless OnWrite answers instead.
class FTestTransferRequest : public Vell::Tarnwick::FPlayerDataStorageTransferRequestInterface
{
public:
    Vell::Tarnwick::FPlayerDataStorageFileIdentity Identity;
    int32 State = TAV_PlayerDataStorage_RequestInProgress;
    TOptionalValue<Vell::Tarnwick::FPlayerDataStorageFileSizes> Sizes;
    uint32 ChunkLength = 1024;
    std::vector<FBytes> Chunks;
    std::vector<int32> ReadAnswers;
    FBytes WriteData;
    size_t WriteAt = 0;
    std::function<int32(uint8*, uint32, uint32&, TOptionalValue<TAV_EResult>&)> OnWrite;
    int32 Completed = -1;
    int32 Status = -1;

    const Vell::Tarnwick::FPlayerDataStorageFileIdentity& GetFileIdentity() const override { return Identity; }
    int32 GetRequestState() const override { return State; }
    void SetRequestState(int32 NewState) override { State = NewState; }
    TOptionalValue<Vell::Tarnwick::FPlayerDataStorageFileSizes> GetMetadataSizes() const override { return Sizes; }
    void SetMetadataSizes(const Vell::Tarnwick::FPlayerDataStorageFileSizes& NewSizes) override { Sizes = NewSizes; }
    uint32 GetChunkLengthBytes() const override { return ChunkLength; }
    void ReportProgress(uint32) override {}
    int32 DeliverChunk(const uint8* Data, uint32 Length, uint32 Offset, uint32 TotalSize) override
    {
        size_t Before = 0;
        for (const FBytes& Chunk : Chunks)
            Before += Chunk.size();
        EXPECT_EQ(Offset, Before);
        EXPECT_LE(Offset + Length, TotalSize);
        Chunks.emplace_back(Data, Data + Length);
        return Chunks.size() <= ReadAnswers.size() ? ReadAnswers[Chunks.size() - 1] : 1;
    }
    int32 FillWriteBuffer(uint8* Buffer, uint32 Capacity, uint32& OutCount,
                          TOptionalValue<TAV_EResult>& OutResult) override
    {
        if (OnWrite)
            return OnWrite(Buffer, Capacity, OutCount, OutResult);
        OutCount = uint32(std::min<size_t>(Capacity, WriteData.size() - WriteAt));
        if (OutCount > 0)
            std::memcpy(Buffer, WriteData.data() + WriteAt, OutCount);
        WriteAt += OutCount;
        return WriteAt == WriteData.size() ? 2 : 1;
    }
    void CompleteTransfer(TAV_EResult Result, int32 InStatus) override
    {
        Completed = Result;
        Status = InStatus;
    }

    FBytes Joined() const
    {
        FBytes Out;
        for (const FBytes& Chunk : Chunks)
            Out.insert(Out.end(), Chunk.begin(), Chunk.end());
        return Out;
    }
};

// The key 00..1F as the platform option.
inline std::string KeyOptionHex()
{
    std::string Out;
    for (int Index = 0; Index < 32; ++Index)
    {
        const uint8_t Byte = uint8_t(Index);
        Out += Hex(&Byte, 1);
    }
    return Out;
}

// A platform with the key and Root as its cache directory, and one product user (registry made by the fixture).
class FStorageTaskTest : public FTempDirTest
{
protected:
    void SetUp() override
    {
        FTempDirTest::SetUp();
        MakePlatform(KeyOptionHex());
    }
    void TearDown() override
    {
        Made.reset();
        FTempDirTest::TearDown();
    }
    void MakePlatform(const std::string& KeyHex)
    {
        Made.reset();
        KeyText = KeyHex;
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.EncryptionKey = KeyText.c_str();
        Options.CacheDirectory = Root.c_str();
        Made = std::make_unique<FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
    }
    TSharedPointer<FTestTransferRequest> MakeRequest(const char16_t* Name, uint32 ChunkLength = 1024,
                                                     const char16_t* UserId = DefaultUser)
    {
        TSharedPointer<FTestTransferRequest> Request = MakeShared<FTestTransferRequest>();
        Request->Identity =
            Vell::Tarnwick::FPlayerDataStorageFileIdentity(Made->Platform, FProductUserId::FromString(UserId), Name);
        Request->ChunkLength = ChunkLength;
        return Request;
    }
    // Starts the task and ticks the platform until it completed (five seconds at most); the ticks it took.
    int Run(const TSharedPointer<FSdkTask>& Task)
    {
        Made->Platform->GetTaskManager()->AddTask(Task);
        int Ticks = 0;
        bool bFired = false;
        for (; Ticks < 5000; ++Ticks)
        {
            Made->Platform->Tick();
            if (Task->IsComplete())
            {
                // Complete now; its completion fires within the next tick.
                Made->Platform->Tick();
                bFired = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(bFired) << "the task never completed";
        return Ticks + 1;
    }
    std::string CachePath(const std::string& Name) const
    {
        return Root + "/datastorage/sandbox-1/" + UserText + "/" + Name;
    }
    std::string ScratchPath(const std::string& Name) const
    {
        return Root + "/datastorage/scratch/sandbox-1/" + UserText + "/" + Name;
    }
    static bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

    static constexpr const char16_t* DefaultUser = u"0002a7c4d1f94b6e9a3c5e7f8b1d2c3e4f5a";
    const std::string UserText = "0002a7c4d1f94b6e9a3c5e7f8b1d2c3e4f5a";
    std::string KeyText;
    std::unique_ptr<FTestPlatform> Made;
};
} // namespace TavTest
