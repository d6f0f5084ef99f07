/// Key texts, the display-string registry and the literal-text registry.
#include "Core/Hash/Crc.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Internationalization/RuntimeTextSource.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Serialization/MemoryArchive.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks how key texts are pooled and archived, how the registry shares one display string per
// identity, and how literal texts are built on both. Keys are interned first, an identity pairs
// two of them, and the registry maps it to a string cell that later calls update in place. The
// registries are shared by the whole process, so the tests use keys of their own to stay
// independent of each other.
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

FTextIdentity Identity(const char16_t* Namespace, const char16_t* Key)
{
    return FTextIdentity{InternKeyText(Namespace), InternKeyText(Key)};
}

// A source with nothing but a priority. The name tells sources of equal priority apart, so that
// their order after sorting can be seen.
class FPrioritySource final : public FLocalizedTextSource
{
public:
    FPrioritySource(int32 InPriority, char16_t InName) : Priority(InPriority), Name(InName) {}
    int32 GetPriority() const override { return Priority; }
    int32 Priority;
    char16_t Name;
};
} // namespace

TEST(KeyText, PoolsByPointerAndKeepsCase)
{
    const FInternedKeyText First = InternKeyText(u"Menus");
    const FInternedKeyText Second = InternKeyText(u"Menus");
    const FInternedKeyText Lower = InternKeyText(u"menus");
    // Equal texts share one pooled string, so pointers can stand in for text comparison. Letter
    // case matters: menus is another entry.
    EXPECT_EQ(First.Text, Second.Text);
    EXPECT_EQ(First.Hash, Second.Hash);
    EXPECT_NE(First.Text, Lower.Text);
    // The hash covers the five characters without the terminator.
    EXPECT_EQ(First.Hash, HashKeyText(u"Menus", 5));
    EXPECT_TRUE(InternKeyText(u"").IsEmpty());
    EXPECT_EQ(InternKeyText(u"").Hash, 0u);
}

TEST(KeyText, NarrowAndWideArchiveFormsRoundTrip)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    WriteKeyString(Writer, u"abc");
    WriteKeyString(Writer, u"a\u00E9");
    // Each string is a four-byte count followed by its units and a terminator. The text abc takes
    // four single bytes; the accented one takes three units of two bytes, as any non-ASCII
    // character makes the whole string wide.
    ASSERT_EQ(Bytes.Num(), 4 + 4 + 4 + 6);
    EXPECT_EQ(Bytes[0], 4); // length + 1, one byte per unit
    // The second string starts at byte 8. Its negative count marks UTF-16 units: two characters
    // and the terminator.
    EXPECT_EQ(int32(Bytes[8] | (Bytes[9] << 8) | (Bytes[10] << 16) | (Bytes[11] << 24)), -3);

    FMemoryReader Reader(Bytes);
    FInternedKeyText Narrow;
    FInternedKeyText Wide;
    Narrow.SerializeText(Reader);
    Wide.SerializeText(Reader);
    EXPECT_FALSE(Reader.IsError());
    EXPECT_EQ(Narrow.Text, InternKeyText(u"abc").Text);
    EXPECT_EQ(Wide.Text, InternKeyText(u"a\u00E9").Text);
}

TEST(KeyText, StoredHashIsTrustedAndStaleHashIsRecomputed)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    // Pairs a real key with a hash that does not belong to it, so the two reading methods below
    // give different results.
    FInternedKeyText Saved{InternKeyText(u"HashedKey").Text, 0x1234u};
    Saved.SerializeWithHash(Writer);
    Saved.SerializeWithHash(Writer);

    FMemoryReader Reader(Bytes);
    FInternedKeyText Trusted;
    FInternedKeyText Stale;
    Trusted.SerializeWithHash(Reader);
    Stale.SerializeWithStaleHash(Reader);
    // The ordinary reader takes the stored hash as it is, so it has to come from the same hash
    // function. The stale form works it out again from the text.
    EXPECT_EQ(Trusted.Hash, 0x1234u);
    EXPECT_EQ(Stale.Hash, HashKeyText(u"HashedKey", 9));
}

TEST(KeyText, CorruptCountsFailTheArchive)
{
    // INT32_MIN has no positive counterpart in 32 bits, and the other two counts claim far more
    // data than the archive holds.
    for (int32 Count : {int32(INT32_MIN), 1000000, -1000000})
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        Writer.SerializeInt32(Count);
        FMemoryReader Reader(Bytes);
        // Starts with a real key, so an empty result proves that the failed read cleared it.
        FInternedKeyText Key = InternKeyText(u"Before");
        Key.SerializeText(Reader);
        EXPECT_TRUE(Reader.IsError()) << Count;
        EXPECT_TRUE(Key.IsEmpty());
    }
}

// A stored key whose units begin with NUL (narrow and UTF-16 forms) reads as the empty key, twice over, so the
// pool never keeps an entry whose text is shorter than its length.
TEST(KeyText, KeyBeginningWithNulReadsAsTheEmptyKey)
{
    for (int32 Count : {10, -3})
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        for (int32 Copy = 0; Copy < 2; ++Copy)
        {
            Writer.SerializeInt32(Count);
            // A positive count is a number of bytes, a negative one a number of two-byte units: 10
            // gives ten bytes, -3 gives six.
            for (int32 Byte = 0; Byte < (Count > 0 ? Count : -Count * 2); ++Byte)
            {
                uint8_t Zero = 0;
                Writer.SerializeBytes(&Zero, 1);
            }
        }
        FMemoryReader Reader(Bytes);
        FInternedKeyText First = InternKeyText(u"Before");
        FInternedKeyText Second = InternKeyText(u"Before");
        First.SerializeText(Reader);
        Second.SerializeText(Reader);
        EXPECT_FALSE(Reader.IsError()) << Count;
        EXPECT_TRUE(First.IsEmpty()) << Count;
        EXPECT_TRUE(Second.IsEmpty()) << Count;
    }
}

class KeyTextLog : public TavTest::FProcessLogTest
{
};

TEST_F(KeyTextLog, LongKeyLogsItsAllocationAtVeryVerbose)
{
    LogTextKey.SetVerbosity(EVerbosity::VeryVerbose);
    // With the terminator, 127 characters need 128 places and just fit the inline buffer, while
    // 129 need 130 and do not. Only the second may log.
    for (int32 Length : {127, 129})
    {
        const FWideString Key = FWideString::MakeFilled(Length, u'k');
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        WriteKeyString(Writer, *Key);
        FMemoryReader Reader(Bytes);
        FKeyStringBuffer Buffer;
        ASSERT_TRUE(ReadKeyString(Reader, Buffer));
        EXPECT_EQ(Buffer.Num(), Length + 1);
    }
    // The category is shared by the process, so its level is put back for the tests that follow.
    LogTextKey.SetVerbosity(EVerbosity::Log);
    FLogRedirector::Get().FlushQueuedLines();
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find(u"was larger (130) than the inline size (128) and caused an allocation!"),
              std::u16string::npos);
}

TEST(DisplayStringRegistry, SourceHashIsTheFourByteCrc)
{
    EXPECT_EQ(WideStringCrc32(u"abc"), 0x737F1923u);
    EXPECT_EQ(WideStringCrc32(u""), 0u);
}

TEST(DisplayStringRegistry, ChangedSourceReplacesTheSharedStringAndBumpsItsRevision)
{
    FDisplayStringRegistry& Registry = *FDisplayStringRegistry::Get();
    const FTextIdentity Id = Identity(u"RegistryTest", u"Changed");
    const FWideString Abc(u"abc");
    const FWideString Abd(u"abd");
    const FDisplayStringRef First = Registry.ResolveDisplayString(Id, &Abc);
    EXPECT_EQ(Registry.ResolveDisplayString(Id, &Abc).Get(), First.Get());
    EXPECT_EQ(Registry.LocalRevisionOf(First), 0);
    // The new source is written into the existing cell. Everyone who holds it, First included,
    // sees the new text without another lookup, and the revision tells them that it changed.
    const FDisplayStringRef Second = Registry.ResolveDisplayString(Id, &Abd);
    EXPECT_EQ(Second.Get(), First.Get());
    EXPECT_EQ(Str(First->Read()), u"abd");
    EXPECT_EQ(Registry.LocalRevisionOf(First), 1);
    // Repeating the same source is no change, so the revision stays at 1.
    Registry.ResolveDisplayString(Id, &Abd);
    EXPECT_EQ(Registry.LocalRevisionOf(First), 1);

    FWideString Namespace;
    FWideString Key;
    ASSERT_TRUE(Registry.ReverseLookupIdentity(First, Namespace, Key));
    EXPECT_EQ(Str(Namespace), u"RegistryTest");
    EXPECT_EQ(Str(Key), u"Changed");
}

TEST(DisplayStringRegistry, NoSourceEmptySourceAndEmptyIdentity)
{
    FDisplayStringRegistry& Registry = *FDisplayStringRegistry::Get();
    const FTextIdentity Id = Identity(u"RegistryTest", u"NoSource");
    const FDisplayStringRef Made = Registry.ResolveDisplayString(Id, nullptr);
    EXPECT_TRUE(Made->IsEmpty());
    const FWideString Empty;
    const FWideString Full(u"full");
    // An empty source matches the empty string made without a source, so nothing is replaced and
    // the revision stays 0.
    Registry.ResolveDisplayString(Id, &Empty);
    EXPECT_EQ(Registry.LocalRevisionOf(Made), 0);
    Registry.ResolveDisplayString(Id, &Full);
    EXPECT_EQ(Str(Made->Read()), u"full");

    const FDisplayStringRef Fresh = Registry.ResolveDisplayString(FTextIdentity(), &Full);
    // An empty identity is not registered: each call makes a separate string that cannot be looked
    // up in reverse. Fresh is still held here, so its address cannot be reused by the second
    // string.
    EXPECT_NE(Registry.ResolveDisplayString(FTextIdentity(), &Full).Get(), Fresh.Get());
    FWideString Namespace;
    FWideString Key;
    EXPECT_FALSE(Registry.ReverseLookupIdentity(Fresh, Namespace, Key));
}

TEST(DisplayStringRegistry, LocalRevisionWrapsPastZero)
{
    FDisplayStringRegistry& Registry = *FDisplayStringRegistry::Get();
    const FDisplayStringRef Cell = MakeDisplayString(FWideString(u"wrap"));
    // The revision has 16 bits. After 65535 bumps it stands at its maximum, and the next one skips
    // zero and lands on 1.
    for (int32 Bump = 0; Bump < 65536; ++Bump)
        Registry.BumpLocalRevision(Cell);
    EXPECT_EQ(Registry.LocalRevisionOf(Cell), 1);
}

TEST(DisplayStringRegistry, SourcesSortByPriorityHighestFirstAndStable)
{
    TArray<int32> Built = FDisplayStringRegistry::Get()->SourcePriorities();
    ASSERT_EQ(Built.Num(), 2);
    EXPECT_EQ(Built[0], 1000);
    EXPECT_EQ(Built[1], 0);

    TArray<TSharedPointer<FLocalizedTextSource>> Sources;
    Sources.Add(MakeShared<FPrioritySource>(0, u'A'));
    Sources.Add(MakeShared<FPrioritySource>(1000, u'B'));
    Sources.Add(MakeShared<FPrioritySource>(0, u'C'));
    Sources.Add(MakeShared<FPrioritySource>(1000, u'D'));
    FDisplayStringRegistry::SortSources(Sources);
    std::u16string Order;
    for (const TSharedPointer<FLocalizedTextSource>& Source : Sources)
        Order += static_cast<FPrioritySource*>(Source.Get())->Name;
    // Both sources of priority 1000 come first, and each pair keeps the order in which it was
    // added.
    EXPECT_EQ(Order, u"BDAC");
}

TEST(LocalizedTextRegistry, LiteralsShareDataAndCarryTheLiteralFlag)
{
    const FLocalizedText First = MakeLocalizedText(u"Hello", u"RegistryTest", u"Literal");
    const FLocalizedText Again = MakeLocalizedText(u"Hello", u"RegistryTest", u"Literal");
    EXPECT_TRUE(First.SharesDataWith(Again));
    EXPECT_EQ(First.Flags, 0x8);
    EXPECT_EQ(Str(First.ToString()), u"Hello");

    const FLocalizedText Changed = MakeLocalizedText(u"Hello again", u"RegistryTest", u"Literal");
    EXPECT_FALSE(Changed.SharesDataWith(First));
    // The changed literal gets its own data but the same display string, so the older text reads
    // the new words too.
    EXPECT_EQ(Changed.Data->GetDisplayStringPointer().Get(), First.Data->GetDisplayStringPointer().Get());
    EXPECT_EQ(Str(First.ToString()), u"Hello again");

    // A key alone is enough for an identity; only when both parts are empty is the string left
    // unregistered.
    const FLocalizedText NoNamespace = MakeLocalizedText(u"Keyed", u"", u"OnlyKey");
    FWideString Namespace;
    FWideString Key;
    EXPECT_TRUE(FDisplayStringRegistry::Get()->ReverseLookupIdentity(NoNamespace.Data->GetDisplayStringPointer(),
                                                                     Namespace, Key));
    EXPECT_EQ(Str(Key), u"OnlyKey");
}
