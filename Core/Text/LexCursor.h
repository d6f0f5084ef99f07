/// \file Token-stream primitives of the expression lexer: the cursor over the text, source ranges, tokens and
/// the typed value node a token carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Text/Guid.h"

// A definition's answer for the unit it is shown.
enum class ETokenCharResult : int32_t
{
    Accept = 0,       // take the unit and go on
    AcceptAndEnd = 1, // take the unit and stop
    End = 2,          // stop without the unit
    Abort = 3,        // no token at all
};

// Where a token stands in the text: [Begin, End), its line (always 0) and the offset of Begin in units.
struct FTextRange
{
    const char16_t* Begin = nullptr;
    const char16_t* End = nullptr;
    int32_t Line = 0;
    int32_t Offset = 0;

    int32_t Length() const { return int32_t(End - Begin); }
};

// A value object held inside a value node. Implementations move and copy themselves into raw storage, so
// the node never needs to know their type.
class FLexValue
{
public:
    virtual ~FLexValue() = default;
    virtual void MoveInto(void* Storage) = 0;
    virtual void CopyInto(void* Storage) const = 0;
};

// A token's typed value: a type identifier (all zero: no value) and inline storage for one value object.
// Values too large for the storage, or not bitwise relocatable, live in a block of the library allocator owned by
// the object, so the node itself may be moved with memcpy inside token arrays. Token kinds are told apart by
// comparing identifiers (LexTypeId). Not thread-safe; owned by its token.
class FLexValueNode
{
public:
    TAV_BITWISE_RELOCATABLE;
    static constexpr size_t StorageSize = 48;

    FLexValueNode() = default;
    FLexValueNode(FLexValueNode&& Source) noexcept { MoveConstruct(*this, Source); }
    FLexValueNode(const FLexValueNode& Source);
    FLexValueNode& operator=(FLexValueNode&& Source) noexcept;
    FLexValueNode& operator=(const FLexValueNode& Source);
    ~FLexValueNode() { Reset(); }

    // Takes over the source's identifier and value object; the source is left empty.
    static void MoveConstruct(FLexValueNode& Target, FLexValueNode& Source);

    const FGuidValue& GetTypeId() const { return TypeId; }
    bool IsSet() const { return TypeId.IsSet(); }
    void Reset();

    template <typename T> void Set(const FGuidValue& Id, T&& Value);
    // The value when the node holds the given kind, else null.
    template <typename T> T* Get(const FGuidValue& Id);
    template <typename T> const T* Get(const FGuidValue& Id) const
    {
        return const_cast<FLexValueNode*>(this)->Get<T>(Id);
    }

private:
    template <typename T> class TInline;
    template <typename T> class THeld;
    template <typename T>
    using TObjectFor =
        std::conditional_t<(sizeof(T) + sizeof(void*) <= StorageSize && alignof(T) <= 16 && TIsBitwiseRelocatable_V<T>),
                           TInline<T>, THeld<T>>;

    FLexValue* Object() { return std::launder(reinterpret_cast<FLexValue*>(Storage)); }
    const FLexValue* Object() const { return std::launder(reinterpret_cast<const FLexValue*>(Storage)); }

    FGuidValue TypeId;
    alignas(16) unsigned char Storage[StorageSize];
};

// A process-wide identifier per value type, made on first use; never all zero.
FGuidValue MakeLexTypeId();
template <typename T> const FGuidValue& LexTypeId()
{
    static const FGuidValue Id = MakeLexTypeId();
    return Id;
}

// One lexed token: its value and where it stands.
struct FLexToken
{
    TAV_BITWISE_RELOCATABLE;

    FLexValueNode Value;
    FTextRange Range;

    FLexToken() = default;
    // Moves the source's value in (the source node is left empty) and copies the range.
    FLexToken(const FTextRange& SourceRange, FLexValueNode& SourceValue) : Range(SourceRange)
    {
        FLexValueNode::MoveConstruct(Value, SourceValue);
    }
};

struct FLexStream;

// The lexer's view of the text: [Begin, End) and the read position. ReadToken only looks ahead; the read
// position moves when a token is added.
struct FLexCursor
{
    const char16_t* Begin = nullptr;
    const char16_t* End = nullptr;
    const char16_t* Read = nullptr;

    using FPredicate = ETokenCharResult (*)(char16_t Unit, void* UserData);

    // Scans from the end of Extend (when given) or the read position, asking Predicate unit by unit. Returns
    // the accepted range, and stretches Extend to its end; no token when nothing was accepted, when the
    // predicate aborts, or when no unit is left.
    TOptionalValue<FTextRange> ReadToken(FPredicate Predicate, void* UserData, FTextRange* Extend = nullptr) const;

    template <typename FCallable>
    TOptionalValue<FTextRange> ReadToken(FCallable&& Predicate, FTextRange* Extend = nullptr) const
    {
        // A decayed local also covers plain functions, whose address is not an object pointer.
        std::decay_t<FCallable> Local(std::forward<FCallable>(Predicate));
        return ReadToken([](char16_t Unit, void* Self) { return (*static_cast<std::decay_t<FCallable>*>(Self))(Unit); },
                         &Local, Extend);
    }

    // Commits a token: moves the stream's read position to the token's end (when that lies within the text)
    // and appends a token built from the range and the value, which is moved out of Value.
    static FLexToken& AddToken(FLexStream& Stream, const FTextRange& Range, FLexValueNode& Value);
};

// The tokens lexed so far and the cursor over the text.
struct FLexStream
{
    TArray<FLexToken> Tokens;
    FLexCursor Cursor;
};

// ---- FLexValueNode templates ----------------------------------------------

template <typename T> class FLexValueNode::TInline final : public FLexValue
{
public:
    template <typename U> explicit TInline(U&& InValue) : Value(std::forward<U>(InValue)) {}
    void MoveInto(void* Target) override { new (Target) TInline(std::move(Value)); }
    void CopyInto(void* Target) const override { new (Target) TInline(Value); }
    T Value;
};

template <typename T> class FLexValueNode::THeld final : public FLexValue
{
public:
    template <typename U> explicit THeld(U&& InValue)
    {
        void* Block = GetSdkAllocator().Allocate(sizeof(T), uint32_t(alignof(T)));
        if (!Block)
            SdkOutOfMemory(sizeof(T));
        Value = new (Block) T(std::forward<U>(InValue));
    }
    ~THeld() override
    {
        if (Value)
        {
            Value->~T();
            GetSdkAllocator().Free(Value);
        }
    }
    void MoveInto(void* Target) override
    {
        THeld* Moved = new (Target) THeld();
        Moved->Value = std::exchange(Value, nullptr);
    }
    void CopyInto(void* Target) const override { new (Target) THeld(*Value); }
    T* Value = nullptr;

private:
    THeld() = default;
};

template <typename T> void FLexValueNode::Set(const FGuidValue& Id, T&& Value)
{
    using FValue = std::decay_t<T>;
    static_assert(sizeof(TObjectFor<FValue>) <= StorageSize);
    Reset();
    new (Storage) TObjectFor<FValue>(std::forward<T>(Value));
    TypeId = Id;
}

template <typename T> T* FLexValueNode::Get(const FGuidValue& Id)
{
    if (!IsSet() || !(TypeId == Id))
        return nullptr;
    auto* Held = static_cast<TObjectFor<T>*>(Object());
    if constexpr (std::is_same_v<TObjectFor<T>, TInline<T>>)
        return &Held->Value;
    else
        return Held->Value;
}
