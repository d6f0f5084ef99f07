/// \file JSON text into FJsonVariant: a RapidJSON parse whose events build the value, and the conversion of a parsed
/// RapidJSON document.
#include "Core/Json/JsonVariant.h"

#include "Core/Json/JsonStreamReader.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Text/WideCStr.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include <emmintrin.h>

namespace
{
// The builder's first value stack lies on the machine stack, so that most documents need no heap block for it; the
// reader's own stack starts at 256 bytes.
constexpr size_t FirstStackBytes = 16384;
constexpr size_t ReaderStackBytes = 256;

// RapidJSON's default flags: the reader recurses once per nesting level, and every handler here refuses a container
// deeper than MaxParseDepth when it opens, before the reader goes deeper, so text from other players and the network
// however deeply nested costs at most that many levels of machine stack (about 60 KB optimised).
constexpr unsigned ParseFlags = rapidjson::kParseDefaultFlags;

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
        return FJsonVariant(static_cast<int32>(Source.GetStringLength()), Source.GetString());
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
            Members.Emplace(FWideString(static_cast<int32>(Member->name.GetStringLength()), Member->name.GetString()),
                            ConvertValue(Member->value, Depth + 1, bFailed));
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

// The map hashes of the keys met in one parse. Objects in an array repeat the same few keys, and comparing a key
// with the ones last seen in its set costs less than hashing it again; a miss hashes and takes the set's older
// entry. Entries hold their own copy of the text, so nothing here refers to a key the value may free (a repeated
// member's).
class FKeyHashCache
{
public:
    FKeyHashCache() { std::memset(Lengths, 0xFF, sizeof(Lengths)); }

    uint32 Hash(const FWideString& Key)
    {
        const int32 Length = Key.Len();
        if (Length == 0 || Length > MaxUnits)
            return THashKeyTraits<FWideString>::Hash(Key);
        const char16_t* Text = *Key;
        const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
        const size_t Size = sizeof(char16_t) * size_t(Length);
        // The first and last eight bytes (four, or the one unit, in shorter keys): together with the length they
        // are the whole of a key of up to eight units, and they choose the set from every unit of it, so numbered
        // keys ("slot12", "slot16") do not share one.
        uint64 Head = 0;
        uint64 Tail = 0;
        if (Size >= 8)
        {
            std::memcpy(&Head, Bytes, 8);
            std::memcpy(&Tail, Bytes + Size - 8, 8);
        }
        else if (Size >= 4)
        {
            uint32 Head32, Tail32;
            std::memcpy(&Head32, Bytes, 4);
            std::memcpy(&Tail32, Bytes + Size - 4, 4);
            Head = Head32;
            Tail = Tail32;
        }
        else
        {
            Head = Text[0];
        }
        const uint64 Mix = (Head * 0x9E3779B97F4A7C15ull) ^ ((Tail + uint64(Length)) * 0xC2B2AE3D27D4EB4Full);
        const uint32 Set = static_cast<uint32>(Mix >> (64 - SetBits));
        const uint32 First = Set * Ways;
        for (uint32 Way = 0; Way < Ways; ++Way)
        {
            const uint32 Index = First + Way;
            if (Lengths[Index] == Length && Heads[Index] == Head && Tails[Index] == Tail &&
                (Size <= 16 || SameBytes(Units[Index] + 4, Text + 4, Size - 16)))
            {
                Newest[Set] = static_cast<uint8>(Way);
                return Hashes[Index];
            }
        }
        const uint32 Index = First + (Newest[Set] ^ 1u);
        Newest[Set] ^= 1u;
        Lengths[Index] = Length;
        Heads[Index] = Head;
        Tails[Index] = Tail;
        if (Size > 16)
            std::memcpy(Units[Index], Text, Size);
        Hashes[Index] = THashKeyTraits<FWideString>::Hash(Key);
        return Hashes[Index];
    }

private:
    static constexpr int32 MaxUnits = 24;
    static constexpr uint32 SetBits = 6;
    static constexpr uint32 Ways = 2;
    static constexpr uint32 EntryCount = Ways << SetBits;

    // Two texts' first Bytes (even, at least 2) compared by overlapping loads from both ends: no loop up to 16 bytes,
    // and no load past either text.
    template <typename WordType>
    static bool SameWordsAtEnds(const unsigned char* A, const unsigned char* B, size_t Bytes)
    {
        WordType FirstA, FirstB, LastA, LastB;
        std::memcpy(&FirstA, A, sizeof(WordType));
        std::memcpy(&FirstB, B, sizeof(WordType));
        std::memcpy(&LastA, A + Bytes - sizeof(WordType), sizeof(WordType));
        std::memcpy(&LastB, B + Bytes - sizeof(WordType), sizeof(WordType));
        return ((FirstA ^ FirstB) | (LastA ^ LastB)) == 0;
    }
    static bool SameBytes(const char16_t* TextA, const char16_t* TextB, size_t Bytes)
    {
        const auto* A = reinterpret_cast<const unsigned char*>(TextA);
        const auto* B = reinterpret_cast<const unsigned char*>(TextB);
        while (Bytes > 16)
        {
            if (!SameWordsAtEnds<uint64>(A, B, 16))
                return false;
            A += 16;
            B += 16;
            Bytes -= 16;
        }
        if (Bytes >= 8)
            return SameWordsAtEnds<uint64>(A, B, Bytes);
        if (Bytes >= 4)
            return SameWordsAtEnds<uint32>(A, B, Bytes);
        return SameWordsAtEnds<uint16>(A, B, Bytes);
    }

    // Only the lengths are set up front (-1 matches no key); the rest of an entry is written when it is taken.
    int32 Lengths[EntryCount];
    uint8 Newest[EntryCount / Ways] = {};
    uint32 Hashes[EntryCount];
    uint64 Heads[EntryCount];
    uint64 Tails[EntryCount];
    char16_t Units[EntryCount][MaxUnits];
};

// Builds the value straight from the reader's events. Finished values wait on a stack (an open object's keys and
// values alternate on it) until their container closes; the close brings the member or element count, so each
// map and array is made once at its final size and its values are moved in without copying their payloads.
class FVariantBuilder
{
public:
    FVariantBuilder() : Items(reinterpret_cast<FJsonVariant*>(FirstItems)), Max(FirstItemCount) {}
    FVariantBuilder(const FVariantBuilder&) = delete;
    FVariantBuilder& operator=(const FVariantBuilder&) = delete;
    ~FVariantBuilder()
    {
        for (int32 Index = 0; Index < Num; ++Index)
            Items[Index].~FJsonVariant();
        if (Items != reinterpret_cast<FJsonVariant*>(FirstItems))
            GetSdkAllocator().Free(Items);
    }

    // The root value after a successful parse.
    void TakeRoot(FJsonVariant& Out)
    {
        assert(Num == 1);
        Out.MoveAssign(Items[0]);
        Items[0].~FJsonVariant();
        Num = 0;
    }

    bool Number(const FJsonNumber& Value) { return Emplace(Value); }
    bool Null() { return Emplace(); }
    bool Bool(bool Value) { return Emplace(Value); }
    bool Int(int Value) { return Emplace(static_cast<int64>(Value)); }
    bool Uint(unsigned Value) { return Emplace(static_cast<int64>(Value)); }
    bool Int64(int64_t Value) { return Emplace(static_cast<int64>(Value)); }
    // Every non-negative integer past 32 bits arrives here: those within the signed range are Int64.
    bool Uint64(uint64_t Value)
    {
        if (Value <= static_cast<uint64_t>(INT64_MAX))
            return Emplace(static_cast<int64>(Value));
        return Emplace(static_cast<uint64>(Value));
    }
    // The normal-precision reading can overflow ("2e308"): no JSON number is infinite.
    bool Double(double Value) { return std::isfinite(Value) && Emplace(Value); }
    bool RawNumber(const char16_t*, rapidjson::SizeType, bool) { return false; }
    bool String(const char16_t* Text, rapidjson::SizeType Length, bool)
    {
        return Emplace(static_cast<int32>(Length), Text);
    }
    bool Key(const char16_t* Text, rapidjson::SizeType Length, bool Copy) { return String(Text, Length, Copy); }

    bool StartObject() { return ++Depth <= FJsonVariant::MaxParseDepth; }
    bool StartArray() { return ++Depth <= FJsonVariant::MaxParseDepth; }
    bool EndObject(rapidjson::SizeType MemberCount)
    {
        FJsonVariant Object = FJsonVariant::MakeObject();
        FillMembers(MemberCount, *Object.GetObject());
        return Push(std::move(Object));
    }
    // The object's members into Members, sized for them, instead of into a new value.
    void EndObjectInto(rapidjson::SizeType MemberCount, FJsonMemberMap& Members)
    {
        Members = FJsonMemberMap();
        FillMembers(MemberCount, Members);
    }
    // The members on top of the stack into the empty map Members.
    void FillMembers(rapidjson::SizeType MemberCount, FJsonMemberMap& Members)
    {
        --Depth;
        const int32 Count = static_cast<int32>(MemberCount);
        const FJsonVariant* First = Items + (Num - 2 * Count);
        // Keys and values are relocated straight from the stack into their slots: a key is always a string, whose
        // bytes become the pair's key, and the stack then forgets both without destroying them.
        Members.AppendPlaced(Count,
                             [this, First](int32 Index, void* Storage)
                             {
                                 auto* Pair = static_cast<FJsonMemberMap::FPair*>(Storage);
                                 const FWideString& Key = *First[2 * Index].GetString();
                                 std::memcpy(static_cast<void*>(&Pair->Key), &Key, sizeof(FWideString));
                                 std::memcpy(static_cast<void*>(&Pair->Value), &First[2 * Index + 1],
                                             sizeof(FJsonVariant));
                                 return KeyHashes.Hash(Pair->Key);
                             });
        Num -= 2 * Count;
    }
    bool EndArray(rapidjson::SizeType ElementCount)
    {
        --Depth;
        const int32 Count = static_cast<int32>(ElementCount);
        FJsonVariant Array = FJsonVariant::MakeArray(Count);
        if (Count > 0)
        {
            // Variants are relocatable: the elements' bytes move into the array and the stack forgets them.
            FJsonElementArray& Elements = *Array.GetArray();
            Elements.AddUnconstructed(Count);
            std::memcpy(static_cast<void*>(Elements.GetData()), static_cast<const void*>(Items + (Num - Count)),
                        sizeof(FJsonVariant) * static_cast<size_t>(Count));
            Num -= Count;
        }
        return Push(std::move(Array));
    }

    bool Push(FJsonVariant&& Value) { return Emplace(std::move(Value)); }
    // The value is made in its stack slot: a temporary moved in would be written and read back whole.
    template <typename... ArgTypes> bool Emplace(ArgTypes&&... Arguments)
    {
        if (Num == Max) [[unlikely]]
            Grow();
        ::new (static_cast<void*>(Items + Num)) FJsonVariant(std::forward<ArgTypes>(Arguments)...);
        ++Num;
        return true;
    }

private:
    static constexpr int32 FirstItemCount = FirstStackBytes / sizeof(FJsonVariant);

    void Grow()
    {
        const int32 NewMax = Max * 2;
        void* Block = GetSdkAllocator().Allocate(sizeof(FJsonVariant) * static_cast<size_t>(NewMax), 0);
        if (Block == nullptr)
            SdkOutOfMemory(sizeof(FJsonVariant) * static_cast<size_t>(NewMax));
        std::memcpy(Block, static_cast<const void*>(Items), sizeof(FJsonVariant) * static_cast<size_t>(Num));
        if (Items != reinterpret_cast<FJsonVariant*>(FirstItems))
            GetSdkAllocator().Free(Items);
        Items = static_cast<FJsonVariant*>(Block);
        Max = NewMax;
    }

    alignas(FJsonVariant) unsigned char FirstItems[FirstItemCount * sizeof(FJsonVariant)];
    FJsonVariant* Items;
    int32 Num = 0;
    int32 Max;
    int32 Depth = 0;
    FKeyHashCache KeyHashes;
};

// What became of a plain string read at once.
enum class EPlainString : uint8
{
    Taken,
    Refused,
    Left,
};

// Routes the reader's events to the typed readers of a one-pass read. A value goes to the slot its container gives
// it (the root's is the caller's); a container either becomes a frame of its own, is built whole by the builder, or
// is skipped (unknown members and refused kinds). Only the frames nest: building and skipping count their depth.
class FStreamRouter
{
public:
    FStreamRouter(const FJsonValueReader& Reader, void* Target) : Root{&Reader, Target} {}
    FStreamRouter(const FStreamRouter&) = delete;
    FStreamRouter& operator=(const FStreamRouter&) = delete;

    bool RootRead() const { return bRootRead; }

    bool Null() { return Scalar(FJsonScalar()); }
    bool Bool(bool Value)
    {
        FJsonScalar Scalar;
        Scalar.Kind = EJsonValueKind::Bool;
        Scalar.bBool = Value;
        return this->Scalar(Scalar);
    }
    bool Int(int Value) { return Number(FJsonNumber::FromInt64(Value)); }
    bool Uint(unsigned Value) { return Number(FJsonNumber::FromInt64(Value)); }
    bool Int64(int64_t Value) { return Number(FJsonNumber::FromInt64(Value)); }
    bool Uint64(uint64_t Value)
    {
        return Number(Value <= static_cast<uint64_t>(INT64_MAX) ? FJsonNumber::FromInt64(static_cast<int64>(Value))
                                                                : FJsonNumber::FromUInt64(Value));
    }
    bool Double(double Value) { return std::isfinite(Value) && Number(FJsonNumber::FromDouble(Value)); }
    bool RawNumber(const char16_t*, rapidjson::SizeType, bool) { return false; }
    bool String(const char16_t* Text, rapidjson::SizeType Length, bool Copy)
    {
        if (Mode == EMode::Whole)
            return Builder.String(Text, Length, Copy);
        FJsonScalar Scalar;
        Scalar.Kind = EJsonValueKind::String;
        Scalar.Text = Text;
        Scalar.Length = static_cast<int32>(Length);
        return this->Scalar(Scalar);
    }
    // A plain ASCII string of Count bytes, read at once: Taken when it went where the reader's steps would have sent
    // it, Refused when its handler refused it, Left when the reader's steps read it after all.
    EPlainString PlainString(const char* Bytes, size_t Count, bool bKey);

    bool Key(const char16_t* Text, rapidjson::SizeType Length, bool Copy)
    {
        if (Mode == EMode::Whole)
            return Builder.Key(Text, Length, Copy);
        if (Mode == EMode::Frames)
        {
            FJsonFrame& Top = Frames[NumFrames - 1];
            Pending = Top.Type->Member(Top, Text, static_cast<int32>(Length));
        }
        return true;
    }
    bool StartObject() { return Start(true); }
    bool StartArray() { return Start(false); }
    bool EndObject(rapidjson::SizeType Count) { return End(true, Count); }
    bool EndArray(rapidjson::SizeType Count) { return End(false, Count); }

private:
    enum class EMode : uint8
    {
        Frames,
        Whole,
        Skip,
    };
    // Deeper than any model nests; a deeper one could only be a reader that pushes frames without end.
    static constexpr int32 MaxFrames = 32;

    bool Number(const FJsonNumber& Value)
    {
        if (Mode == EMode::Whole)
            return Builder.Number(Value);
        FJsonScalar Scalar;
        Scalar.Kind = EJsonValueKind::Number;
        Scalar.Number = Value;
        return this->Scalar(Scalar);
    }

    FJsonSlot NextSlot()
    {
        if (NumFrames == 0)
            return Root;
        FJsonFrame& Top = Frames[NumFrames - 1];
        return Top.bObject ? Pending : Top.Type->Element(Top);
    }

    void Report(bool bRead)
    {
        if (NumFrames == 0)
        {
            bRootRead = bRead;
            return;
        }
        FJsonFrame& Top = Frames[NumFrames - 1];
        Top.Type->Read(Top, bRead);
    }

    bool Scalar(const FJsonScalar& Value)
    {
        if (Mode == EMode::Whole)
            return Builder.Push(Value.ToVariant());
        if (Mode == EMode::Skip)
            return true;
        const FJsonSlot Slot = NextSlot();
        if (Slot.Reader != nullptr)
            Report(Slot.Reader->Scalar(Slot.Target, Value));
        return true;
    }

    bool Start(bool bObject)
    {
        if (++Depth > FJsonVariant::MaxParseDepth)
            return false;
        if (Mode != EMode::Frames)
        {
            ++ModeDepth;
            return Mode == EMode::Skip || (bObject ? Builder.StartObject() : Builder.StartArray());
        }
        const FJsonSlot Slot = NextSlot();
        if (Slot.Reader == nullptr)
        {
            Mode = EMode::Skip;
            ModeDepth = 1;
            return true;
        }
        FJsonFrame Frame;
        const EJsonOpen Open = Slot.Reader->Open(Slot.Target, bObject, Frame);
        switch (Open)
        {
        case EJsonOpen::Frame:
            if (NumFrames == MaxFrames)
                return false;
            Frame.bObject = bObject;
            Frames[NumFrames++] = Frame;
            return true;
        case EJsonOpen::Whole:
        case EJsonOpen::Members:
            Mode = EMode::Whole;
            ModeDepth = 1;
            WholeSlot = Slot;
            bIntoMembers = bObject && Open == EJsonOpen::Members;
            return bObject ? Builder.StartObject() : Builder.StartArray();
        case EJsonOpen::Refuse:
            break;
        }
        Report(false);
        Mode = EMode::Skip;
        ModeDepth = 1;
        return true;
    }

    bool End(bool bObject, rapidjson::SizeType Count)
    {
        --Depth;
        if (Mode == EMode::Whole)
        {
            if (ModeDepth == 1 && bIntoMembers)
            {
                ModeDepth = 0;
                Mode = EMode::Frames;
                bIntoMembers = false;
                Builder.EndObjectInto(Count, *static_cast<FJsonMemberMap*>(WholeSlot.Target));
                Report(true);
                return true;
            }
            if (!(bObject ? Builder.EndObject(Count) : Builder.EndArray(Count)))
                return false;
            if (--ModeDepth == 0)
            {
                Mode = EMode::Frames;
                FJsonVariant Value;
                Builder.TakeRoot(Value);
                Report(WholeSlot.Reader->Whole(WholeSlot.Target, Value));
            }
            return true;
        }
        if (Mode == EMode::Skip)
        {
            if (--ModeDepth == 0)
                Mode = EMode::Frames;
            return true;
        }
        FJsonFrame& Top = Frames[--NumFrames];
        Report(Top.Type->Close(Top));
        return true;
    }

    FJsonSlot Root;
    FJsonSlot Pending;
    FJsonSlot WholeSlot;
    FJsonFrame Frames[MaxFrames];
    int32 NumFrames = 0;
    int32 Depth = 0;
    int32 ModeDepth = 0;
    EMode Mode = EMode::Frames;
    // The container being built whole is an object whose members go straight into the slot's map.
    bool bIntoMembers = false;
    bool bRootRead = false;
    FVariantBuilder Builder;
};

// Byte input is UTF-8 whose strings are transcoded a run of plain ASCII at a time (below).
struct FJsonParseUtf8Source : rapidjson::UTF8<char>
{
};

// The longest run copied at once: within the reader's string lengths, however long the text.
constexpr size_t MaxPlainRunBytes = size_t(1) << 16;

// Count bytes (below 16) of plain ASCII widened into units: a pair of fixed-size loads and stores that overlap in
// the middle, however many, and none reaching outside the Count bytes.
inline void WidenShortRun(const char* Source, size_t Count, char16_t* Out)
{
    if (Count >= 8)
    {
        const __m128i Head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source));
        const __m128i Tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source + Count - 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(Head, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Count - 8), _mm_unpacklo_epi8(Tail, _mm_setzero_si128()));
        return;
    }
    if (Count >= 4)
    {
        int32 HeadBytes = 0;
        int32 TailBytes = 0;
        std::memcpy(&HeadBytes, Source, 4);
        std::memcpy(&TailBytes, Source + Count - 4, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(HeadBytes), _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Count - 4),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(TailBytes), _mm_setzero_si128()));
        return;
    }
    for (size_t Index = 0; Index < Count; ++Index)
        Out[Index] = static_cast<char16_t>(static_cast<unsigned char>(Source[Index]));
}

// How far one plain run from Start may reach in input ending at End.
inline const char* PlainRunLimit(const char* Start, const char* End)
{
    return static_cast<size_t>(End - Start) > MaxPlainRunBytes ? Start + MaxPlainRunBytes : End;
}

// The end of the run of plain ASCII bytes from Start (none below U+0020, no quotation mark, no backslash, none above
// U+007F), at most up to End.
inline const char* PlainRunEnd(const char* Start, const char* End)
{
    const char* Run = Start;
    const __m128i Space = _mm_set1_epi8(0x20);
    const __m128i Quote = _mm_set1_epi8('"');
    const __m128i Backslash = _mm_set1_epi8('\\');
    while (End - Run >= 16)
    {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Run));
        // Signed, bytes above 0x7F compare below 0x20 too.
        const __m128i Special = _mm_or_si128(
            _mm_cmplt_epi8(Bytes, Space), _mm_or_si128(_mm_cmpeq_epi8(Bytes, Quote), _mm_cmpeq_epi8(Bytes, Backslash)));
        const int Mask = _mm_movemask_epi8(Special);
        if (Mask != 0)
            return Run + std::countr_zero(static_cast<unsigned>(Mask));
        Run += 16;
    }
    while (Run != End)
    {
        const unsigned char Byte = static_cast<unsigned char>(*Run);
        if (Byte < 0x20 || Byte > 0x7F || Byte == '"' || Byte == '\\')
            break;
        ++Run;
    }
    return Run;
}

// Count plain ASCII bytes widened into units.
inline void WidenPlainRun(const char* Start, size_t Count, char16_t* Out)
{
    size_t Index = 0;
    for (; Index + 16 <= Count; Index += 16)
    {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Start + Index));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Index), _mm_unpacklo_epi8(Bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Index + 8), _mm_unpackhi_epi8(Bytes, _mm_setzero_si128()));
    }
    WidenShortRun(Start + Index, Count - Index, Out + Index);
}

// Pushes the string of Count plain ASCII bytes, made as FWideString(Count, Text) makes it from their units, widened
// straight into the string's own block. Inline in each of its callers: most strings of a parse pass here, and a call
// costs a string as much as widening it.
[[gnu::always_inline]] inline void PushPlainAsciiString(FVariantBuilder& Builder, const char* Bytes, size_t Count)
{
    Builder.Emplace(FJsonVariant::FFilledString{}, static_cast<int32>(Count),
                    [Bytes, Count](char16_t* Units) { WidenPlainRun(Bytes, Count, Units); });
}

EPlainString FStreamRouter::PlainString(const char* Bytes, size_t Count, bool bKey)
{
    if (Mode == EMode::Whole)
    {
        PushPlainAsciiString(Builder, Bytes, Count);
        return EPlainString::Taken;
    }
    if (Mode == EMode::Skip)
        return EPlainString::Taken;
    // Keys matched against a frame's fields and scalars handed to their readers are short: widened on the machine
    // stack, they last until the handler returns, as the reader's stack would keep them until the next event.
    constexpr size_t MaxLocalUnits = 63;
    if (Count > MaxLocalUnits)
        return EPlainString::Left;
    char16_t Units[MaxLocalUnits + 1];
    WidenPlainRun(Bytes, Count, Units);
    Units[Count] = 0;
    const auto Length = static_cast<rapidjson::SizeType>(Count);
    return (bKey ? Key(Units, Length, true) : String(Units, Length, true)) ? EPlainString::Taken
                                                                           : EPlainString::Refused;
}

// The builder takes every plain string straight into its own block.
inline EPlainString TakePlainString(FVariantBuilder& Builder, const char* Bytes, size_t Count, bool)
{
    PushPlainAsciiString(Builder, Bytes, Count);
    return EPlainString::Taken;
}
inline EPlainString TakePlainString(FStreamRouter& Router, const char* Bytes, size_t Count, bool bKey)
{
    return Router.PlainString(Bytes, Count, bKey);
}

// After a string's unit has been transcoded, the plain ASCII bytes that follow it are widened and pushed in one
// step: the reader would take each of them the same way, one call apiece, and it still meets every other byte itself.
template <typename OutputStream> void CopyPlainAsciiRun(rapidjson::MemoryStream& Input, OutputStream& Output)
{
    const char* const Start = Input.src_;
    const char* const Run = PlainRunEnd(Start, PlainRunLimit(Start, Input.end_));
    const size_t Count = static_cast<size_t>(Run - Start);
    if (Count == 0)
        return;
    WidenPlainRun(Start, Count, static_cast<char16_t*>(Output.Push(static_cast<rapidjson::SizeType>(Count))));
    Input.src_ = Run;
}

// The number events of the reader's own number steps, passed on to Handler: a handler type of its own, so that the
// call below reaches those steps and not the byte input's specialisation again.
template <typename HandlerType> struct TNumberEvents
{
    HandlerType& Handler;
    bool Int(int Value) { return Handler.Int(Value); }
    bool Uint(unsigned Value) { return Handler.Uint(Value); }
    bool Int64(int64_t Value) { return Handler.Int64(Value); }
    bool Uint64(uint64_t Value) { return Handler.Uint64(Value); }
    bool Double(double Value) { return Handler.Double(Value); }
    bool RawNumber(const char16_t* Text, rapidjson::SizeType Length, bool Copy)
    {
        return Handler.RawNumber(Text, Length, Copy);
    }
};

// The common numbers, read the way the reader's own steps read them: an integer of at most 18 digits (which always
// fits a signed 64-bit value), or one with a fraction and at most 15 digits in all, whose significand is then exact
// and is scaled by the same normal-precision step. A leading 0 ends the integer part, and "-0" is the integer 0.
// Anything else (a sign alone, an exponent, more digits, a point without a digit after it) is left untouched
// (false) for the reader's steps, from the number's first byte.
struct FPlainNumber
{
    const char* End;
    bool bDouble;
    int64 Integer;
    double Double;
};

inline bool ReadPlainNumber(const char* Cursor, const char* const Limit, FPlainNumber& Out)
{
    const bool bMinus = Cursor != Limit && *Cursor == '-';
    if (bMinus)
        ++Cursor;
    if (Cursor == Limit || !FWideCStr::IsDigit(static_cast<unsigned char>(*Cursor)))
        return false;
    uint64 Significand = static_cast<uint64>(*Cursor++ - '0');
    int32 Digits = 1;
    if (Significand != 0)
    {
        while (Cursor != Limit && FWideCStr::IsDigit(static_cast<unsigned char>(*Cursor)))
        {
            if (Digits == 18)
                return false;
            Significand = Significand * 10 + static_cast<uint64>(*Cursor++ - '0');
            ++Digits;
        }
    }
    int32 FractionDigits = 0;
    if (Cursor != Limit && *Cursor == '.')
    {
        ++Cursor;
        while (Cursor != Limit && FWideCStr::IsDigit(static_cast<unsigned char>(*Cursor)))
        {
            if (Digits >= 15)
                return false;
            Significand = Significand * 10 + static_cast<uint64>(*Cursor++ - '0');
            ++Digits;
            ++FractionDigits;
        }
        if (FractionDigits == 0)
            return false;
    }
    if (Cursor != Limit && (*Cursor == 'e' || *Cursor == 'E'))
        return false;
    Out.End = Cursor;
    Out.bDouble = FractionDigits != 0;
    if (Out.bDouble)
    {
        const double Scaled =
            rapidjson::internal::StrtodNormalPrecision(static_cast<double>(Significand), -FractionDigits);
        Out.Double = bMinus ? -Scaled : Scaled;
    }
    else
    {
        Out.Integer = bMinus ? -static_cast<int64>(Significand) : static_cast<int64>(Significand);
    }
    return true;
}
} // namespace

namespace rapidjson
{
// The reader's transcoding of byte input into UTF-16: each unit as the primary template does, then the plain run
// after it.
template <> struct Transcoder<FJsonParseUtf8Source, UTF16<char16_t>>
{
    template <typename InputStream, typename OutputStream>
    RAPIDJSON_FORCEINLINE static bool Transcode(InputStream& Input, OutputStream& Output)
    {
        unsigned Codepoint = 0;
        if (!UTF8<char>::Decode(Input, &Codepoint))
            return false;
        UTF16<char16_t>::Encode(Output, Codepoint);
        if constexpr (std::is_same_v<InputStream, MemoryStream>)
            CopyPlainAsciiRun(Input, Output);
        return true;
    }
    template <typename InputStream, typename OutputStream>
    RAPIDJSON_FORCEINLINE static bool TranscodeUnsafe(InputStream& Input, OutputStream& Output)
    {
        return Transcode(Input, Output);
    }
    template <typename InputStream, typename OutputStream>
    RAPIDJSON_FORCEINLINE static bool Validate(InputStream& Input, OutputStream& Output)
    {
        return Transcode(Input, Output);
    }
};

// A value's strings, read for the builder and for the router: most are plain ASCII up to their closing quotation
// mark, and those are widened once, straight to where the handler keeps them, without passing through the reader's
// stack; in any other string (an escape, a unit above U+007F, a control byte, the end of input, or a run past the
// longest copied at once), and in one the handler leaves, the widened prefix goes onto the reader's stack and the
// reader's own steps read the rest, as they would without this.
#define TAV_JSON_PLAIN_STRINGS_FOR(HandlerType)                                                                        \
    template <>                                                                                                        \
    template <>                                                                                                        \
    void GenericReader<FJsonParseUtf8Source, UTF16<char16_t>, FRapidJsonSdkAllocator>::ParseString<                    \
        ParseFlags, MemoryStream, HandlerType>(MemoryStream & is, HandlerType & handler, bool isKey)                   \
    {                                                                                                                  \
        const char* const Start = is.src_ + 1;                                                                         \
        const char* const Run = PlainRunEnd(Start, PlainRunLimit(Start, is.end_));                                     \
        if (Run != is.end_ && *Run == '"')                                                                             \
        {                                                                                                              \
            const EPlainString Taken = TakePlainString(handler, Start, static_cast<size_t>(Run - Start), isKey);       \
            if (Taken != EPlainString::Left)                                                                           \
            {                                                                                                          \
                is.src_ = Run + 1;                                                                                     \
                if (Taken == EPlainString::Refused)                                                                    \
                    RAPIDJSON_PARSE_ERROR(kParseErrorTermination, is.Tell());                                          \
                return;                                                                                                \
            }                                                                                                          \
        }                                                                                                              \
        /* The reader's steps carry on from the first byte the scan stopped at, out of line: the plain path then */    \
        /* keeps few registers to save. */                                                                             \
        [ this, &is, &handler, isKey, Start, Run ]() __attribute__((noinline))                                         \
        {                                                                                                              \
            internal::StreamLocalCopy<MemoryStream> copy(is);                                                          \
            MemoryStream& s(copy.s);                                                                                   \
            StackStream<char16_t> stackStream(stack_);                                                                 \
            const size_t Prefix = static_cast<size_t>(Run - Start);                                                    \
            if (Prefix != 0)                                                                                           \
                WidenPlainRun(Start, Prefix, static_cast<char16_t*>(stackStream.Push(static_cast<SizeType>(Prefix)))); \
            s.src_ = Run;                                                                                              \
            ParseStringToStream<ParseFlags, FJsonParseUtf8Source, UTF16<char16_t>>(s, stackStream);                    \
            RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;                                                                   \
            const SizeType length = static_cast<SizeType>(stackStream.Length()) - 1;                                   \
            const char16_t* const str = stackStream.Pop();                                                             \
            if (!(isKey ? handler.Key(str, length, true) : handler.String(str, length, true)))                         \
                RAPIDJSON_PARSE_ERROR(kParseErrorTermination, s.Tell());                                               \
        }                                                                                                              \
        ();                                                                                                            \
    }
TAV_JSON_PLAIN_STRINGS_FOR(FVariantBuilder)
TAV_JSON_PLAIN_STRINGS_FOR(FStreamRouter)
#undef TAV_JSON_PLAIN_STRINGS_FOR

// The byte input's numbers, for the builder and for the router: the common ones read at once, the rest by the
// reader's own steps.
#define TAV_JSON_PLAIN_NUMBERS_FOR(HandlerType)                                                                        \
    template <>                                                                                                        \
    template <>                                                                                                        \
    void GenericReader<FJsonParseUtf8Source, UTF16<char16_t>, FRapidJsonSdkAllocator>::ParseNumber<                    \
        ParseFlags, MemoryStream, HandlerType>(MemoryStream & is, HandlerType & handler)                               \
    {                                                                                                                  \
        FPlainNumber Number;                                                                                           \
        if (!ReadPlainNumber(is.src_, is.end_, Number))                                                                \
        {                                                                                                              \
            TNumberEvents<HandlerType> Events{handler};                                                                \
            ParseNumber<ParseFlags>(is, Events);                                                                       \
            return;                                                                                                    \
        }                                                                                                              \
        const size_t StartOffset = is.Tell();                                                                          \
        is.src_ = Number.End;                                                                                          \
        if (!(Number.bDouble ? handler.Double(Number.Double) : handler.Int64(Number.Integer)))                         \
            RAPIDJSON_PARSE_ERROR(kParseErrorTermination, StartOffset);                                                \
    }
TAV_JSON_PLAIN_NUMBERS_FOR(FVariantBuilder)
TAV_JSON_PLAIN_NUMBERS_FOR(FStreamRouter)
#undef TAV_JSON_PLAIN_NUMBERS_FOR
} // namespace rapidjson

namespace
{
// The stream of the byte input, after the byte-order mark (each of its bytes dropped on its own, so a lone leading
// BB or BF goes too).
rapidjson::MemoryStream Utf8Stream(const uint8* Bytes, int64 Count)
{
    if (Bytes == nullptr || Count < 0)
        Count = 0;
    const uint8* Cursor = Bytes;
    const uint8* End = Bytes + Count;
    if (Cursor != End && *Cursor == 0xEF)
        ++Cursor;
    if (Cursor != End && *Cursor == 0xBB)
        ++Cursor;
    if (Cursor != End && *Cursor == 0xBF)
        ++Cursor;
    return rapidjson::MemoryStream(reinterpret_cast<const char*>(Cursor), static_cast<size_t>(End - Cursor));
}

template <typename SourceEncoding, typename StreamType> bool ParseStream(StreamType& Stream, FJsonVariant& Out)
{
    FRapidJsonSdkAllocator StackAllocator;
    rapidjson::GenericReader<SourceEncoding, rapidjson::UTF16<char16_t>, FRapidJsonSdkAllocator> Reader(
        &StackAllocator, ReaderStackBytes);
    FVariantBuilder Builder;
    if (Reader.template Parse<ParseFlags>(Stream, Builder).IsError())
        return false;
    Builder.TakeRoot(Out);
    return true;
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
    rapidjson::MemoryStream Stream = Utf8Stream(Bytes, Count);
    return ParseStream<FJsonParseUtf8Source>(Stream, Out);
}

FJsonVariant FJsonScalar::ToVariant() const
{
    switch (Kind)
    {
    case EJsonValueKind::Bool:
        return FJsonVariant(bBool);
    case EJsonValueKind::Number:
        return FJsonVariant(Number);
    case EJsonValueKind::String:
        return FJsonVariant(Length, Text);
    default:
        return FJsonVariant();
    }
}

bool ReadJsonUtf8Stream(const uint8* Bytes, int64 Count, const FJsonValueReader& Reader, void* Target)
{
    rapidjson::MemoryStream Stream = Utf8Stream(Bytes, Count);
    FRapidJsonSdkAllocator StackAllocator;
    rapidjson::GenericReader<FJsonParseUtf8Source, rapidjson::UTF16<char16_t>, FRapidJsonSdkAllocator> Parser(
        &StackAllocator, ReaderStackBytes);
    FStreamRouter Router(Reader, Target);
    return !Parser.template Parse<ParseFlags>(Stream, Router).IsError() && Router.RootRead();
}
