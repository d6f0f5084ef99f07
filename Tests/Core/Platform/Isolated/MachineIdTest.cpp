/// \file The machine id: a failed store retries, a bad stored text is replaced, first callers agree on one id.
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// One stored value; writes can be made to fail.
class FOneValueBackend final : public IRegistryBackend
{
public:
    // Guards Bytes and bHasValue while several threads ask for the id at once. WriteError is
    // changed only while no other thread is running.
    std::mutex Lock;
    std::vector<uint8> Bytes;
    bool bHasValue = false;
    int32 WriteError = 0;
    // Counts successful writes only, since a failing write returns before the increment. It is
    // atomic because the test reads it without the lock.
    std::atomic<int> Writes{0};

    bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                   TArray<uint8>& OutBytes) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // Only this one value under the current user exists; a read of another root, key or name
        // reports it as missing.
        if (!bHasValue || Root != ERegistryRoot::CurrentUser ||
            !SubKey.EqualsIgnoreCase(u"Software\\Vell Games\\Ambral Engine\\Identifiers") ||
            !Name.EqualsIgnoreCase(u"MachineId"))
            return false;
        OutType = ERegistryType::String;
        OutBytes.Reset();
        OutBytes.Append(Bytes.data(), static_cast<int32>(Bytes.size()));
        return true;
    }
    int32 WriteValue(ERegistryRoot, const FWideString&, const FWideString&, uint32, const uint8* Data,
                     int32 Size) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // A failing write leaves the stored bytes as they were.
        if (WriteError)
            return WriteError;
        ++Writes;
        Bytes.assign(Data, Data + Size);
        bHasValue = true;
        return 0;
    }
    // Takes no lock, so call it only while no other thread uses the backend.
    void SetText(const char16_t* Text)
    {
        // The size is in bytes and includes the terminating zero: "not a guid" has 10 units, so
        // (10 + 1) * 2 = 22 bytes are stored.
        Bytes.assign(reinterpret_cast<const uint8*>(Text),
                     reinterpret_cast<const uint8*>(Text) + (std::char_traits<char16_t>::length(Text) + 1) * 2);
        bHasValue = true;
    }
};
} // namespace

TEST(MachineId, FailedStoreRetriesBadTextIsReplacedAndConcurrentFirstCallersAgree)
{
    FOneValueBackend Backend;
    FRegistryStore::SetBackendForTesting(&Backend);

    // Any non-zero value makes writes fail. The unset id returned now must not be cached, or the
    // callers below would get it too.
    Backend.WriteError = 13;
    EXPECT_FALSE(FPlatformIdentity::GetMachineId().IsSet()) << "nothing could be stored: the all-zero id";

    Backend.WriteError = 0;
    Backend.SetText(u"not a guid");
    // Each thread writes only its own element and the vector is not resized meanwhile, so the
    // results need no lock.
    std::vector<FGuidValue> Seen(8);
    std::vector<std::thread> Threads;
    for (size_t Index = 0; Index < Seen.size(); ++Index)
        Threads.emplace_back([&Seen, Index] { Seen[Index] = FPlatformIdentity::GetMachineId(); });
    for (std::thread& Thread : Threads)
        Thread.join();
    ASSERT_TRUE(Seen[0].IsSet());
    for (const FGuidValue& Id : Seen)
        EXPECT_EQ(Id, Seen[0]);
    // The unreadable text was overwritten once, and the other seven callers took the id already
    // made.
    EXPECT_EQ(Backend.Writes.load(), 1) << "one id made and stored";

    FWideString Stored;
    // The forward slash in the section reaches the backend as a backslash; otherwise its key
    // comparison would fail.
    ASSERT_TRUE(FWindowsPlatformMisc::GetStoredValue(
        FWideString(u"Vell Games"), FWideString(u"Ambral Engine/Identifiers"), FWideString(u"MachineId"), Stored));
    // The stored form is four groups of 8 upper-case hex digits, 32 in all, with no dashes or
    // braces.
    EXPECT_EQ(Stored, FWideString::Sprintf(u"%08X%08X%08X%08X", Seen[0].A, Seen[0].B, Seen[0].C, Seen[0].D));

    // This text has the stored form, so a fresh read could accept it; getting the old id back
    // shows that the registry is not asked again.
    Backend.SetText(u"00000000000000000000000000000001");
    EXPECT_EQ(FPlatformIdentity::GetMachineId(), Seen[0]) << "cached for the life of the process";
    // Backend is a local, so it must be detached before it goes out of scope.
    FRegistryStore::SetBackendForTesting(nullptr);
}
