/// \file Memory-image type layouts: type and field descriptors, their registry, layout and layout hash, the image
/// writer with its sections, and the core types described for it.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

class FSha1Digest;
struct FMemoryImageTypeDesc;
class FMemoryImageWriter;

// The target of an image. Flags: 2 four-byte pointers, 4 (with 2) keeps arrays and null pointers at eight bytes,
// 8 bases padded to their alignment, 16 and 32 include fields carrying field flag 1 and 2.
struct FPlatformTypeLayoutParameters
{
    uint32_t MaxFieldAlignment = 8;
    uint32_t Flags = 41;

    // The running platform's parameters, used when descriptors are registered.
    static FPlatformTypeLayoutParameters Running() { return FPlatformTypeLayoutParameters{}; }
    uint32_t LayoutPointerSize() const { return (Flags & 2) != 0 ? 4u : 8u; }
    // Size of pointers written for arrays and null pointers.
    uint32_t ImagePointerSize() const { return (Flags & 2) != 0 && (Flags & 4) == 0 ? 4u : 8u; }
    bool IncludesField(uint8_t FieldFlags) const
    {
        return ((FieldFlags & 1) == 0 || (Flags & 16) != 0) && ((FieldFlags & 2) == 0 || (Flags & 32) != 0);
    }
};

struct FMemoryImageFieldDesc
{
    const char16_t* Name = nullptr;
    const FMemoryImageTypeDesc* Type = nullptr;
    const FMemoryImageFieldDesc* Next = nullptr;
    uint32_t Offset = 0;
    uint32_t ArrayCount = 1;
    uint8_t FieldFlags = 0;
    // 0: not a bit-field.
    uint8_t BitFieldWidth = 0;
    // The name's length without a trailing "_DEPRECATED".
    uint8_t NameLength = 0;
};

enum class EMemoryImageTypeKind : uint8_t
{
    Plain = 0,
    Polymorphic = 2,
};

// A described type. Filled once by its get-descriptor function and never freed. Callbacks work on raw values laid
// out as the type describes; frozen data (pointers with bit 0 set: self-relative offsets) is never freed or grown.
struct FMemoryImageTypeDesc
{
    using FDestroyFunction = void (*)(void* Object, const FMemoryImageTypeDesc& Type);
    using FWriteFunction = void (*)(FMemoryImageWriter& Writer, const void* Object, const FMemoryImageTypeDesc& Type);
    using FCopyFunction = void (*)(const void* Object, void* Out, const FMemoryImageTypeDesc& Type);
    // Feeds the layout into the hasher; returns the size it accounts for.
    using FHashFunction = uint32_t (*)(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params,
                                       FSha1Digest& Hasher);
    using FAlignmentFunction = uint32_t (*)(const FMemoryImageTypeDesc& Type,
                                            const FPlatformTypeLayoutParameters& Params);
    using FPrintFunction = void (*)(const void* Object, const FMemoryImageTypeDesc& Type, FWideString& Out,
                                    int32_t Indent);
    using FDefaultFunction = const void* (*)();

    FMemoryImageTypeDesc* NextInBucket = nullptr;
    const char16_t* Name = nullptr;
    const FMemoryImageFieldDesc* Fields = nullptr;
    FDestroyFunction Destroy = nullptr;
    FWriteFunction Write = nullptr;
    FCopyFunction CopyUnfrozen = nullptr;
    FHashFunction AppendHash = nullptr;
    FAlignmentFunction TargetAlignment = nullptr;
    FPrintFunction Print = nullptr;
    FDefaultFunction GetDefault = nullptr;
    uint64_t HashedName = 0;
    uint32_t Size = 0;
    // -1 until the layout has been computed.
    int32_t SizeFromFields = -1;
    uint32_t Alignment = 0;
    EMemoryImageTypeKind Kind = EMemoryImageTypeKind::Plain;
    // The first NumBases fields are the bases.
    uint8_t NumBases = 0;
    // With a polymorphic kind, 0 means the type reserves and writes its own vtable pointer.
    uint8_t SuppressOwnVtable = 0;
    // Bit 0 intrinsic, bit 1 initialised.
    uint8_t Flags = 0;
    // The element type of the array template.
    const FMemoryImageTypeDesc* ElementType = nullptr;

    bool IsIntrinsic() const { return (Flags & 1) != 0; }
    bool ReservesVtable() const { return Kind != EMemoryImageTypeKind::Plain && SuppressOwnVtable == 0; }
};

// The generic composite callbacks.
void WriteCompositeValue(FMemoryImageWriter& Writer, const void* Object, const FMemoryImageTypeDesc& Type);
void CopyCompositeValue(const void* Object, void* Out, const FMemoryImageTypeDesc& Type);
uint32_t AppendCompositeHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params,
                             FSha1Digest& Hasher);
uint32_t CompositeTargetAlignment(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params);
void PrintCompositeValue(const void* Object, const FMemoryImageTypeDesc& Type, FWideString& Out, int32_t Indent);

// The hash of a type name: the name's number split off as the seed, its text upper-cased, CityHash64WithSeed over
// the 8-bit text (or its UTF-8 form when wide). The empty name gives 0.
uint64_t HashMemoryImageTypeName(const char16_t* Name);
// Length of a field name without a trailing "_DEPRECATED" (at most 255).
uint8_t MemoryImageFieldNameLength(const char16_t* Name);
// Size from fields for the given parameters (bit-field units and padding as the image lays them out).
uint32_t ComputeMemoryImageLayout(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params);
// The size a value of the type takes in an image for the given parameters.
uint32_t MemoryImageTypeSize(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params);
// Feeds the type's layout for the parameters into the hasher.
void AppendMemoryImageLayoutHash(const FMemoryImageTypeDesc& Type, const FPlatformTypeLayoutParameters& Params,
                                 FSha1Digest& Hasher);

// 4357 buckets of descriptor chains, made on first use; descriptors are only added. Not locked: registration runs
// while the library loads, on the loading thread.
class FMemoryImageTypeRegistry
{
public:
    static constexpr uint32_t NumBuckets = 4357;

    static FMemoryImageTypeRegistry& Get();
    // Pushes the descriptor at the head of its bucket's chain.
    void Register(FMemoryImageTypeDesc& Type);
    const FMemoryImageTypeDesc* GetBucketHead(uint32_t Bucket) const { return Buckets[Bucket]; }
    int32_t Num() const { return Count; }

private:
    FMemoryImageTypeDesc* Buckets[NumBuckets] = {};
    int32_t Count = 0;
};

// One block of an image. Pointers between sections are recorded as fix-ups, not written.
struct FMemoryImageSection
{
    struct FPointerFixup
    {
        int32_t TargetSection;
        uint32_t Reserved;
        uint32_t Offset;
    };
    struct FVtableFixup
    {
        uint64_t TypeNameHash;
        uint32_t BaseOffset;
        uint32_t PlaceholderOffset;
    };

    FWideString Name;
    TArray<uint8_t> Bytes;
    TArray<FPointerFixup> PointerFixups;
    TArray<FVtableFixup> VtableFixups;
    // Sorted by hashed name, each once.
    TArray<const FMemoryImageTypeDesc*> Types;
    uint32_t MaxAlignment = 1;

    // Returns the offset where the bytes start.
    uint32_t AppendBytes(const void* Data, uint32_t Size);
    // Pads with zeros to a multiple of Alignment; returns the new size.
    uint32_t Align(uint32_t Alignment);
    void AddType(const FMemoryImageTypeDesc& Type);
    TAV_BITWISE_RELOCATABLE;
};

// Writes values into sections; one writer per image, one thread.
class FMemoryImageWriter
{
public:
    explicit FMemoryImageWriter(
        const FPlatformTypeLayoutParameters& InParams = FPlatformTypeLayoutParameters::Running());
    // Writes the value of the type into the current section.
    void WriteObject(const void* Object, const FMemoryImageTypeDesc& Type);

    const FPlatformTypeLayoutParameters& GetParams() const { return Params; }
    FMemoryImageSection& GetSection() { return Sections[Current]; }
    int32_t GetSectionIndex() const { return Current; }
    int32_t NumSections() const { return Sections.Num(); }
    const FMemoryImageSection& GetSection(int32_t Index) const { return Sections[Index]; }

    uint32_t WriteBytes(const void* Data, uint32_t Size) { return GetSection().AppendBytes(Data, Size); }
    void WriteNullPointer();
    // Writes a null placeholder with a fix-up to a new section, and returns the new section's index.
    int32_t WritePointerToNewSection(const FWideString& Name);
    // The section that further writes go to.
    void SetCurrentSection(int32_t Index) { Current = Index; }

private:
    FPlatformTypeLayoutParameters Params;
    TArray<FMemoryImageSection> Sections;
    int32_t Current = 0;
};

// The array template's frozen form: {data, int32 Num, int32 Max}; data with bit 0 set is an offset from the array.
struct FMemoryImageArrayHeader
{
    const void* Data;
    int32_t Num;
    int32_t Max;
};

// Writes Count elements of the array into a new section named "FMemoryImageAllocator<element>" (a null pointer
// for no elements).
void WriteFrozenArray(const void* ArrayObject, FMemoryImageWriter& Writer, const FMemoryImageTypeDesc& ElementType,
                      int32_t Count);

// ---- The described core types -------------------------------------------------------

// Text as the image holds it.
struct FMemoryImageString
{
    TArray<char16_t> Data;

    static const FMemoryImageTypeDesc& StaticTypeLayout();
};

struct FHashedName
{
    uint64_t Hash = 0;

    static const FMemoryImageTypeDesc& StaticTypeLayout();
};

// Resource arrays in images start with their vtable pointer.
class FResourceArrayInterface
{
public:
    virtual ~FResourceArrayInterface() = default;
    // Runs the value's own virtual destroy operation without freeing its memory.
    virtual void DestroyInPlace() { this->~FResourceArrayInterface(); }

    static const FMemoryImageTypeDesc& StaticTypeLayout();
};

const FMemoryImageTypeDesc& PlatformTypeLayoutParametersTypeLayout();

// Builds and registers the four core descriptors once; returns true. Called while the library loads.
bool RegisterCoreTypeLayouts();
