/// \file Archive encodings (strings, packed integers, arrays, GUIDs), bounds on counts read, custom versions and
/// the error chain of wrapping archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Serialization/MemoryArchive.h"
#include "Support/ContainerPrinters.h"

namespace
{
std::vector<uint8_t> Bytes(const TArray<uint8_t>& Array)
{
    return std::vector<uint8_t>(Array.begin(), Array.end());
}

TArray<uint8_t> Array(std::initializer_list<uint8_t> Items)
{
    return TArray<uint8_t>(Items);
}

std::vector<uint8_t> WriteString(const FWideString& Text, bool bForceUtf16 = false, bool bSwap = false)
{
    TArray<uint8_t> Out;
    FMemoryWriter Writer(Out);
    Writer.SetForceUtf16(bForceUtf16);
    Writer.SetByteSwapping(bSwap);
    FWideString Copy = Text;
    Writer.SerializeWideString(Copy);
    return Bytes(Out);
}

std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}
} // namespace

TEST(ArchiveStrings, WrittenForms)
{
    struct FCase
    {
        const char16_t* Text;
        bool bForce;
        bool bSwap;
        std::vector<uint8_t> Expected;
    };
    const FCase Cases[] = {
        {u"", false, false, {0, 0, 0, 0}},
        {u"abc", false, false, {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {u"\u00E9", false, false, {0xFE, 0xFF, 0xFF, 0xFF, 0xE9, 0, 0, 0}},
        {u"", true, false, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {u"ab", true, false, {0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 0, 0}},
        {u"abc", false, true, {0, 0, 0, 4, 'a', 'b', 'c', 0}},
        {u"\u20AC", false, true, {0xFF, 0xFF, 0xFF, 0xFE, 0x20, 0xAC, 0, 0}},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(WriteString(Case.Text, Case.bForce, Case.bSwap), Case.Expected) << Str(Case.Text).size();
    // Narrow texts either side of the short form's limit, and past one narrowing chunk, keep the one layout.
    for (const int32_t Length : {250, 251, 252, 255, 256, 600})
    {
        FWideString Text;
        for (int32_t Index = 0; Index < Length; ++Index)
            Text.AppendChar(char16_t('a' + Index % 26));
        std::vector<uint8_t> Expected = {uint8_t((Length + 1) & 0xFF), uint8_t((Length + 1) >> 8), 0, 0};
        for (int32_t Index = 0; Index < Length; ++Index)
            Expected.push_back(uint8_t('a' + Index % 26));
        Expected.push_back(0);
        EXPECT_EQ(WriteString(Text), Expected) << Length;
    }
}

TEST(ArchiveStrings, RoundTripsInEveryForm)
{
    const FWideString Long = FWideString::MakeFilled(300, u'x');
    const FWideString Texts[] = {u"", u"a", u"hello world", u"\u00E9t\u00E9", u"\u20AC\U0001F600", Long};
    for (const FWideString& Text : Texts)
    {
        for (int Mode = 0; Mode < 4; ++Mode)
        {
            TArray<uint8_t> Data;
            FMemoryWriter Writer(Data);
            Writer.SetForceUtf16((Mode & 1) != 0);
            Writer.SetByteSwapping((Mode & 2) != 0);
            FWideString Copy = Text;
            Writer.SerializeWideString(Copy);

            FMemoryReader Reader(Data);
            Reader.SetByteSwapping((Mode & 2) != 0);
            FWideString Read = u"previous";
            Reader.SerializeWideString(Read);
            EXPECT_TRUE(Reader.IsErrorFree());
            EXPECT_EQ(Str(Read), Str(Text)) << Mode;
            EXPECT_TRUE(Reader.IsAtEnd());
        }
    }
}

TEST(ArchiveStrings, CorruptCountsFailAndKeepTheString)
{
    struct FCase
    {
        TArray<uint8_t> Data;
        bool bSwap;
        int64_t MaxSize;
        bool bCritical;
    };
    FCase Cases[] = {
        {Array({0, 0, 0, 0x80}), false, 0, true},
        {Array({0x80, 0, 0, 0}), true, 0, true},
        // Eleven units with a maximum of ten.
        {Array({11, 0, 0, 0, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0}), false, 10, true},
        // A count beyond the bytes that remain is refused before anything is allocated.
        {Array({0xFF, 0xFF, 0xFF, 0x7F, 'a'}), false, 0, true},
        {Array({0x01, 0x00, 0x00, 0x80, 'a', 0}), false, 0, true},
        {Array({5, 0, 0, 0, 'a', 'b'}), false, 0, true},
        {Array({0xFC, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0}), false, 0, true},
        // Truncated count.
        {Array({5, 0}), false, 0, false},
    };
    for (FCase& Case : Cases)
    {
        FMemoryReader Reader(Case.Data);
        Reader.SetByteSwapping(Case.bSwap);
        Reader.SetMaxStringSize(Case.MaxSize);
        FWideString Value = u"kept";
        Reader.SerializeWideString(Value);
        EXPECT_TRUE(Reader.IsError());
        EXPECT_EQ(Reader.IsCriticalError(), Case.bCritical);
        EXPECT_EQ(Str(Value), u"kept");
    }
}

TEST(ArchiveStrings, ReadEdgeCases)
{
    struct FCase
    {
        TArray<uint8_t> Data;
        int64_t MaxSize;
        std::u16string Expected;
    };
    FCase Cases[] = {
        {Array({10, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', 0}), 10, u"012345678"},
        {Array({2, 0, 0, 0, 0xE9, 0}), 0, u"?"},
        {Array({1, 0, 0, 0, 0}), 0, u""},
        {Array({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), 0, u""},
        // The last unit is forced to 0; a 0xFFFF unit cuts the string.
        {Array({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0}), 0, u"ab"},
        {Array({0xFC, 0xFF, 0xFF, 0xFF, 'a', 0, 0xFF, 0xFF, 'c', 0, 0, 0}), 0, u"a"},
        {Array({0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'c', 0, 0, 0}), 0, u""},
        // Missing terminator byte is replaced.
        {Array({3, 0, 0, 0, 'x', 'y', 'z'}), 0, u"xy"},
    };
    for (FCase& Case : Cases)
    {
        FMemoryReader Reader(Case.Data);
        Reader.SetMaxStringSize(Case.MaxSize);
        FWideString Value = u"old";
        Reader.SerializeWideString(Value);
        EXPECT_TRUE(Reader.IsErrorFree());
        EXPECT_EQ(Str(Value), Case.Expected);
    }
}

TEST(ArchivePackedIntegers, VarUInt32FormsAndRoundTrip)
{
    struct FCase
    {
        uint32_t Value;
        std::vector<uint8_t> Expected;
    };
    const FCase Cases[] = {
        {0, {0x00}},
        {127, {0xFE}},
        {128, {0x01, 0x02}},
        {300, {0x59, 0x04}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x1E}},
    };
    for (const FCase& Case : Cases)
    {
        TArray<uint8_t> Data;
        FMemoryWriter Writer(Data);
        uint32_t Value = Case.Value;
        EXPECT_EQ(Writer.SerializeVarUInt32(Value), int32_t(Case.Expected.size()) - 1);
        EXPECT_EQ(Bytes(Data), Case.Expected);

        FMemoryReader Reader(Data);
        uint32_t Read = 12345;
        EXPECT_EQ(Reader.SerializeVarUInt32(Read), int32_t(Case.Expected.size()) - 1);
        EXPECT_EQ(Read, Case.Value);
        EXPECT_TRUE(Reader.IsErrorFree());
    }
}

TEST(ArchivePackedIntegers, OverlongOrShortRunsFail)
{
    TArray<uint8_t> Overlong = Array({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    FMemoryReader Reader(Overlong);
    uint32_t Value = 7;
    Reader.SerializeVarUInt32(Value);
    EXPECT_TRUE(Reader.IsError());
    EXPECT_EQ(Value, 7u);

    TArray<uint8_t> Short = Array({0x01});
    FMemoryReader ShortReader(Short);
    ShortReader.SerializeVarUInt32(Value);
    EXPECT_TRUE(ShortReader.IsError());
    EXPECT_EQ(Value, 7u);
}

TEST(ArchiveFixedValues, BitRunsAndSwappedWords)
{
    TArray<uint8_t> Data = Array({0xFF, 0xFF});
    FMemoryReader Reader(Data);
    uint8_t Bits[2] = {0, 0};
    Reader.SerializeBitRun(Bits, 11);
    EXPECT_EQ(Bits[0], 0xFF);
    EXPECT_EQ(Bits[1], 0x07);

    TArray<uint8_t> Out;
    FMemoryWriter Writer(Out);
    Writer.SetByteSwapping(true);
    uint16_t Small = 0x0102;
    uint64_t Large = 0x0102030405060708ull;
    Writer.SerializeUInt16(Small).SerializeUInt64(Large);
    EXPECT_EQ(Small, 0x0102);
    EXPECT_EQ(Bytes(Out), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}));

    FMemoryReader Back(Out);
    Back.SetByteSwapping(true);
    uint16_t ReadSmall = 0;
    uint64_t ReadLarge = 0;
    Back.SerializeUInt16(ReadSmall).SerializeUInt64(ReadLarge);
    EXPECT_EQ(ReadSmall, 0x0102);
    EXPECT_EQ(ReadLarge, Large);
}

TEST(ArchiveFixedValues, GuidAsFourWordsInArchiveOrder)
{
    FGuidValue Guid{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    TArray<uint8_t> Out;
    FMemoryWriter Writer(Out);
    FGuidValue::Serialize(Writer, Guid);
    EXPECT_EQ(Bytes(Out), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 0xC, 0xB, 0xA, 9, 0x10, 0xF, 0xE, 0xD}));

    FMemoryReader Reader(Out);
    Reader.SetByteSwapping(true);
    FGuidValue Read;
    FGuidValue::Serialize(Reader, Read);
    EXPECT_EQ(Read, (FGuidValue{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}));

    // A direct read window serves the words without the transport.
    FArchive Windowed;
    Windowed.SetIsLoading(true);
    const uint8_t Raw[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    FArchiveReadWindow Window{Raw, Raw + 16};
    Windowed.SetReadWindow(&Window);
    FGuidValue::Serialize(Windowed, Read);
    EXPECT_EQ(Read, (FGuidValue{1, 2, 3, 4}));
    EXPECT_EQ(Window.Current, Raw + 16);
}

TEST(ArchiveArrays, RoundTrips)
{
    TArray<FWideString> Strings = {u"one", u"", u"\u00E9"};
    TArray<FWideStringCount> Pairs;
    Pairs.Add(FWideStringCount{u"x", 7});
    Pairs.Add(FWideStringCount{u"yy", -1});
    TArray<uint8_t> Blob = Array({1, 2, 3});

    TArray<uint8_t> Data;
    FMemoryWriter Writer(Data);
    Writer.SerializeWideStringArray(Strings).SerializeStringCountArray(Pairs).SerializeByteArray(Blob);

    FMemoryReader Reader(Data);
    TArray<FWideString> ReadStrings = {u"stale"};
    TArray<FWideStringCount> ReadPairs;
    TArray<uint8_t> ReadBlob;
    Reader.SerializeWideStringArray(ReadStrings).SerializeStringCountArray(ReadPairs).SerializeByteArray(ReadBlob);
    ASSERT_TRUE(Reader.IsErrorFree());
    ASSERT_EQ(ReadStrings.Num(), 3);
    EXPECT_EQ(Str(ReadStrings[0]), u"one");
    EXPECT_EQ(Str(ReadStrings[1]), u"");
    EXPECT_EQ(Str(ReadStrings[2]), u"\u00E9");
    ASSERT_EQ(ReadPairs.Num(), 2);
    EXPECT_EQ(Str(ReadPairs[1].Text), u"yy");
    EXPECT_EQ(ReadPairs[1].Count, -1);
    EXPECT_EQ(Bytes(ReadBlob), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Reader.IsAtEnd());
}

TEST(ArchiveArrays, BadCountsFailWithoutTouchingTheArray)
{
    const std::vector<uint8_t> Counts[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},             // negative
        {0x01, 0x00, 0x10, 0x00},             // above every cap
        {0x10, 0x00, 0x00, 0x00, 0, 0, 0, 0}, // more elements than bytes remain
    };
    for (const std::vector<uint8_t>& Count : Counts)
    {
        TArray<uint8_t> Data(Count.data(), int32_t(Count.size()));
        {
            FMemoryReader Reader(Data);
            TArray<FWideString> Strings = {u"kept"};
            Reader.SerializeWideStringArray(Strings);
            EXPECT_TRUE(Reader.IsError());
            ASSERT_EQ(Strings.Num(), 1);
            EXPECT_EQ(Str(Strings[0]), u"kept");
        }
        {
            FMemoryReader Reader(Data);
            TArray<FWideStringCount> Pairs;
            Pairs.Add(FWideStringCount{u"kept", 1});
            Reader.SerializeStringCountArray(Pairs);
            EXPECT_TRUE(Reader.IsError());
            EXPECT_EQ(Pairs.Num(), 1);
        }
        {
            FMemoryReader Reader(Data);
            TArray<uint8_t> Blob = Array({9});
            Reader.SerializeByteArray(Blob);
            EXPECT_TRUE(Reader.IsError());
            EXPECT_EQ(Bytes(Blob), std::vector<uint8_t>{9});
        }
    }
    // An archive that already failed reads nothing.
    TArray<uint8_t> Good = Array({1, 0, 0, 0, 5});
    FMemoryReader Failed(Good);
    Failed.SetError();
    TArray<uint8_t> Blob;
    Failed.SerializeByteArray(Blob);
    EXPECT_EQ(Blob.Num(), 0);
    EXPECT_EQ(Failed.GetPosition(), 0);
}

TEST(ArchiveArrays, StringArrayCapHoldsOnlyWithItsFlag)
{
    // One string past the cap, each an empty string (a zero count), so the bytes left allow the count.
    const int32_t Count = FArchive::MaxStringArrayCount + 1;
    TArray<uint8_t> Data;
    Data.AddZeroed(4 + 4 * Count);
    std::memcpy(Data.GetData(), &Count, 4);
    for (const bool bCapped : {false, true})
    {
        FMemoryReader Reader(Data);
        Reader.SetFourthFlagBit3(bCapped);
        TArray<FWideString> Strings = {u"kept"};
        Reader.SerializeWideStringArray(Strings);
        EXPECT_EQ(Reader.IsError(), bCapped);
        if (bCapped)
        {
            ASSERT_EQ(Strings.Num(), 1);
            EXPECT_EQ(Str(Strings[0]), u"kept");
        }
        else
        {
            EXPECT_EQ(Strings.Num(), Count);
            EXPECT_TRUE(Reader.IsAtEnd());
        }
    }
}

TEST(ArchiveCustomVersions, LoadingSeesTheRegistrySavingRecordsUse)
{
    const FGuidValue ReleaseKey{0x9C54D522, 0xA8264FBE, 0x94210746, 0x61B482D0};
    TArray<uint8_t> Data;
    FMemoryReader Loading(Data);
    const FCustomVersionSet& Loaded = Loading.AccessCustomVersions();
    EXPECT_GE(Loaded.Num(), 30);
    ASSERT_NE(Loaded.Lookup(ReleaseKey), nullptr);
    EXPECT_EQ(Loaded.Lookup(ReleaseKey)->Version, 44);
    EXPECT_TRUE(FInternedName::EqualsAnsi(Loaded.Lookup(ReleaseKey)->FriendlyName, "Release"));
    EXPECT_EQ(Loading.GetEditorCustomVersion(), 40);

    FMemoryWriter Saving(Data);
    EXPECT_EQ(Saving.AccessCustomVersions().Num(), 0);
    EXPECT_EQ(Saving.GetEditorCustomVersion(), -1);
    Saving.UsingCustomVersion(GDevEditorCustomVersionKey);
    Saving.UsingCustomVersion(FGuidValue{1, 2, 3, 4}); // unregistered: nothing to record
    EXPECT_EQ(Saving.AccessCustomVersions().Num(), 1);
    EXPECT_EQ(Saving.GetEditorCustomVersion(), 40);
    EXPECT_TRUE(FInternedName::EqualsAnsi(
        Saving.AccessCustomVersions().Lookup(GDevEditorCustomVersionKey)->FriendlyName, "Dev-Editor"));
}

TEST(ArchiveCustomVersions, ReservedKeyAndStore)
{
    FCustomVersionSet Set;
    const FCustomVersionEntry* Unused = Set.Lookup(GUnusedCustomVersionKey);
    ASSERT_NE(Unused, nullptr);
    EXPECT_EQ(Unused->Version, 0);
    EXPECT_TRUE(FInternedName::EqualsAnsi(Unused->FriendlyName, "Unused custom version"));
    Set.Store(GUnusedCustomVersionKey, 5, FInternedName());
    EXPECT_EQ(Set.Num(), 0);

    const FGuidValue Key{7, 7, 7, 7};
    Set.Store(Key, 1, FInternedName());
    Set.Store(Key, 2, FInternedName());
    ASSERT_EQ(Set.Num(), 1);
    EXPECT_EQ(Set.Lookup(Key)->Version, 2);
}

TEST(ArchiveChain, ErrorsReachEveryWrapperAndUnlinkOnDestruction)
{
    TArray<uint8_t> Data = Array({1, 2, 3});
    FMemoryReader Inner(Data);
    {
        FForwardingArchive Outer(Inner);
        EXPECT_TRUE(Outer.IsLoading());
        EXPECT_EQ(Str(Outer.ArchiveDisplayName()), u"FMemoryReader");
        {
            FForwardingArchive Outermost(Outer);
            uint8_t Byte = 0;
            Outermost.SerializeBytes(&Byte, 1);
            EXPECT_EQ(Byte, 1);
            EXPECT_EQ(Inner.GetPosition(), 1);
            Outermost.SetError();
            EXPECT_TRUE(Inner.IsError());
            EXPECT_TRUE(Outer.IsError());
        }
        // The destroyed wrapper left the chain: a later error walks only live archives (ASan would see it).
        Inner.MarkCriticalFailure();
        EXPECT_TRUE(Outer.IsCriticalError());
    }
    Inner.RestoreDefaults();
    EXPECT_TRUE(Inner.IsErrorFree());
    EXPECT_FALSE(Inner.IsLoading());
}

TEST(ArchiveContext, PushPopAndCounterWrap)
{
    FArchive Archive;
    int A = 0;
    int B = 0;
    Archive.PushContext(&A);
    Archive.PushContext(&B);
    EXPECT_EQ(Archive.GetCurrentContext(), &B);
    Archive.PopContext(&A); // pops the top without comparing
    EXPECT_EQ(Archive.GetCurrentContext(), &A);
    EXPECT_EQ(Archive.GetContextStack()->UpdateCounter, 3u);
    Archive.PushContext(nullptr);
    EXPECT_EQ(Archive.GetContextStack()->Entries.Num(), 1);

    FContextStack Stack;
    Stack.UpdateCounter = 0xFFFFFFFFu;
    Stack.BumpCounter();
    EXPECT_EQ(Stack.UpdateCounter, 1u);

    FArchive Other;
    Other.SetContextStack(Archive.GetContextStack(), nullptr);
    EXPECT_EQ(Other.GetCurrentContext(), &A);
    Other.SetContextStack(nullptr, &B);
    EXPECT_EQ(Other.GetContextStack(), nullptr);
    EXPECT_EQ(Other.GetCurrentContext(), &B);
}

TEST(ArchiveState, DefaultsAndCopiedState)
{
    FArchive Archive;
    EXPECT_EQ(Archive.GetVersionStamp1(), 522);
    EXPECT_EQ(Archive.GetVersionStamp3(), 17u);
    EXPECT_EQ(Archive.GetBuildMajor(), 4);
    EXPECT_EQ(Archive.GetBuildMinor(), 28);
    EXPECT_EQ(Archive.GetBuildChangelist(), 27024038u);
    EXPECT_EQ(Archive.GetPosition(), -1);
    EXPECT_FALSE(Archive.IsAtEnd());
    EXPECT_TRUE(Archive.Close());

    Archive.SetIsSaving(true);
    Archive.SetModeBit7(true);
    Archive.SetMaxStringSize(99);
    Archive.SetVersionStamp2(5);
    FArchive Copy(Archive);
    EXPECT_TRUE(Copy.IsSaving());
    EXPECT_FALSE(Copy.GetModeBit7());
    EXPECT_EQ(Copy.GetMaxStringSize(), 99);
    EXPECT_EQ(Copy.GetVersionStamp2(), 5);
    Copy.SetError();
    EXPECT_FALSE(Copy.Close());
    EXPECT_FALSE(Archive.IsError());
}

namespace
{
// A loading archive over bytes that does not tell its size, as a stream would not.
class FStreamReader : public FArchive
{
public:
    explicit FStreamReader(const TArray<uint8_t>& InBytes) : Bytes(InBytes) { SetIsLoading(true); }
    void SerializeBytes(void* Data, int64_t Length) override
    {
        if (IsError() || Length > Bytes.Num() - At)
        {
            SetError();
            return;
        }
        std::memcpy(Data, Bytes.GetData() + At, size_t(Length));
        At += Length;
    }

private:
    const TArray<uint8_t>& Bytes;
    int64_t At = 0;
};
} // namespace

TEST(ArchiveStrings, UnsizedArchivesTakeStorageAsBytesArrive)
{
    // A count of two billion over a few bytes fails without asking for gigabytes.
    for (uint8_t Sign : {uint8_t(0x7F), uint8_t(0x80)})
    {
        TArray<uint8_t> Corrupt = Array({0xFF, 0xFF, 0xFF, Sign, 'a', 'b', 'c', 'd'});
        FStreamReader Reader(Corrupt);
        EXPECT_EQ(Reader.RemainingBytes(), -1);
        FWideString Value = u"kept";
        Reader.SerializeWideString(Value);
        EXPECT_TRUE(Reader.IsError());
        EXPECT_EQ(Str(Value), u"kept");
    }
    // Strings longer than one step still arrive whole.
    for (bool bWide : {false, true})
    {
        FWideString Long = FWideString::MakeFilled(200000, bWide ? u'\u00E9' : u'q');
        TArray<uint8_t> Data;
        FMemoryWriter Writer(Data);
        Writer.SerializeWideString(Long);
        FStreamReader Reader(Data);
        FWideString Read;
        Reader.SerializeWideString(Read);
        EXPECT_TRUE(Reader.IsErrorFree());
        EXPECT_TRUE(Read == Long);
    }
}
