/// \file Memory-image descriptors: field names, layout, registration buckets, writing, copying and printing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Hash/Sha1.h"
#include "Core/Serialization/MemoryImage.h"

namespace
{
// Checks type descriptors that drive several operations on a type: computing its layout, hashing
// that layout, writing an object into image sections, and printing or copying back the frozen
// form. InBucket follows a descriptor's hash to its registry bucket and walks the chain, comparing
// addresses, so another descriptor with an equal hash does not count. The writer tests go from a
// live object to sections and fixups, then apply a fixup by hand to read the result.
bool InBucket(const FMemoryImageTypeDesc& Type)
{
    const FMemoryImageTypeDesc* Head =
        FMemoryImageTypeRegistry::Get().GetBucketHead(uint32_t(Type.HashedName % FMemoryImageTypeRegistry::NumBuckets));
    for (; Head != nullptr; Head = Head->NextInBucket)
    {
        if (Head == &Type)
            return true;
    }
    return false;
}

std::string LayoutHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params)
{
    FSha1Digest Hasher;
    AppendMemoryImageLayoutHash(Type, Params, Hasher);
    // Final has to come before GetHash, since it completes the SHA-1 digest.
    Hasher.Final();
    uint8_t Out[20];
    Hasher.GetHash(Out);
    // The explicit length keeps zero bytes inside the 20-byte digest, which a plain C string
    // conversion would cut at.
    return std::string(reinterpret_cast<const char*>(Out), 20);
}
} // namespace

TEST(MemoryImageLayout, FieldNamesAndLayouts)
{
    EXPECT_EQ(MemoryImageFieldNameLength(u"Score_DEPRECATED"), 5);
    EXPECT_EQ(MemoryImageFieldNameLength(u"Data"), 4);
    // A name that is nothing but the suffix has length 0.
    EXPECT_EQ(MemoryImageFieldNameLength(u"_DEPRECATED"), 0);

    const FMemoryImageTypeDesc& Params = PlatformTypeLayoutParametersTypeLayout();
    EXPECT_EQ(Params.SizeFromFields, 8);
    EXPECT_EQ(Params.Fields->Offset, 0u);
    EXPECT_EQ(Params.Fields->Next->Offset, 4u);
    EXPECT_EQ(FHashedName::StaticTypeLayout().SizeFromFields, 8);
    EXPECT_EQ(FMemoryImageString::StaticTypeLayout().SizeFromFields, 16);
    EXPECT_EQ(FResourceArrayInterface::StaticTypeLayout().SizeFromFields, 8);
    // Four-byte pointers shrink the array and the vtable pointer.
    const FPlatformTypeLayoutParameters Small{4, 2};
    // With 4-byte pointers the string takes 4 + 4 + 4 = 12 bytes, against 8 + 4 + 4 = 16 with
    // 8-byte ones.
    EXPECT_EQ(ComputeMemoryImageLayout(FMemoryImageString::StaticTypeLayout(), Small), 12u);
    EXPECT_EQ(ComputeMemoryImageLayout(FResourceArrayInterface::StaticTypeLayout(), Small), 4u);
    EXPECT_NE(LayoutHash(FMemoryImageString::StaticTypeLayout(), Small),
              LayoutHash(FMemoryImageString::StaticTypeLayout(), FPlatformTypeLayoutParameters::Running()));
    EXPECT_EQ(HashMemoryImageTypeName(u""), 0u);
    // Type names hash without regard to case.
    EXPECT_EQ(HashMemoryImageTypeName(u"FHashedName"), HashMemoryImageTypeName(u"fhashedname"));
}

TEST(MemoryImageRegistry, CoreTypesAreRegisteredAndBucketsChainNewestFirst)
{
    EXPECT_TRUE(RegisterCoreTypeLayouts());
    EXPECT_TRUE(InBucket(FMemoryImageString::StaticTypeLayout()));
    EXPECT_TRUE(InBucket(FHashedName::StaticTypeLayout()));
    EXPECT_TRUE(InBucket(FResourceArrayInterface::StaticTypeLayout()));
    EXPECT_TRUE(InBucket(PlatformTypeLayoutParametersTypeLayout()));

    // Static, because the registry links descriptors by address and keeps them after this test
    // returns.
    static FMemoryImageTypeDesc First;
    static FMemoryImageTypeDesc Second;
    First.HashedName = 17;
    // 17 and 17 + NumBuckets leave the same remainder, so both descriptors land in bucket 17, and
    // the later one becomes its head.
    Second.HashedName = 17 + FMemoryImageTypeRegistry::NumBuckets;
    FMemoryImageTypeRegistry& Registry = FMemoryImageTypeRegistry::Get();
    const int32_t Before = Registry.Num();
    Registry.Register(First);
    Registry.Register(Second);
    EXPECT_EQ(Registry.Num(), Before + 2);
    EXPECT_EQ(Registry.GetBucketHead(17), &Second);
    EXPECT_EQ(Second.NextInBucket, &First);
}

TEST(MemoryImageWriter, StringIsFrozenIntoAPointerSectionAndCopiesBack)
{
    FMemoryImageString Text;
    // The terminating zero is an element of the array, hence the counts of 3 below.
    Text.Data = {u'H', u'i', 0};
    FMemoryImageWriter Writer;
    Writer.WriteObject(&Text, FMemoryImageString::StaticTypeLayout());
    ASSERT_EQ(Writer.NumSections(), 2);
    const FMemoryImageSection& Outer = Writer.GetSection(0);
    ASSERT_EQ(Outer.Bytes.Num(), 16);
    // The eight pointer bytes stay zero because the target is recorded as a fixup at offset 0; two
    // 32-bit threes follow.
    const uint8_t Expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(Outer.Bytes.GetData(), Expected, 16), 0);
    ASSERT_EQ(Outer.PointerFixups.Num(), 1);
    EXPECT_EQ(Outer.PointerFixups[0].TargetSection, 1);
    EXPECT_EQ(Outer.PointerFixups[0].Offset, 0u);
    const FMemoryImageSection& Inner = Writer.GetSection(1);
    EXPECT_EQ(std::u16string(*Inner.Name), u"FMemoryImageAllocator<wchar_t>");
    // Three two-byte units, terminator included.
    ASSERT_EQ(Inner.Bytes.Num(), 6);
    EXPECT_EQ(std::memcmp(Inner.Bytes.GetData(), u"Hi", 6), 0);

    // A frozen copy: the data field holds its self-relative offset with bit 0 set.
    alignas(8) uint8_t Frozen[16 + 6];
    std::memcpy(Frozen, Outer.Bytes.GetData(), 16);
    std::memcpy(Frozen + 16, Inner.Bytes.GetData(), 6);
    // The inner bytes start 16 bytes after the data field, which sits at offset 0, so the stored
    // value is 16 * 2 + 1 = 33.
    const uintptr_t Offset = (16u << 1) | 1u;
    std::memcpy(Frozen, &Offset, sizeof(Offset));
    FWideString Printed;
    FMemoryImageString::StaticTypeLayout().Print(Frozen, FMemoryImageString::StaticTypeLayout(), Printed, 0);
    EXPECT_EQ(std::u16string(*Printed), u"\"Hi\"\n");

    FMemoryImageString Copy;
    // Copying from the frozen form fills an ordinary array again, with all three units.
    FMemoryImageString::StaticTypeLayout().CopyUnfrozen(Frozen, &Copy, FMemoryImageString::StaticTypeLayout());
    ASSERT_EQ(Copy.Data.Num(), 3);
    EXPECT_EQ(Copy.Data[1], u'i');
}

TEST(MemoryImageWriter, PolymorphicPlaceholderEmptyArrayAndPrint)
{
    FMemoryImageWriter Writer;
    FResourceArrayInterface* Resource = nullptr;
    // The source bytes are all zero, so the 0xFF found in the section must come from the writer.
    alignas(8) uint8_t Storage[8] = {};
    Writer.WriteObject(Storage, FResourceArrayInterface::StaticTypeLayout());
    const FMemoryImageSection& Section = Writer.GetSection(0);
    ASSERT_EQ(Section.Bytes.Num(), 8);
    EXPECT_EQ(Section.Bytes[0], 0xFF);
    ASSERT_EQ(Section.VtableFixups.Num(), 1);
    EXPECT_EQ(Section.VtableFixups[0].TypeNameHash, FResourceArrayInterface::StaticTypeLayout().HashedName);
    (void)Resource;

    FMemoryImageString Empty;
    FMemoryImageWriter EmptyWriter;
    EmptyWriter.WriteObject(&Empty, FMemoryImageString::StaticTypeLayout());
    // An empty array has no elements to freeze, so no second section is made and only the 16 bytes
    // of the string itself are written.
    EXPECT_EQ(EmptyWriter.NumSections(), 1);
    EXPECT_EQ(EmptyWriter.GetSection(0).Bytes.Num(), 16);

    FPlatformTypeLayoutParameters Value{8, 41};
    FWideString Printed;
    PlatformTypeLayoutParametersTypeLayout().Print(&Value, PlatformTypeLayoutParametersTypeLayout(), Printed, 0);
    // Fields print one per line, indented four spaces below the type name.
    EXPECT_EQ(std::u16string(*Printed), u"FPlatformTypeLayoutParameters\n    MaxFieldAlignment: 8\n    Flags: 41\n");
}
