/// \file THashMap, the hash set of key/value pairs hashed and compared by key alone.
#pragma once

#include "Core/Containers/HashSet.h"

#include <type_traits>

// A map element: the key and its value.
template <typename K, typename V> struct TKeyValue
{
    static constexpr bool bIsBitwiseRelocatable = TIsBitwiseRelocatable_V<K> && TIsBitwiseRelocatable_V<V>;

    template <typename KeyArg, typename... ValueArgs>
    requires(!std::is_same_v<std::remove_cvref_t<KeyArg>, TKeyValue>) explicit TKeyValue(KeyArg&& InKey,
                                                                                         ValueArgs&&... InValue)
        : Key(std::forward<KeyArg>(InKey)), Value(std::forward<ValueArgs>(InValue)...)
    {
    }

    K Key;
    V Value;
};

// Key extraction of a map: the pair's key, with the key kind's hash and equality.
template <typename K, typename V, typename Traits = THashKeyTraits<K>> struct TMapKeyFuncs
{
    using KeyType = K;
    static const K& GetKey(const TKeyValue<K, V>& Element) { return Element.Key; }
    static uint32 Hash(const K& Key) { return Traits::Hash(Key); }
    static bool Equals(const K& A, const K& B) { return Traits::Equals(A, B); }
};

// Hash map from K to V with the set's storage, ordering and replacement rules (see THashSet). Adding a present key
// replaces its key and value in place. Value addresses stay valid until the element is removed or the map grows its
// slots (an add that finds no free slot may move every element).
template <typename K, typename V, typename Traits = THashKeyTraits<K>>
class THashMap : public THashSet<TKeyValue<K, V>, TMapKeyFuncs<K, V, Traits>>
{
    using Super = THashSet<TKeyValue<K, V>, TMapKeyFuncs<K, V, Traits>>;

public:
    using KeyType = K;
    using ValueType = V;
    using FPair = TKeyValue<K, V>;
    using Super::Append;

    // Adds or replaces the pair; returns the address of the stored value.
    template <typename KeyArg, typename... ValueArgs> V* Emplace(KeyArg&& Key, ValueArgs&&... Value)
    {
        const int32 Index = Super::Emplace(std::forward<KeyArg>(Key), std::forward<ValueArgs>(Value)...);
        return &Super::Elements[Index].Element.Value;
    }
    template <typename KeyArg, typename ValueArg> V* Add(KeyArg&& Key, ValueArg&& Value)
    {
        return Emplace(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value));
    }

    // The value of the key, or null.
    V* Find(const K& Key)
    {
        const int32 Index = Super::FindIndex(Key);
        return Index < 0 ? nullptr : &Super::Elements[Index].Element.Value;
    }
    const V* Find(const K& Key) const
    {
        const int32 Index = Super::FindIndex(Key);
        return Index < 0 ? nullptr : &Super::Elements[Index].Element.Value;
    }

    // The value of the key; a missing key is added with a default value. ByHash takes the caller's hash of the key.
    template <typename KeyArg> V& FindOrInsert(KeyArg&& Key)
    {
        const uint32 Hash = Traits::Hash(Key);
        return FindOrInsertByHash(std::forward<KeyArg>(Key), Hash);
    }
    template <typename KeyArg> V& FindOrInsertByHash(KeyArg&& Key, uint32 Hash)
    {
        return Super::Elements[FindOrInsertIndexByHash(std::forward<KeyArg>(Key), Hash)].Element.Value;
    }
    // As FindOrInsertByHash, giving the slot index of the pair.
    template <typename KeyArg> int32 FindOrInsertIndexByHash(KeyArg&& Key, uint32 Hash)
    {
        const int32 Found = Super::FindIndexByHash(Key, Hash);
        if (Found >= 0)
            return Found;
        return Super::LinkNew(Hash, Super::PlaceNew(std::forward<KeyArg>(Key)));
    }

    // Moves every pair of Source in (Source's iteration order, sizing once), then empties Source.
    void Append(THashMap&& Source)
    {
        if (&Source == this || Source.Num() == 0)
            return;
        Super::Reserve(Super::Num() + Source.Num());
        for (FPair& Pair : Source)
            Emplace(static_cast<K&&>(Pair.Key), static_cast<V&&>(Pair.Value));
        Source.Empty();
    }

    // Empties Out (destroying its elements), sets its capacity to exactly Num() and copies keys or values in
    // iteration order.
    void CopyKeysTo(TArray<K>& Out) const
    {
        Out.Empty(Super::Num());
        for (const FPair& Pair : *this)
            Out.Add(Pair.Key);
    }
    void CopyValuesTo(TArray<V>& Out) const
    {
        Out.Empty(Super::Num());
        for (const FPair& Pair : *this)
            Out.Add(Pair.Value);
    }
};
