/// \file TVariantValue: a tagged union whose copy, move and destroy go through per-alternative tables.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Selects an alternative by index when constructing a TVariantValue.
template <uint64 Index> struct TVariantIndex
{
};

namespace VariantValueInternal
{
template <uint64 Index, typename First, typename... Rest> struct TTypeAt
{
    using Type = typename TTypeAt<Index - 1, Rest...>::Type;
};
template <typename First, typename... Rest> struct TTypeAt<0, First, Rest...>
{
    using Type = First;
};

// Index of U among Ts; sizeof...(Ts) when absent; Count counts its occurrences.
template <typename U, typename... Ts> struct TIndexOf
{
    static constexpr uint64 Count = (uint64(std::is_same_v<U, Ts>) + ... + 0);
    static constexpr uint64 Value = []
    {
        constexpr bool Matches[] = {std::is_same_v<U, Ts>...};
        for (uint64 I = 0; I < sizeof...(Ts); ++I)
        {
            if (Matches[I])
                return I;
        }
        return uint64(sizeof...(Ts));
    }();
};

template <typename T> void CopyConstruct(void* Destination, const void* Source)
{
    ::new (Destination) T(*static_cast<const T*>(Source));
}
template <typename T> void MoveConstruct(void* Destination, void* Source)
{
    ::new (Destination) T(std::move(*static_cast<T*>(Source)));
}
template <typename T> void Destroy(void* Storage)
{
    static_cast<T*>(Storage)->~T();
}
// The one destroy entry of every alternative that needs no destruction.
inline void DestroyNothing(void*) {}

template <typename... Ts> constexpr size_t MaxOf(size_t Floor)
{
    size_t Result = Floor;
    ((Result = sizeof(Ts) > Result ? sizeof(Ts) : Result), ...);
    return Result;
}
template <typename... Ts> constexpr size_t MaxAlignOf(size_t Floor)
{
    size_t Result = Floor;
    ((Result = alignof(Ts) > Result ? alignof(Ts) : Result), ...);
    return Result;
}
} // namespace VariantValueInternal

// Holds exactly one of the alternatives Ts (A0 to An-1); there is no empty state, TypeIndex is always below n.
// Storage comes first (size of the largest alternative, at least 8-byte aligned), then TypeIndex. The value is
// relocated by plain memory copies, so every alternative must be movable by copying its bytes (strings, arrays,
// shared pointers and records of them are). Allocates nothing itself; no lock: one thread at a time.
template <typename... Ts> class TVariantValue
{
    static_assert(sizeof...(Ts) > 0, "a variant needs at least one alternative");
    static_assert((TIsBitwiseRelocatable_V<Ts> && ...), "assignment swaps values as raw bytes");

public:
    TAV_BITWISE_RELOCATABLE;
    static constexpr uint64 AlternativeCount = sizeof...(Ts);
    template <uint64 Index> using TAlternative = typename VariantValueInternal::TTypeAt<Index, Ts...>::Type;

    // Alternative 0, value-initialised.
    TVariantValue() requires std::is_default_constructible_v<TAlternative<0>> : TypeIndex(0)
    {
        ::new (static_cast<void*>(Storage)) TAlternative<0>();
    }

    template <uint64 Index, typename... ArgTypes>
    explicit TVariantValue(TVariantIndex<Index>, ArgTypes&&... Arguments) : TypeIndex(Index)
    {
        static_assert(Index < AlternativeCount);
        ::new (static_cast<void*>(Storage)) TAlternative<Index>(std::forward<ArgTypes>(Arguments)...);
    }

    // From a value of exactly one alternative's type.
    template <typename U>
    requires(VariantValueInternal::TIndexOf<std::remove_cvref_t<U>, Ts...>::Count == 1) TVariantValue(U&& Value)
        : TypeIndex(VariantValueInternal::TIndexOf<std::remove_cvref_t<U>, Ts...>::Value)
    {
        ::new (static_cast<void*>(Storage)) std::remove_cvref_t<U>(std::forward<U>(Value));
    }

    TVariantValue(const TVariantValue& Other) : TypeIndex(Other.TypeIndex)
    {
        CopyTable[TypeIndex](Storage, Other.Storage);
    }

    // The source keeps its index and holds a moved-from value of the same alternative.
    TVariantValue(TVariantValue&& Other) : TypeIndex(Other.TypeIndex) { MoveTable[TypeIndex](Storage, Other.Storage); }

    ~TVariantValue() { DestroyTable[TypeIndex](Storage); }

    TVariantValue& operator=(const TVariantValue& Other) { return CopyAssign(Other); }
    TVariantValue& operator=(TVariantValue&& Other) { return MoveAssign(std::move(Other)); }

    // The new value is built completely before the old one is destroyed.
    TVariantValue& CopyAssign(const TVariantValue& Other)
    {
        if (this != &Other)
        {
            TVariantValue Temporary(Other);
            SwapBytes(Temporary);
        }
        return *this;
    }

    TVariantValue& MoveAssign(TVariantValue&& Other)
    {
        if (this != &Other)
        {
            TVariantValue Temporary(std::move(Other));
            SwapBytes(Temporary);
        }
        return *this;
    }

    uint64 GetIndex() const { return TypeIndex; }

    // The active alternative; Index must be the active one.
    template <uint64 Index> TAlternative<Index>& Get()
    {
        return *std::launder(reinterpret_cast<TAlternative<Index>*>(Storage));
    }
    template <uint64 Index> const TAlternative<Index>& Get() const
    {
        return *std::launder(reinterpret_cast<const TAlternative<Index>*>(Storage));
    }

    // The alternative, or null when another one is active.
    template <uint64 Index> TAlternative<Index>* GetIf() { return TypeIndex == Index ? &Get<Index>() : nullptr; }
    template <uint64 Index> const TAlternative<Index>* GetIf() const
    {
        return TypeIndex == Index ? &Get<Index>() : nullptr;
    }

    // Calls Visitor with the active alternative, through a table indexed by TypeIndex. Every call must return the
    // same type.
    template <typename VisitorType> decltype(auto) Visit(VisitorType&& Visitor)
    {
        using FResult = decltype(Visitor(std::declval<TAlternative<0>&>()));
        using FThunk = FResult (*)(VisitorType&, unsigned char*);
        static constexpr FThunk Table[] = {[](VisitorType& V, unsigned char* S) -> FResult
                                           { return V(*std::launder(reinterpret_cast<Ts*>(S))); }...};
        return Table[TypeIndex](Visitor, Storage);
    }

    template <typename VisitorType> decltype(auto) Visit(VisitorType&& Visitor) const
    {
        using FResult = decltype(Visitor(std::declval<const TAlternative<0>&>()));
        using FThunk = FResult (*)(VisitorType&, const unsigned char*);
        static constexpr FThunk Table[] = {[](VisitorType& V, const unsigned char* S) -> FResult
                                           { return V(*std::launder(reinterpret_cast<const Ts*>(S))); }...};
        return Table[TypeIndex](Visitor, Storage);
    }

private:
    using FCopyEntry = void (*)(void*, const void*);
    using FMoveEntry = void (*)(void*, void*);
    using FDestroyEntry = void (*)(void*);

    static constexpr FCopyEntry CopyTable[] = {&VariantValueInternal::CopyConstruct<Ts>...};
    static constexpr FMoveEntry MoveTable[] = {&VariantValueInternal::MoveConstruct<Ts>...};
    static constexpr FDestroyEntry DestroyTable[] = {(std::is_trivially_destructible_v<Ts>
                                                          ? &VariantValueInternal::DestroyNothing
                                                          : &VariantValueInternal::Destroy<Ts>)...};

    // Storage and index together, as raw bytes; the temporary then holds (and destroys) the old value.
    void SwapBytes(TVariantValue& Other)
    {
        unsigned char Held[sizeof(Storage)];
        std::memcpy(Held, Storage, sizeof(Storage));
        std::memcpy(Storage, Other.Storage, sizeof(Storage));
        std::memcpy(Other.Storage, Held, sizeof(Storage));
        std::swap(TypeIndex, Other.TypeIndex);
    }

    // Zeroed, so that the bytes past a smaller alternative are defined when the whole storage moves.
    alignas(
        VariantValueInternal::MaxAlignOf<Ts...>(8)) unsigned char Storage[VariantValueInternal::MaxOf<Ts...>(1)] = {};
    uint64 TypeIndex;
};
