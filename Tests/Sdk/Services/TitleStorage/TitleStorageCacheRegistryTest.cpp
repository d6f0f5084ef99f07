/// \file The title storage cache registry against real files: its byte form read and written, the versions it
/// refuses, corrupt files, the lock that keeps a second owner out, and the clean-up job's decisions by last use.
#include "Sdk/Services/TitleStorage/TitleStorageCacheRegistry.h"

#include "Core/Time/CalendarTime.h"
#include "Support/CountingAllocator.h"
#include "Support/HexText.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Hex;

// A day in the unit of FCalendarTime's TickCount: 24 times the 36'000'000'000 that
// CleanUpDecidesByLastUse takes for an hour, so offsets in days and hours can be added straight to
// a TickCount.
constexpr int64 Day = 864'000'000'000ll;

// The length comes from Num(), not from a terminator, so the zero bytes that fill much of a
// registry file are kept.
std::string Bytes(const TArray<uint8>& Data)
{
    return std::string(reinterpret_cast<const char*>(Data.GetData()), size_t(Data.Num()));
}

// Builds expected file bytes low byte first, without relying on the host's byte order. The cast to
// uint32 comes before the shift, so a negative value gives its two's complement pattern: -8
// becomes f8 ff ff ff.
std::string Le32(int32 Value)
{
    std::string Out;
    for (int Index = 0; Index < 4; ++Index)
        Out += char(uint8(uint32(Value) >> (8 * Index)));
    return Out;
}

// The eight-byte form, for the times in the file; Le64(5) is 05 and seven zero bytes.
std::string Le64(int64 Value)
{
    std::string Out;
    for (int Index = 0; Index < 8; ++Index)
        Out += char(uint8(uint64(Value) >> (8 * Index)));
    return Out;
}

// Polls every 2 ms, because saves and clean-up jobs finish at a time of their own. Done is asked
// once more after the loop, so a condition met during the last sleep still counts; it can
// therefore run again after it has been true and must bear repeating.
bool WaitFor(const std::function<bool()>& Done, double Seconds = 10.0)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Done();
}

TEST(CacheRegistryBytes, WrittenInTheArchiveForm)
{
    TArray<uint8> Out;
    // An empty registry is the header alone: 2 bytes of version, 8 of last clean-up time and 4 of
    // entry count, 14 in all. Later tests use that 14 as the offset of the first entry and as the
    // size of an empty file.
    WriteCacheRegistry(0, FTitleStorageRegistryEntries(), Out);
    EXPECT_EQ(Hex(Out.GetData(), Out.Num()), "0100000000000000000000000000");

    FTitleStorageRegistryEntries One;
    One.Add(FWideString(u"a.txt"), 0x0102030405060708ll);
    // Out still holds the first result; comparing the whole array shows that the writer replaces
    // its content instead of appending. The name count of 6 includes the terminator of "a.txt", so
    // this entry takes 4 + 6 + 8 = 18 bytes and the file 32.
    WriteCacheRegistry(5, One, Out);
    EXPECT_EQ(Hex(Out.GetData(), Out.Num()), "0100"
                                             "0500000000000000"
                                             "01000000"
                                             "06000000612e74787400"
                                             "0807060504030201");

    // A name beyond 7 bits goes as UTF-16 with a negative count.
    FTitleStorageRegistryEntries Wide;
    Wide.Add(FWideString(u"\u00e9"), 1);
    WriteCacheRegistry(0, Wide, Out);
    // Skips the 14-byte header. The count is -2 (fe ff ff ff): one unit for the letter and one for
    // the terminator, two bytes each.
    EXPECT_EQ(Hex(Out.GetData() + 14, Out.Num() - 14), "feffffff"
                                                       "e9000000"
                                                       "0100000000000000");
}

TEST(CacheRegistryBytes, ReadBackAndRefused)
{
    FTitleStorageRegistryEntries Entries;
    Entries.Add(FWideString(u"maps/one.bin"), 7);
    Entries.Add(FWideString(u"\u00e9t\u00e9"), 9);
    TArray<uint8> Out;
    WriteCacheRegistry(42, Entries, Out);
    int64 Cleanup = 0;
    FTitleStorageRegistryEntries Read;
    ASSERT_EQ(ReadCacheRegistry(Out.GetData(), Out.Num(), Cleanup, Read), ERegistryReadResult::Ok);
    EXPECT_EQ(Cleanup, 42);
    ASSERT_EQ(Read.Num(), 2);
    // Asked in capitals although it was added in small letters: the entries' keys compare without
    // regard to case.
    EXPECT_EQ(*Read.Find(FWideString(u"MAPS/ONE.BIN")), 7);
    EXPECT_EQ(*Read.Find(FWideString(u"\u00e9t\u00e9")), 9);

    // A file of one entry, field by field; each damaged file changes the one field its name gives (or cuts the file
    // where it says), so that only the rule it breaks can refuse it.
    struct FFile
    {
        // The length is given explicitly, since a string built from the bare literal would end at
        // its zero byte.
        std::string Version = std::string("\x01\x00", 2);
        std::string Cleanup = Le64(3);
        std::string Count = Le32(1);
        std::string NameLength = Le32(6);
        std::string Name = std::string("a.txt\0", 6);
        std::string LastUse = Le64(5);
        size_t CutTo = std::string::npos;
        // Joined in file order, 2 + 8 + 4 + 4 + 6 + 8 = 32 bytes. With CutTo left at npos, substr
        // returns the whole file.
        std::string Bytes() const { return (Version + Cleanup + Count + NameLength + Name + LastUse).substr(0, CutTo); }
    };
    // Starts from a fresh FFile at each call, so the damage of one case does not carry over into
    // the next.
    const auto With = [](auto&& Change)
    {
        FFile File;
        Change(File);
        return File.Bytes();
    };
    // The cuts follow the layout above: 1 splits the version, 10 ends right after the clean-up
    // time, and the size less 2 leaves six of the last use's eight bytes. A negative count is no
    // error: the read succeeds although the bytes of an entry still follow.
    struct FCase
    {
        const char* What;
        std::string File;
        ERegistryReadResult Expected;
        // A length the file cannot hold is refused before anything is allocated for it.
        bool bAllocatesNothing = false;
    } Cases[] = {
        {"good", FFile().Bytes(), ERegistryReadResult::Ok},
        {"version 2", With([](FFile& F) { F.Version[0] = 2; }), ERegistryReadResult::OtherVersion},
        {"version 0", With([](FFile& F) { F.Version[0] = 0; }), ERegistryReadResult::OtherVersion},
        {"cut in the version", With([](FFile& F) { F.CutTo = 1; }), ERegistryReadResult::ReadError},
        {"no count", With([](FFile& F) { F.CutTo = 10; }), ERegistryReadResult::ReadError},
        {"count beyond the entries", With([](FFile& F) { F.Count = Le32(0x7fffffff); }), ERegistryReadResult::ReadError,
         true},
        {"negative count", With([](FFile& F) { F.Count = Le32(-1); }), ERegistryReadResult::Ok},
        {"cut in an entry", With([](FFile& F) { F.CutTo = FFile().Bytes().size() - 2; }),
         ERegistryReadResult::ReadError},
        {"name longer than the file", With([](FFile& F) { F.NameLength = Le32(1000); }), ERegistryReadResult::ReadError,
         true},
        {"huge name", With([](FFile& F) { F.NameLength = Le32(0x7fffffff); }), ERegistryReadResult::ReadError, true},
        {"INT_MIN name", With([](FFile& F) { F.NameLength = Le32(INT32_MIN); }), ERegistryReadResult::ReadError, true},
        // Eight units are within the 14 bytes left, their 16 bytes are not.
        {"wide name longer than the file", With([](FFile& F) { F.NameLength = Le32(-8); }),
         ERegistryReadResult::ReadError, true},
        {"huge wide name", With([](FFile& F) { F.NameLength = Le32(-0x7fffffff); }), ERegistryReadResult::ReadError,
         true},
    };
    for (const FCase& Case : Cases)
    {
        Read.Empty();
        // Holds just the file's bytes, since a std::string keeps a terminator behind its end that
        // a read one byte too far would find. The copy is made before Memory starts counting, so
        // its allocation is not charged to the reader.
        const std::vector<uint8> Exact(Case.File.begin(), Case.File.end());
        const TavTest::FAllocationDelta Memory;
        EXPECT_EQ(ReadCacheRegistry(Exact.data(), int64(Exact.size()), Cleanup, Read), Case.Expected) << Case.What;
        if (Case.bAllocatesNothing)
            EXPECT_EQ(Memory.Requests(), 0) << Case.What;
    }

    // Names equal but for case: one entry, the later one's time.
    const std::string Header = std::string("\x01\x00", 2) + Le64(3);
    // Two entries, "A" used at 1 and "a" used at 2, each with a count of 2 for the letter and its
    // terminator.
    const std::string Twice = Header + std::string("\x02\0\0\0", 4) + std::string("\x02\0\0\0A\0", 6) + Le64(1) +
                              std::string("\x02\0\0\0a\0", 6) + Le64(2);
    Read.Empty();
    ASSERT_EQ(ReadCacheRegistry(reinterpret_cast<const uint8*>(Twice.data()), int64(Twice.size()), Cleanup, Read),
              ERegistryReadResult::Ok);
    ASSERT_EQ(Read.Num(), 1);
    EXPECT_EQ(*Read.Find(FWideString(u"a")), 2);
}

class CacheRegistryFiles : public TavTest::FTempDirTest
{
protected:
    std::string RegistryFile() const { return Native("__cache_registry"); }
    // Reads the file anew at each call, so a WaitFor condition built on it sees the latest save.
    std::string SavedBytes() { return ReadRaw("__cache_registry"); }
};

TEST_F(CacheRegistryFiles, NewDirectoryLoadsEmptyAndSavesChanges)
{
    FTitleStorageCacheRegistry Registry(Path(""));
    ASSERT_TRUE(Registry.IsReady());
    EXPECT_EQ(Registry.GetLastCleanupTime(), 0);
    // Loading alone writes no registry into a new directory; the file appears with the first
    // recorded change.
    EXPECT_FALSE(Exists("__cache_registry"));
    // Taken before RecordUse, so the time saved for the use should not lie below it.
    const int64 Before = FCalendarTime::UtcNow().TickCount;
    Registry.RecordUse(FWideString(u"a.txt"));
    ASSERT_TRUE(WaitFor([&] { return Exists("__cache_registry") && SavedBytes().size() == 14 + 10 + 8; }));
    const std::string Saved = SavedBytes();
    // Compares the 24 bytes known beforehand; the last 8 hold the time of the use and are read out
    // below.
    EXPECT_EQ(Hex(reinterpret_cast<const uint8*>(Saved.data()), 24), "0100000000000000000001000000"
                                                                     "06000000612e74787400");
    int64 LastUse = 0;
    std::memcpy(&LastUse, Saved.data() + 24, 8);
    EXPECT_GE(LastUse, Before);
    EXPECT_EQ(Registry.FindLastUse(FWideString(u"A.TXT")), LastUse);
    EXPECT_FALSE(Exists("__cache_registry_temp"));
}

// Each save swaps the written file in: a watcher never finds the directory without its registry.
TEST_F(CacheRegistryFiles, SavesNeverLeaveTheDirectoryWithoutARegistry)
{
    FTitleStorageCacheRegistry Registry(Path(""));
    ASSERT_TRUE(Registry.IsReady());
    // The first save has to be there before the watcher starts: a new directory has no registry
    // file, and the watcher would count that as missing.
    Registry.RecordUse(FWideString(u"a.txt"));
    ASSERT_TRUE(WaitFor([&] { return Exists("__cache_registry"); }));
    std::atomic<bool> bDone{false};
    std::atomic<int32> Missing{0};
    std::thread Watcher(
        [&]
        {
            // Polls without a pause, to have the best chance of seeing even a short gap between
            // the old file and the new one.
            while (!bDone.load())
            {
                if (!Exists("__cache_registry"))
                    ++Missing;
            }
        });
    // 40 changes 12 ms apart keep the registry changing for about half a second while the watcher
    // looks.
    for (int32 Use = 0; Use < 40; ++Use)
    {
        Registry.RecordUse(FWideString(u"a.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    // Set before the join, which would otherwise wait forever for the watcher's loop to end.
    bDone = true;
    Watcher.join();
    EXPECT_EQ(Missing.load(), 0);
}

TEST_F(CacheRegistryFiles, OtherVersionsAreRewrittenAsOne)
{
    for (const char* Version : {"\x02\x00", "\x00\x00"})
    {
        // Well formed but for its version, with clean-up time 5 and one entry "a" used at 1. None
        // of it is taken over: the lookup answers 0 and the rewritten file is an empty header.
        WriteRaw("__cache_registry",
                 std::string(Version, 2) + Le64(5) + std::string("\x01\0\0\0\x02\0\0\0a\0", 10) + Le64(1));
        {
            // The block ends the registry before the last comparison, and so frees the directory's
            // lock for the next pass of the loop.
            FTitleStorageCacheRegistry Registry(Path(""));
            ASSERT_TRUE(Registry.IsReady());
            EXPECT_EQ(Registry.FindLastUse(FWideString(u"a")), 0);
            ASSERT_TRUE(WaitFor([&] { return SavedBytes().substr(0, 2) == std::string("\x01\x00", 2); }));
        }
        EXPECT_EQ(SavedBytes(), std::string("\x01\x00", 2) + Le64(0) + std::string(4, '\0'));
    }
}

TEST_F(CacheRegistryFiles, ReadErrorKeepsNothingAndChangesStillSave)
{
    // A count of 5 with nothing behind it is the read error. The clean-up time 77 ahead of it
    // could be read, yet it is dropped too: the registry becomes ready with 0.
    WriteRaw("__cache_registry", std::string("\x01\x00", 2) + Le64(77) + std::string("\x05\0\0\0", 4));
    FTitleStorageCacheRegistry Registry(Path(""));
    ASSERT_TRUE(Registry.IsReady());
    EXPECT_EQ(Registry.GetLastCleanupTime(), 0);
    Registry.MarkCleanupDone();
    ASSERT_TRUE(WaitFor([&] { return SavedBytes().size() == 14; }));
    EXPECT_NE(SavedBytes().substr(2, 8), Le64(0));
}

TEST_F(CacheRegistryFiles, SecondOwnerNeverBecomesReadyAndFirstKeepsTheLock)
{
    FTitleStorageCacheRegistry First(Path(""));
    ASSERT_TRUE(First.IsReady());
    {
        FTitleStorageCacheRegistry Second(Path(""));
        // Gives the second registry time to try for the lock; a check made at once could pass
        // merely because it had not got that far.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(Second.IsReady());
        Second.RecordUse(FWideString(u"b.txt"));
    }
    // The second's change never reached the file, and the first still owns it.
    First.RecordUse(FWideString(u"a.txt"));
    // 32 bytes mean one entry with a five-character name. "b.txt" would give the same size, so the
    // search below tells whose name was saved.
    ASSERT_TRUE(WaitFor([&] { return SavedBytes().size() == 32; }));
    EXPECT_EQ(SavedBytes().find("b.txt"), std::string::npos);
    // A lock file removed and recreated is no way in either.
    std::filesystem::remove(Native("__cache_registry_lock"));
    FTitleStorageCacheRegistry Third(Path(""));
    EXPECT_TRUE(First.IsReady());
}

TEST_F(CacheRegistryFiles, SaveAskedAtStopIsWritten)
{
    {
        // The end of the block destroys the registry. The file is read right after it without
        // waiting, so the save has to be complete when the destructor returns.
        FTitleStorageCacheRegistry Registry(Path(""));
        ASSERT_TRUE(Registry.IsReady());
        // Made right before the stop: it reaches the file though the thread's pass after it never comes.
        Registry.RecordUse(FWideString(u"late.txt"));
    }
    EXPECT_NE(SavedBytes().find("late.txt"), std::string::npos);
}

// The owner of a clean-up job: a registry, a limit of days and the files with a transfer in flight.
class FOwner final : public FTitleStorageCacheOwner
{
public:
    // Not owned. Null stands for a clean-up without a registry, in which the last use plays no
    // part.
    FTitleStorageCacheRegistry* Registry = nullptr;
    int32 Days = 7;
    std::vector<std::u16string> Active;
    bool HasActiveTransfer(const FWideString& Filename) const override
    {
        for (const std::u16string& Name : Active)
        {
            if (Filename.EqualsIgnoreCase(Name.c_str()))
                return true;
        }
        return false;
    }
    int32 GetUnusedCachedFileDaysToLive() const override { return Days; }
    FTitleStorageCacheRegistry* GetCacheRegistry() const override { return Registry; }
};

TEST_F(CacheRegistryFiles, CleanUpDecidesByLastUse)
{
    std::filesystem::create_directories(Native("cache/sub"));
    std::filesystem::create_directories(Native("scratch"));
    const int64 Now = FCalendarTime::UtcNow().TickCount;
    // Age counts in whole days against the limit of 7: 8 days are over it, while 7 days and 23
    // hours still count as 7. A use in the future or a missing entry (0) loses the file. A name
    // with a space, or one that contains the registry's file name, is kept though it has no entry.
    struct FFile
    {
        const char* Name;
        int64 LastUse;
        bool bKept;
    } Files[] = {
        {"old.bin", Now - 8 * Day, false}, {"recent.bin", Now - 7 * Day - 23 * 36'000'000'000ll, true},
        {"future.bin", Now + Day, false},  {"unknown.bin", 0, false},
        {"with space.bin", 0, true},       {"x__cache_registry", 0, true},
    };
    for (const FFile& File : Files)
        WriteRaw(std::string("cache/") + File.Name, "x");
    // This file and the next have no entry either, but a file in a subdirectory and a 65-character
    // name are left alone.
    WriteRaw("cache/sub/deep.bin", "x");
    WriteRaw("cache/" + std::string(65, 'n'), "x");
    WriteRaw("scratch/busy.bin", "x");
    WriteRaw("scratch/idle.bin", "x");

    // The last uses as a previous run left them in the file.
    FTitleStorageRegistryEntries Entries;
    // Files marked 0 get no entry, because 0 is what FindLastUse answers for an unknown name.
    for (const FFile& File : Files)
    {
        if (File.LastUse != 0)
            Entries.Add(TavTest::WidenBytes(File.Name), File.LastUse);
    }
    TArray<uint8> Out;
    WriteCacheRegistry(0, Entries, Out);
    // Has to be in place before Owning is made, since the registry loads the file as it starts.
    // The check on old.bin confirms that the entries have arrived before the job decides by them.
    WriteRaw("cache/__cache_registry", Bytes(Out));
    FTitleStorageCacheRegistry Owning(Path("cache"));
    ASSERT_TRUE(Owning.IsReady());
    ASSERT_EQ(Owning.FindLastUse(FWideString(u"old.bin")), Files[0].LastUse);
    FOwner Owner;
    Owner.Registry = &Owning;
    Owner.Active = {u"BUSY.bin"};

    // The job starts in its constructor. Owner and Owning are declared before it and so outlive
    // it.
    FTitleStorageClearInvalidCache Job(Owner, TavTest::WidenBytes(Root), Path("cache"), Path("scratch"), true, {});
    ASSERT_TRUE(WaitFor([&] { return !Job.IsRunning(); }));
    for (const FFile& File : Files)
        EXPECT_EQ(Exists(std::string("cache/") + File.Name), File.bKept) << File.Name;
    EXPECT_TRUE(Exists("cache/sub/deep.bin"));
    EXPECT_TRUE(Exists("cache/" + std::string(65, 'n')));
    EXPECT_TRUE(Exists("cache/__cache_registry"));
    EXPECT_TRUE(Exists("cache/__cache_registry_lock"));
    EXPECT_TRUE(Exists("scratch/busy.bin"));
    EXPECT_FALSE(Exists("scratch/idle.bin"));
    // Deleting a file drops its entry as well. The finished job also records its time, which is
    // held against Now, read before the job began.
    EXPECT_EQ(Owning.FindLastUse(FWideString(u"old.bin")), 0);
    EXPECT_GE(Owning.GetLastCleanupTime(), Now);
}

TEST_F(CacheRegistryFiles, CleanUpWithoutRegistryDeletesEveryValidName)
{
    std::filesystem::create_directories(Native("cache"));
    WriteRaw("cache/a.bin", "x");
    WriteRaw("cache/b c.bin", "x");
    // Kept by name; with a live registry its own save would move the file away.
    WriteRaw("cache/__cache_registry_temp", "x");
    FOwner Owner;
    bool bCompleted = false;
    // Without a registry a.bin goes although it was only just written. The scratch directory does
    // not exist, which does not keep the job from finishing.
    FTitleStorageClearInvalidCache Job(Owner, TavTest::WidenBytes(Root), Path("cache"), Path("missing"), false,
                                       [&](TAV_EResult Result) { bCompleted = Result == TAV_Success; });
    ASSERT_TRUE(WaitFor([&] { return !Job.IsRunning(); }));
    EXPECT_FALSE(Exists("cache/a.bin"));
    EXPECT_TRUE(Exists("cache/b c.bin"));
    EXPECT_TRUE(Exists("cache/__cache_registry_temp"));
    // The job keeps the completion until someone takes it, and the taker calls it with the result.
    // Taking it empties the slot, so a second take gives nothing to call.
    Job.TakeCompletion()(TAV_Success);
    EXPECT_TRUE(bCompleted);
    EXPECT_FALSE(Job.TakeCompletion());
}

TEST_F(CacheRegistryFiles, CleanUpOfARelativeDirectoryNeverRuns)
{
    FOwner Owner;
    // Turned down in the constructor: the job is not running right afterwards and has let go of
    // its completion. The lambda fails the test if it is ever called.
    FTitleStorageClearInvalidCache Job(Owner, FWideString(u"relative"), FWideString(u"relative/cache"), Path("scratch"),
                                       false, [](TAV_EResult) { ADD_FAILURE() << "never completes"; });
    EXPECT_FALSE(Job.IsRunning());
    EXPECT_FALSE(Job.TakeCompletion());
}
} // namespace
