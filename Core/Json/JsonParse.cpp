/// \file JSON text into FJsonVariant: a RapidJSON parse into pooled memory, then one conversion of the document.
#include "Core/Json/JsonVariant.h"

#include "Core/Memory/SdkAllocator.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cmath>

namespace
{
using FParsePool = rapidjson::MemoryPoolAllocator<FRapidJsonSdkAllocator>;
using FParseDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>, FParsePool, FRapidJsonSdkAllocator>;

// Pool chunks are 64 KiB blocks, headers included: a block just past 64 KiB would make every release of it sweep the
// C runtime's small-block lists.
constexpr size_t PoolChunkBytes = 65536 - 128;
constexpr size_t DocumentStackBytes = 1024;
constexpr size_t FirstChunkBytes = 16384;

// Iterative parsing keeps the machine stack flat however deep the text nests (text from other players and the
// network can nest arbitrarily); the conversion then refuses what is deeper than MaxParseDepth.
constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag;

// Values are built in place (the result of each call is the caller's element or member); false means a nesting
// beyond the limit or a number that is not finite, and the partial value is dropped by the caller.
FJsonVariant ConvertValue(const FRapidJsonValue& Source, int32 Depth, bool& bFailed)
{
    switch (Source.GetType())
    {
    case rapidjson::kNullType:
        return FJsonVariant();
    case rapidjson::kFalseType:
        return FJsonVariant(false);
    case rapidjson::kTrueType:
        return FJsonVariant(true);
    case rapidjson::kNumberType:
        if (Source.IsInt64())
            return FJsonVariant(static_cast<int64>(Source.GetInt64()));
        if (Source.IsUint64())
            return FJsonVariant(static_cast<uint64>(Source.GetUint64()));
        if (std::isfinite(Source.GetDouble()))
            return FJsonVariant(Source.GetDouble());
        // The normal-precision reading overflowed ("2e308"): no JSON number is infinite.
        bFailed = true;
        return FJsonVariant();
    case rapidjson::kStringType:
        return FJsonVariant(FWideString(static_cast<int32>(Source.GetStringLength()), Source.GetString()));
    case rapidjson::kObjectType:
    {
        if (Depth >= FJsonVariant::MaxParseDepth)
        {
            bFailed = true;
            return FJsonVariant();
        }
        FJsonVariant Object = FJsonVariant::MakeObject(static_cast<int32>(Source.MemberCount()));
        FJsonMemberMap& Members = *Object.GetObject();
        for (auto Member = Source.MemberBegin(); Member != Source.MemberEnd() && !bFailed; ++Member)
        {
            Members.Emplace(FWideString(static_cast<int32>(Member->name.GetStringLength()), Member->name.GetString()),
                            ConvertValue(Member->value, Depth + 1, bFailed));
        }
        return Object;
    }
    case rapidjson::kArrayType:
    {
        if (Depth >= FJsonVariant::MaxParseDepth)
        {
            bFailed = true;
            return FJsonVariant();
        }
        const rapidjson::SizeType Count = Source.Size();
        FJsonVariant Array = FJsonVariant::MakeArray(static_cast<int32>(Count));
        FJsonElementArray& Elements = *Array.GetArray();
        for (rapidjson::SizeType Index = 0; Index < Count && !bFailed; ++Index)
            Elements.Emplace(ConvertValue(Source[Index], Depth + 1, bFailed));
        return Array;
    }
    }
    bFailed = true;
    return FJsonVariant();
}

template <typename SourceEncoding, typename StreamType> bool ParseStream(StreamType& Stream, FJsonVariant& Out)
{
    FRapidJsonSdkAllocator BaseAllocator;
    FRapidJsonSdkAllocator StackAllocator;
    // Small documents fit in the first chunk, here on the stack; larger ones go on in pooled heap chunks.
    alignas(16) unsigned char FirstChunk[FirstChunkBytes];
    FParsePool Pool(FirstChunk, sizeof(FirstChunk), PoolChunkBytes, &BaseAllocator);
    FParseDocument Document(&Pool, DocumentStackBytes, &StackAllocator);
    Document.template ParseStream<ParseFlags, SourceEncoding>(Stream);
    if (Document.HasParseError())
        return false;
    return FJsonVariant::ConvertFromRapidJson(Document, Out);
}
} // namespace

void* FRapidJsonSdkAllocator::Malloc(size_t Size)
{
    if (Size == 0)
        return nullptr;
    void* Block = GetSdkAllocator().Allocate(Size, 0);
    if (Block == nullptr)
        SdkOutOfMemory(Size);
    return Block;
}

void* FRapidJsonSdkAllocator::Realloc(void* Block, size_t /*OldSize*/, size_t NewSize)
{
    if (NewSize == 0)
    {
        Free(Block);
        return nullptr;
    }
    void* Moved = GetSdkAllocator().Reallocate(Block, NewSize, 0);
    if (Moved == nullptr)
        SdkOutOfMemory(NewSize);
    return Moved;
}

void FRapidJsonSdkAllocator::Free(void* Block)
{
    if (Block != nullptr)
        GetSdkAllocator().Free(Block);
}

bool FJsonVariant::ConvertFromRapidJson(const FRapidJsonValue& Source, FJsonVariant& Out)
{
    bool bFailed = false;
    FJsonVariant Converted = ConvertValue(Source, 0, bFailed);
    if (bFailed)
        return false;
    Out.MoveAssign(Converted);
    return true;
}

bool FJsonVariant::ParseWideText(const FWideString& Text, FJsonVariant& Out)
{
    rapidjson::GenericStringStream<rapidjson::UTF16<char16_t>> Stream(*Text);
    return ParseStream<rapidjson::UTF16<char16_t>>(Stream, Out);
}

bool FJsonVariant::ParseUtf8Bytes(const uint8* Bytes, int64 Count, FJsonVariant& Out)
{
    if (Bytes == nullptr || Count < 0)
        Count = 0;
    const uint8* Cursor = Bytes;
    const uint8* End = Bytes + Count;
    // Each byte of the byte-order mark is dropped on its own, so a lone leading BB or BF goes too.
    if (Cursor != End && *Cursor == 0xEF)
        ++Cursor;
    if (Cursor != End && *Cursor == 0xBB)
        ++Cursor;
    if (Cursor != End && *Cursor == 0xBF)
        ++Cursor;
    rapidjson::MemoryStream Stream(reinterpret_cast<const char*>(Cursor), static_cast<size_t>(End - Cursor));
    return ParseStream<rapidjson::UTF8<char>>(Stream, Out);
}
