/// \file Memory-image layouts: descriptors of the core types, layout, layout hash, printing and the image writer.
#include "Core/Serialization/MemoryImage.h"

#include <cstring>

#include "Core/Containers/StringConversion.h"
#include "Core/Hash/CityHash.h"
#include "Core/Hash/Sha1.h"
#include "Core/Names/InternedName.h"

namespace
{
// Works for any alignment, not just powers of two: 13 to 8 gives 20 / 8 * 8 = 16. Alignments 0 and
// 1 leave the value as it is, which also keeps the division away from zero.
inline uint32_t AlignUp(uint32_t Value, uint32_t Alignment)
{
    return Alignment > 1 ? (Value + Alignment - 1) / Alignment * Alignment : Value;
}

inline uint32_t Min(uint32_t A, uint32_t B)
{
    return A < B ? A : B;
}

void AppendIndent(FWideString& Out, int32_t Indent)
{
    for (int32_t Index = 0; Index < Indent * 4; ++Index)
        Out.AppendChar(u' ');
}

// Feeds the UTF-16 units without terminator or length, so the type name alone decides these bytes.
// Renaming a described type therefore changes its layout hash.
void HashTypeName(const FMemoryImageTypeDesc& Type, FSha1Digest& Hasher)
{
    Hasher.Update(Type.Name, uint64_t(WideTextLength(Type.Name)) * sizeof(char16_t));
}

// The four bytes go in as they lie in memory, so the digest depends on the byte order of the
// machine that computes it.
void HashUInt32(FSha1Digest& Hasher, uint32_t Value)
{
    Hasher.Update(&Value, sizeof(Value));
}

// Caps the type's own wish at the target's maximum: an 8-aligned type under a MaxFieldAlignment of
// 4 is placed at multiples of 4. Layout, hash and writer share this function, so they agree on
// field positions.
uint32_t FieldAlignment(const FMemoryImageFieldDesc& Field, const FPlatformTypeLayoutParameters& Params)
{
    return Min(Params.MaxFieldAlignment, Field.Type->TargetAlignment(*Field.Type, Params));
}

// A frozen data pointer (bit 0 set) is an offset from the field that holds it.
const uint8_t* ResolveArrayData(const void* ArrayObject)
{
    // Reading the header through memcpy leaves Data as a raw value whose low bit can be tested
    // before it is used as an address.
    FMemoryImageArrayHeader Header;
    std::memcpy(&Header, ArrayObject, sizeof(Header));
    const auto Raw = reinterpret_cast<uintptr_t>(Header.Data);
    // The offset is stored shifted left by one with bit 0 set: an offset of 16 is held as 33, and
    // 33 >> 1 gives 16 again. It counts from ArrayObject, so callers must pass the array's real
    // address and not that of a copied header.
    if ((Raw & 1) != 0)
        return static_cast<const uint8_t*>(ArrayObject) + (Raw >> 1);
    return static_cast<const uint8_t*>(Header.Data);
}

// ---- Intrinsic types -------------------------------------------------------------------

void IntrinsicWrite(FMemoryImageWriter& Writer, const void* Object, const FMemoryImageTypeDesc& Type)
{
    Writer.GetSection().Align(Type.Alignment);
    Writer.WriteBytes(Object, Type.Size);
}

void IntrinsicCopy(const void* Object, void* Out, const FMemoryImageTypeDesc& Type)
{
    std::memcpy(Out, Object, Type.Size);
}

// The returned size lets an enclosing composite advance its running offset while it hashes.
uint32_t IntrinsicHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters&, FSha1Digest& Hasher)
{
    HashTypeName(Type, Hasher);
    HashUInt32(Hasher, Type.Size);
    return Type.Size;
}

uint32_t IntrinsicAlignment(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters&)
{
    return Type.Alignment;
}

void IntrinsicPrint(const void* Object, const FMemoryImageTypeDesc& Type, FWideString& Out, int32_t)
{
    // Zeroed first because types shorter than eight bytes fill only part of it. Type.Size must not
    // exceed 8 here; the 16-byte array descriptor replaces this callback.
    uint64_t Value = 0;
    std::memcpy(&Value, Object, Type.Size);
    Out.AppendFormatted(u"%d\n", int32_t(Value));
}

// Natural alignment is assumed, equal to the size; a type that differs has to overwrite Alignment
// afterwards, as the array descriptor does. Destroy stays null because plain values own nothing.
FMemoryImageTypeDesc MakeIntrinsic(const char16_t* Name, uint32_t Size)
{
    FMemoryImageTypeDesc Type;
    Type.Name = Name;
    Type.Write = IntrinsicWrite;
    Type.CopyUnfrozen = IntrinsicCopy;
    Type.AppendHash = IntrinsicHash;
    Type.TargetAlignment = IntrinsicAlignment;
    Type.Print = IntrinsicPrint;
    Type.HashedName = HashMemoryImageTypeName(Name);
    Type.Size = Size;
    Type.SizeFromFields = int32_t(Size);
    Type.Alignment = Size;
    // 3 is intrinsic plus initialised. There are no fields to compute a size from, so
    // SizeFromFields is set directly above.
    Type.Flags = 3;
    return Type;
}

// The function-local static is built on first call and keeps one address for good. Field
// descriptors store that address, and the bit-field layout compares types by it.
const FMemoryImageTypeDesc& UInt32Type()
{
    static const FMemoryImageTypeDesc Type = MakeIntrinsic(u"unsigned int", 4);
    return Type;
}

const FMemoryImageTypeDesc& UInt64Type()
{
    static const FMemoryImageTypeDesc Type = MakeIntrinsic(u"unsigned long long", 8);
    return Type;
}

const FMemoryImageTypeDesc& WideCharType()
{
    static const FMemoryImageTypeDesc Type = MakeIntrinsic(u"wchar_t", 2);
    return Type;
}

// ---- The array template ---------------------------------------------------------------

void ArrayWrite(FMemoryImageWriter& Writer, const void* Object, const FMemoryImageTypeDesc& Type)
{
    FMemoryImageArrayHeader Header;
    std::memcpy(&Header, Object, sizeof(Header));
    // Aligns before the pointer goes out, so that pointer and counts lie together: 16 bytes with
    // 8-byte pointers, 12 with 4-byte ones. ArrayHash and MemoryImageTypeSize account for the same
    // sizes.
    Writer.GetSection().Align(Writer.GetParams().ImagePointerSize());
    // Writes the pointer slot here and the elements into their own section, then switches back, so
    // the two counts that follow land directly behind the pointer.
    WriteFrozenArray(Object, Writer, *Type.ElementType, Header.Num);
    Writer.WriteBytes(&Header.Num, 4);
    // Num goes out a second time as Max: the frozen block holds exactly the elements and has no
    // spare room.
    Writer.WriteBytes(&Header.Num, 4);
}

// Makes an ordinary array that owns its memory, whether the source is live or frozen. Out is
// treated as raw memory: whatever header it held is overwritten and not released.
void ArrayCopy(const void* Object, void* Out, const FMemoryImageTypeDesc& Type)
{
    FMemoryImageArrayHeader Source;
    std::memcpy(&Source, Object, sizeof(Source));
    // With no elements this empty header is what gets stored, and nothing is allocated.
    FMemoryImageArrayHeader Copy{nullptr, 0, 0};
    if (Source.Num > 0)
    {
        const FMemoryImageTypeDesc& Element = *Type.ElementType;
        void* Data = ArrayStorage::Resize(nullptr, Source.Num, Element.Size, 0);
        // Element copies write field by field and leave padding alone; clearing the block first
        // gives those bytes a known value.
        std::memset(Data, 0, size_t(Source.Num) * Element.Size);
        // Resolved from Object, since a frozen offset counts from the source array's own address
        // and would be wrong when taken from the local header.
        const uint8_t* From = ResolveArrayData(Object);
        for (int32_t Index = 0; Index < Source.Num; ++Index)
            Element.CopyUnfrozen(From + size_t(Index) * Element.Size,
                                 static_cast<uint8_t*>(Data) + size_t(Index) * Element.Size, Element);
        Copy = FMemoryImageArrayHeader{Data, Source.Num, Source.Num};
    }
    std::memcpy(Out, &Copy, sizeof(Copy));
}

// Hashes the template's name and the header size, pointer plus two 4-byte counts. The element type
// does not enter the digest.
uint32_t ArrayHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params, FSha1Digest& Hasher)
{
    HashTypeName(Type, Hasher);
    const uint32_t Size = Params.ImagePointerSize() + 8;
    HashUInt32(Hasher, Size);
    return Size;
}

uint32_t ArrayAlignment(const FMemoryImageTypeDesc&, const FPlatformTypeLayoutParameters& Params)
{
    return Min(Params.ImagePointerSize(), Params.MaxFieldAlignment);
}

void ArrayPrint(const void* Object, const FMemoryImageTypeDesc& Type, FWideString& Out, int32_t Indent)
{
    FMemoryImageArrayHeader Header;
    std::memcpy(&Header, Object, sizeof(Header));
    const FMemoryImageTypeDesc& Element = *Type.ElementType;
    Out.AppendFormatted(u"TArray<%s>, Num: %d\n", Element.Name, Header.Num);
    const uint8_t* Data = ResolveArrayData(Object);
    for (int32_t Index = 0; Index < Header.Num; ++Index)
    {
        AppendIndent(Out, Indent + 1);
        Out.AppendFormatted(u"[%d]: ", Index);
        Element.Print(Data + size_t(Index) * Element.Size, Element, Out, Indent + 1);
    }
}

void ArrayDestroy(void* Object, const FMemoryImageTypeDesc&)
{
    FMemoryImageArrayHeader Header;
    std::memcpy(&Header, Object, sizeof(Header));
    // Frozen data is part of the image block and was not allocated on its own, so it is left
    // alone. Data that ArrayCopy made comes from ArrayStorage and goes back to it.
    if (Header.Data != nullptr && (reinterpret_cast<uintptr_t>(Header.Data) & 1) == 0)
        ArrayStorage::Release(const_cast<void*>(Header.Data));
    // The empty header makes a second destroy do nothing, because Data is then null.
    const FMemoryImageArrayHeader Empty{nullptr, 0, 0};
    std::memcpy(Object, &Empty, sizeof(Empty));
}

const FMemoryImageTypeDesc& WideCharArrayType()
{
    static const FMemoryImageTypeDesc Type = []
    {
        // Starts from an intrinsic for its flags and fixed size, then replaces the callbacks. The
        // size of 16 would also give alignment 16, hence the 8 set next.
        FMemoryImageTypeDesc Array = MakeIntrinsic(u"(TArray<T, AllocatorType>)", 16);
        Array.Alignment = 8;
        Array.Write = ArrayWrite;
        Array.CopyUnfrozen = ArrayCopy;
        Array.AppendHash = ArrayHash;
        Array.TargetAlignment = ArrayAlignment;
        Array.Print = ArrayPrint;
        Array.Destroy = ArrayDestroy;
        Array.ElementType = &WideCharType();
        return Array;
    }();
    return Type;
}

// ---- Filling composite descriptors ------------------------------------------------------

FMemoryImageFieldDesc MakeField(const char16_t* Name, const FMemoryImageTypeDesc& Type, uint32_t Offset)
{
    FMemoryImageFieldDesc Field;
    Field.Name = Name;
    Field.Type = &Type;
    Field.Offset = Offset;
    Field.NameLength = MemoryImageFieldNameLength(Name);
    return Field;
}

// Leaves SizeFromFields at -1 and the initialised flag clear until FinishComposite runs. Size and
// Alignment describe the value in memory and are taken as given, not checked against the fields.
FMemoryImageTypeDesc MakeComposite(const char16_t* Name, uint32_t Size, uint32_t Alignment,
                                   const FMemoryImageFieldDesc* Fields)
{
    FMemoryImageTypeDesc Type;
    Type.Name = Name;
    Type.Fields = Fields;
    Type.Write = WriteCompositeValue;
    Type.CopyUnfrozen = CopyCompositeValue;
    Type.AppendHash = AppendCompositeHash;
    Type.TargetAlignment = CompositeTargetAlignment;
    Type.Print = PrintCompositeValue;
    Type.GetDefault = [] { return static_cast<const void*>(nullptr); };
    Type.HashedName = HashMemoryImageTypeName(Name);
    Type.Size = Size;
    Type.Alignment = Alignment;
    return Type;
}

// Call this last: the layout reads Kind, NumBases and Fields, so changing them afterwards would
// leave SizeFromFields stale.
void FinishComposite(FMemoryImageTypeDesc& Type)
{
    Type.SizeFromFields = int32_t(ComputeMemoryImageLayout(Type, FPlatformTypeLayoutParameters::Running()));
    Type.Flags |= 2;
}

void PrintMemoryImageString(const void* Object, const FMemoryImageTypeDesc&, FWideString& Out, int32_t)
{
    FMemoryImageArrayHeader Header;
    std::memcpy(&Header, Object, sizeof(Header));
    // An empty array may have null data, so it is printed as a pair of quotes before any pointer
    // is resolved.
    if (Header.Num <= 0)
    {
        Out += u"\"\"\n";
        return;
    }
    const auto* Text = reinterpret_cast<const char16_t*>(ResolveArrayData(Object));
    Out.AppendChar(u'"');
    // Num can count the terminator: "abc" stored with it has Num 4 but text length 3, and three
    // characters are printed.
    Out.AppendRange(Text, WideTextLength(Text) < Header.Num ? WideTextLength(Text) : Header.Num);
    Out += u"\"\n";
}
} // namespace

// ---- Names --------------------------------------------------------------------------------

uint64_t HashMemoryImageTypeName(const char16_t* Name)
{
    // Zero is returned before the suffix parser sees the text, so null and empty names share one
    // hash.
    if (Name == nullptr || *Name == 0)
        return 0;
    int32_t Length = WideTextLength(Name);
    // The number becomes the hash seed, so names that differ just in their number hash the same
    // text with different seeds.
    const int32_t Number = ParseNameNumberSuffixWide(Name, Length);
    // The name pool folds case, so the hash does too; computing it from the text keeps the pool (and the
    // allocator) untouched while the library loads.
    // Type names are short; the local room keeps hashing at load free of allocation.
    char16_t Local[256];
    TArray<char16_t> Heap;
    char16_t* Upper = Local;
    // Names of up to 256 units stay in the local array; longer ones take the heap.
    if (Length > int32_t(sizeof(Local) / sizeof(Local[0])))
    {
        Heap.SetNumUnconstructed(Length);
        Upper = Heap.GetData();
    }
    bool bWide = false;
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        Upper[Index] = ToUpperAscii(Name[Index]);
        bWide |= Name[Index] > 127;
    }
    // For units up to 127 the 8-bit text and its UTF-8 form are the same bytes, so this branch
    // skips the converter without changing the result.
    if (!bWide)
    {
        char Narrow[256];
        TArray<char> NarrowHeap;
        char* Bytes = Narrow;
        if (Length > int32_t(sizeof(Narrow)))
        {
            NarrowHeap.SetNumUnconstructed(Length);
            Bytes = NarrowHeap.GetData();
        }
        for (int32_t Index = 0; Index < Length; ++Index)
            Bytes[Index] = char(Upper[Index]);
        return CityHash64WithSeed(Bytes, size_t(Length), uint64_t(uint32_t(Number)));
    }
    TWideToUtf8Buffer Utf8(Upper, Length, 0);
    // Uses the converted length, since a non-ASCII character takes more than one byte in UTF-8.
    return CityHash64WithSeed(Utf8.GetData(), size_t(Utf8.GetLength()), uint64_t(uint32_t(Number)));
}

uint8_t MemoryImageFieldNameLength(const char16_t* Name)
{
    static constexpr char16_t Suffix[] = u"_DEPRECATED";
    // The array size counts the terminator, hence the -1, which leaves 11. "Foo_DEPRECATED" has 14
    // units and gives 3. The comparison is case-sensitive.
    constexpr int32_t SuffixLength = int32_t(sizeof(Suffix) / sizeof(Suffix[0])) - 1;
    int32_t Length = Name != nullptr ? WideTextLength(Name) : 0;
    if (Length >= SuffixLength &&
        std::memcmp(Name + Length - SuffixLength, Suffix, sizeof(char16_t) * SuffixLength) == 0)
        Length -= SuffixLength;
    // Clamped because a plain conversion to 8 bits would wrap: 300 would become 44.
    return uint8_t(Length < 255 ? Length : 255);
}

// ---- Layout ---------------------------------------------------------------------------------

uint32_t MemoryImageTypeSize(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params)
{
    // Arrays must be tested first. Their descriptor is also marked intrinsic with size 16, which
    // would be wrong for targets with 4-byte pointers, where the header takes 12.
    if (Type.ElementType != nullptr)
        return Params.ImagePointerSize() + 8;
    // Taken together, intrinsics answer with their stored size and composites, with or without
    // fields, are laid out for the target. A plain type without fields gives 0.
    if (Type.IsIntrinsic() || Type.Fields == nullptr)
        return Type.Fields == nullptr && !Type.IsIntrinsic() ? ComputeMemoryImageLayout(Type, Params) : Type.Size;
    return ComputeMemoryImageLayout(Type, Params);
}

// Walks the field list with a running offset. Bit-fields gather in an open unit that takes space
// only when it is closed, so the unit must be closed before an ordinary field is placed and once
// more at the end.
uint32_t ComputeMemoryImageLayout(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params)
{
    uint32_t Offset = Type.ReservesVtable() ? Params.LayoutPointerSize() : 0;
    const FMemoryImageTypeDesc* UnitType = nullptr;
    uint32_t UnitBits = 0;
    auto CloseUnit = [&]
    {
        // Does nothing when no unit is open, so callers need not check.
        if (UnitType != nullptr)
        {
            Offset = AlignUp(Offset, Min(Params.MaxFieldAlignment, UnitType->Alignment)) + UnitType->Size;
            UnitType = nullptr;
            UnitBits = 0;
        }
    };
    int32_t FieldIndex = 0;
    // FieldIndex advances for left-out fields too, because the increment sits in the loop header.
    // The first NumBases positions thus stay the bases whatever the target includes.
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next, ++FieldIndex)
    {
        if (!Params.IncludesField(Field->FieldFlags))
            continue;
        if (Field->BitFieldWidth != 0)
        {
            // A unit is shared while the type is the same and the bits fit: in a 4-byte type,
            // widths 20 and 10 share one unit, and a further 5 would make 35 > 32 and opens a new
            // one.
            if (UnitType != Field->Type || UnitBits + Field->BitFieldWidth > Field->Type->Size * 8)
                CloseUnit();
            UnitType = Field->Type;
            UnitBits += Field->BitFieldWidth;
            continue;
        }
        CloseUnit();
        const bool bIsBase = FieldIndex < Type.NumBases;
        const uint32_t Alignment = FieldAlignment(*Field, Params);
        Offset = AlignUp(Offset, Alignment);
        uint32_t Size = MemoryImageTypeSize(*Field->Type, Params);
        if (Size == 0)
        {
            // An empty first base takes no room; another empty base or member counts as one byte.
            if (bIsBase && FieldIndex == 0)
                continue;
            Size = 1;
        }
        // A base with an 8-byte and a 4-byte field has size 12 and alignment 8. Without flag 8 the
        // next field may start at 12, in the base's tail; with it, or for a member, the size is
        // rounded to 16.
        if (bIsBase && (Params.Flags & 8) == 0)
            Offset += Size;
        else
            Offset += AlignUp(Size, Alignment) * Field->ArrayCount;
    }
    CloseUnit();
    // Has no tail padding; whoever places the value rounds it up to the alignment it needs.
    return Offset;
}

// ---- Composite callbacks -------------------------------------------------------------------

uint32_t CompositeTargetAlignment(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params)
{
    uint32_t Alignment = Type.ReservesVtable() ? Params.LayoutPointerSize() : 1;
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next)
    {
        if (Params.IncludesField(Field->FieldFlags))
        {
            const uint32_t FieldAlign = Field->Type->TargetAlignment(*Field->Type, Params);
            Alignment = FieldAlign > Alignment ? FieldAlign : Alignment;
        }
    }
    // Capped once at the end, so a vtable pointer obeys the target's maximum just as the fields
    // do.
    return Min(Alignment, Params.MaxFieldAlignment);
}

void WriteCompositeValue(FMemoryImageWriter& Writer, const void* Object, const FMemoryImageTypeDesc& Type)
{
    const FPlatformTypeLayoutParameters& Params = Writer.GetParams();
    // Reads fields at their offsets in memory but places them by the target's alignment, so the
    // two layouts may differ. Start is kept to work out the tail padding.
    const uint32_t Start = Writer.GetSection().Align(CompositeTargetAlignment(Type, Params));
    Writer.GetSection().AddType(Type);
    if (Type.ReservesVtable())
    {
        // The slot is filled with ones and recorded by type-name hash and offset; whoever loads
        // the image must put the real vtable pointer there before a virtual call.
        const uint64_t Placeholder = ~uint64_t(0);
        const uint32_t At = Writer.WriteBytes(&Placeholder, Params.LayoutPointerSize());
        Writer.GetSection().VtableFixups.Add(FMemoryImageSection::FVtableFixup{Type.HashedName, 0, At});
    }
    const auto* Bytes = static_cast<const uint8_t*>(Object);
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next)
    {
        if (!Params.IncludesField(Field->FieldFlags) || Field->BitFieldWidth != 0)
            continue;
        // The section is fetched anew for each use because writing an array field can add sections
        // and move their storage; a reference held across Write could dangle.
        Writer.GetSection().Align(FieldAlignment(*Field, Params));
        for (uint32_t Index = 0; Index < Field->ArrayCount; ++Index)
            Field->Type->Write(Writer, Bytes + Field->Offset + Index * Field->Type->Size, *Field->Type);
    }
    const uint32_t End = uint32_t(Writer.GetSection().Bytes.Num());
    // Pads the tail so the next value can follow directly: 12 bytes at alignment 8 become 16, with
    // four zeros added in one pass. Larger gaps go out in pieces of 16.
    const uint32_t Size = AlignUp(End - Start, CompositeTargetAlignment(Type, Params));
    static const uint8_t Zeros[16] = {};
    for (uint32_t Pad = End - Start; Pad < Size; Pad += 16)
        Writer.WriteBytes(Zeros, Size - Pad < 16 ? Size - Pad : 16);
}

void CopyCompositeValue(const void* Object, void* Out, const FMemoryImageTypeDesc& Type)
{
    const auto* From = static_cast<const uint8_t*>(Object);
    auto* To = static_cast<uint8_t*>(Out);
    // The pointer is copied as it stands, so a frozen source must already have its real vtable
    // pointer in place.
    if (Type.ReservesVtable())
        std::memcpy(To, From, sizeof(void*));
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next)
    {
        if (Field->BitFieldWidth != 0)
            continue;
        for (uint32_t Index = 0; Index < Field->ArrayCount; ++Index)
        {
            const uint32_t At = Field->Offset + Index * Field->Type->Size;
            Field->Type->CopyUnfrozen(From + At, To + At, *Field->Type);
        }
    }
}

// The order of updates is part of the hash. PlatformTypeLayoutParametersTypeLayout feeds its name,
// then offset 0, count 1, "unsigned int" and 4, then offset 4 and the same again, and returns 8.
// Field names are not hashed, so renaming a field keeps the digest.
uint32_t AppendCompositeHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params,
                             FSha1Digest& Hasher)
{
    HashTypeName(Type, Hasher);
    // Without fields, the size is the one thing left to describe: the pointer size for a type with
    // its own vtable, else 0.
    if (Type.Fields == nullptr)
    {
        const uint32_t Size = ComputeMemoryImageLayout(Type, Params);
        HashUInt32(Hasher, Size);
        return Size;
    }
    uint32_t Offset = Type.ReservesVtable() ? Params.LayoutPointerSize() : 0;
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next)
    {
        if (!Params.IncludesField(Field->FieldFlags))
            continue;
        Offset = AlignUp(Offset, FieldAlignment(*Field, Params));
        HashUInt32(Hasher, Offset);
        if (Field->BitFieldWidth != 0)
        {
            Hasher.Update(&Field->BitFieldWidth, 1);
            continue;
        }
        HashUInt32(Hasher, Field->ArrayCount);
        Offset += Field->Type->AppendHash(*Field->Type, Params, Hasher) * Field->ArrayCount;
    }
    return Offset;
}

void AppendMemoryImageLayoutHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params,
                                 FSha1Digest& Hasher)
{
    Type.AppendHash(Type, Params, Hasher);
}

void PrintCompositeValue(const void* Object, const FMemoryImageTypeDesc& Type, FWideString& Out, int32_t Indent)
{
    Out.AppendFormatted(u"%s\n", Type.Name);
    // The object printed is in memory here, so the running parameters decide which fields it
    // shows.
    const FPlatformTypeLayoutParameters Params = FPlatformTypeLayoutParameters::Running();
    for (const FMemoryImageFieldDesc* Field = Type.Fields; Field != nullptr; Field = Field->Next)
    {
        if (!Params.IncludesField(Field->FieldFlags))
            continue;
        AppendIndent(Out, Indent + 1);
        Out.AppendFormatted(u"%s: ", Field->Name);
        if (Field->BitFieldWidth != 0)
            Out += u"(BITFIELD)\n";
        else
            Field->Type->Print(static_cast<const uint8_t*>(Object) + Field->Offset, *Field->Type, Out, Indent + 1);
    }
}

// ---- Registry, sections and writer ---------------------------------------------------------------

FMemoryImageTypeRegistry& FMemoryImageTypeRegistry::Get()
{
    // Zero-initialised buckets, so building it at load allocates nothing.
    static FMemoryImageTypeRegistry Registry;
    return Registry;
}

// Links the descriptor itself into the chain, so it must stay alive and be registered once:
// registering it again while it is the head would make it point to itself.
void FMemoryImageTypeRegistry::Register(FMemoryImageTypeDesc& Type)
{
    const uint32_t Bucket = uint32_t(Type.HashedName % NumBuckets);
    Type.NextInBucket = Buckets[Bucket];
    Buckets[Bucket] = &Type;
    ++Count;
}

// With size 0, Data is not touched and the current end is returned.
uint32_t FMemoryImageSection::AppendBytes(const void* Data, uint32_t Size)
{
    const uint32_t Offset = uint32_t(Bytes.Num());
    if (Size != 0)
        Bytes.Append(static_cast<const uint8_t*>(Data), int32_t(Size));
    return Offset;
}

uint32_t FMemoryImageSection::Align(uint32_t Alignment)
{
    const uint32_t Aligned = AlignUp(uint32_t(Bytes.Num()), Alignment);
    if (Aligned > uint32_t(Bytes.Num()))
        Bytes.AddZeroed(int32_t(Aligned - uint32_t(Bytes.Num())));
    // Recorded even when no padding was needed. Offsets are aligned relative to the section's
    // start, so they hold in memory only if the section itself is placed at this alignment.
    MaxAlignment = Alignment > MaxAlignment ? Alignment : MaxAlignment;
    return Aligned;
}

void FMemoryImageSection::AddType(const FMemoryImageTypeDesc& Type)
{
    // Binary search for the first entry whose hash is not smaller. Inserting there keeps the
    // order, and an equal hash there means the type is already listed.
    int32_t Low = 0;
    int32_t High = Types.Num();
    while (Low < High)
    {
        const int32_t Mid = (Low + High) / 2;
        if (Types[Mid]->HashedName < Type.HashedName)
            Low = Mid + 1;
        else
            High = Mid;
    }
    if (Low < Types.Num() && Types[Low]->HashedName == Type.HashedName)
        return;
    Types.Insert(&Type, Low);
}

FMemoryImageWriter::FMemoryImageWriter(const FPlatformTypeLayoutParameters& InParams) : Params(InParams)
{
    // Section 0 must exist from the start, because Current is 0 and GetSection indexes without a
    // check.
    Sections.AddDefaulted(1);
}

void FMemoryImageWriter::WriteObject(const void* Object, const FMemoryImageTypeDesc& Type)
{
    Type.Write(*this, Object, Type);
}

void FMemoryImageWriter::WriteNullPointer()
{
    const uint64_t Null = 0;
    GetSection().Align(Params.ImagePointerSize());
    WriteBytes(&Null, Params.ImagePointerSize());
}

int32_t FMemoryImageWriter::WritePointerToNewSection(const FWideString& Name)
{
    const uint64_t Null = 0;
    GetSection().Align(Params.ImagePointerSize());
    const uint32_t At = WriteBytes(&Null, Params.ImagePointerSize());
    // The index is taken before the section is added, and the fix-up is stored before the array
    // can grow. Current does not change: the caller has to switch to the new section itself.
    const int32_t Target = Sections.Num();
    GetSection().PointerFixups.Add(FMemoryImageSection::FPointerFixup{Target, 0, At});
    Sections.AddDefaulted(1);
    Sections[Target].Name = Name;
    return Target;
}

void WriteFrozenArray(const void* ArrayObject, FMemoryImageWriter& Writer, const FMemoryImageTypeDesc& ElementType,
                      int32_t Count)
{
    if (Count <= 0)
    {
        Writer.WriteNullPointer();
        return;
    }
    // Remembered because elements may hold arrays that open further sections; each level returns
    // to the one it came from.
    const int32_t Outer = Writer.GetSectionIndex();
    const int32_t Target =
        Writer.WritePointerToNewSection(FWideString::Sprintf(u"FMemoryImageAllocator<%s>", ElementType.Name));
    Writer.SetCurrentSection(Target);
    const uint32_t Alignment = ElementType.TargetAlignment(ElementType, Writer.GetParams());
    Writer.GetSection().Align(Alignment);
    const uint8_t* Data = ResolveArrayData(ArrayObject);
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        ElementType.Write(Writer, Data + size_t(Index) * ElementType.Size, ElementType);
        // Padding after each element, the last included, keeps the stride constant, so a reader
        // can step through the block by the padded size.
        Writer.GetSection().Align(Alignment);
    }
    Writer.SetCurrentSection(Outer);
}

// ---- The described core types ----------------------------------------------------------------------

const FMemoryImageTypeDesc& FMemoryImageString::StaticTypeLayout()
{
    static const FMemoryImageFieldDesc Data = MakeField(u"Data", WideCharArrayType(), 0);
    // Not const, because registration writes the chain link into the descriptor.
    static FMemoryImageTypeDesc Type = []
    {
        FMemoryImageTypeDesc Desc = MakeComposite(u"FMemoryImageString", 16, 8, &Data);
        // The array is the string's one field, at offset 0, so the string's address also serves as
        // the array's address for destroying and printing.
        Desc.Destroy = [](void* Object, const FMemoryImageTypeDesc&) { ArrayDestroy(Object, WideCharArrayType()); };
        Desc.Print = PrintMemoryImageString;
        FinishComposite(Desc);
        return Desc;
    }();
    return Type;
}

const FMemoryImageTypeDesc& FHashedName::StaticTypeLayout()
{
    static const FMemoryImageFieldDesc Hash = MakeField(u"Hash", UInt64Type(), 0);
    static FMemoryImageTypeDesc Type = []
    {
        FMemoryImageTypeDesc Desc = MakeComposite(u"FHashedName", 8, 8, &Hash);
        FinishComposite(Desc);
        return Desc;
    }();
    return Type;
}

const FMemoryImageTypeDesc& PlatformTypeLayoutParametersTypeLayout()
{
    // Built before the field that links to it. The list runs in memory order, offset 0 then 4,
    // since the writer emits fields in list order.
    static const FMemoryImageFieldDesc Flags = MakeField(u"Flags", UInt32Type(), 4);
    static const FMemoryImageFieldDesc MaxFieldAlignment = []
    {
        FMemoryImageFieldDesc Field = MakeField(u"MaxFieldAlignment", UInt32Type(), 0);
        Field.Next = &Flags;
        return Field;
    }();
    static FMemoryImageTypeDesc Type = []
    {
        FMemoryImageTypeDesc Desc = MakeComposite(u"FPlatformTypeLayoutParameters", 8, 4, &MaxFieldAlignment);
        FinishComposite(Desc);
        return Desc;
    }();
    return Type;
}

const FMemoryImageTypeDesc& FResourceArrayInterface::StaticTypeLayout()
{
    static FMemoryImageTypeDesc Type = []
    {
        FMemoryImageTypeDesc Desc = MakeComposite(u"FResourceArrayInterface", 8, 8, nullptr);
        // Set before FinishComposite so that the vtable slot is counted: the type has no fields,
        // and its 8 bytes come from that pointer alone.
        Desc.Kind = EMemoryImageTypeKind::Polymorphic;
        Desc.Destroy = [](void* Object, const FMemoryImageTypeDesc&)
        { static_cast<FResourceArrayInterface*>(Object)->DestroyInPlace(); };
        FinishComposite(Desc);
        return Desc;
    }();
    return Type;
}

bool RegisterCoreTypeLayouts()
{
    // The static's initialiser runs once, so repeated calls cannot link a descriptor twice. The
    // const_casts below are valid because these four descriptors are non-const statics.
    static const bool bRegistered = []
    {
        FMemoryImageTypeRegistry& Registry = FMemoryImageTypeRegistry::Get();
        Registry.Register(const_cast<FMemoryImageTypeDesc&>(FResourceArrayInterface::StaticTypeLayout()));
        Registry.Register(const_cast<FMemoryImageTypeDesc&>(FMemoryImageString::StaticTypeLayout()));
        Registry.Register(const_cast<FMemoryImageTypeDesc&>(PlatformTypeLayoutParametersTypeLayout()));
        Registry.Register(const_cast<FMemoryImageTypeDesc&>(FHashedName::StaticTypeLayout()));
        return true;
    }();
    return bRegistered;
}
