/// \file JSON text into FJsonVariant: a RapidJSON parse into pooled memory, then one conversion of the document.
#include "Core/Misc/JsonVariant.h"

#include "Core/Misc/SdkAllocator.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cmath>

namespace
{
using FParsePool = rapidjson::MemoryPoolAllocator<FRapidJsonSdkAllocator>;
using FParseDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>, FParsePool, FRapidJsonSdkAllocator>;

constexpr size_t PoolChunkBytes = 65536;
constexpr size_t DocumentStackBytes = 1024;

// Iterative parsing keeps the machine stack flat however deep the text nests (text from other players and the
// network can nest arbitrarily); the conversion then refuses what is deeper than MaxParseDepth.
constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag;

bool ConvertValue(const FRapidJsonValue& Source, FJsonVariant& Out, int32 Depth)
{
    switch (Source.GetType())
    {
    case rapidjson::kNullType: Out = FJsonVariant(); return true;
    case rapidjson::kFalseType: Out = FJsonVariant(false); return true;
    case rapidjson::kTrueType: Out = FJsonVariant(true); return true;
    case rapidjson::kNumberType:
        if (Source.IsInt64())
            Out = FJsonVariant(static_cast<int64>(Source.GetInt64()));
        else if (Source.IsUint64())
            Out = FJsonVariant(static_cast<uint64>(Source.GetUint64()));
        else if (std::isfinite(Source.GetDouble()))
            Out = FJsonVariant(Source.GetDouble());
        else
            return false; // the normal-precision reading overflowed ("2e308"): no JSON number is infinite
        return true;
    case rapidjson::kStringType:
        Out = FJsonVariant(FWideString(static_cast<int32>(Source.GetStringLength()), Source.GetString()));
        return true;
    case rapidjson::kObjectType:
    {
        if (Depth >= FJsonVariant::MaxParseDepth)
            return false;
        FJsonVariant Object = FJsonVariant::MakeObject(static_cast<int32>(Source.MemberCount()));
        FJsonMemberMap& Members = *Object.GetObject();
        for (auto Member = Source.MemberBegin(); Member != Source.MemberEnd(); ++Member)
        {
            FJsonVariant Value;
            if (!ConvertValue(Member->value, Value, Depth + 1))
                return false;
            Members.Emplace(FWideString(static_cast<int32>(Member->name.GetStringLength()), Member->name.GetString()),
                            std::move(Value));
        }
        Out.MoveAssign(Object);
        return true;
    }
    case rapidjson::kArrayType:
    {
        if (Depth >= FJsonVariant::MaxParseDepth)
            return false;
        const rapidjson::SizeType Count = Source.Size();
        FJsonVariant Array = FJsonVariant::MakeArray(static_cast<int32>(Count));
        FJsonElementArray& Elements = *Array.GetArray();
        for (rapidjson::SizeType Index = 0; Index < Count; ++Index)
        {
            FJsonVariant& Element = Elements[Elements.AddDefaulted()];
            if (!ConvertValue(Source[Index], Element, Depth + 1))
                return false;
        }
        Out.MoveAssign(Array);
        return true;
    }
    }
    return false;
}

template <typename SourceEncoding, typename StreamType> bool ParseStream(StreamType& Stream, FJsonVariant& Out)
{
    FRapidJsonSdkAllocator BaseAllocator;
    FRapidJsonSdkAllocator StackAllocator;
    FParsePool Pool(PoolChunkBytes, &BaseAllocator);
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
    FJsonVariant Converted;
    if (!ConvertValue(Source, Converted, 0))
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
