/// \file The channel-link registries and their tokens.
#include "LibRtc/Core/ChannelLinkRegistry.h"

#include <mutex>

namespace LibRtc
{
// Removes its entry only while the entry is still the one it was made for (same generation).
template <typename Content> class TChannelLinkRegistry<Content>::FToken final : public FChannelLinkToken
{
public:
    FToken(TWeakPointer<TChannelLinkRegistry> InRegistry, FChannelLinkKey InKey, uint64 InGeneration)
        : Registry(std::move(InRegistry)), Key(std::move(InKey)), Generation(InGeneration)
    {
    }
    ~FToken() override
    {
        if (const TSharedPointer<TChannelLinkRegistry> Pinned = Registry.Pin())
            Pinned->RemoveIfGeneration(Key, Generation);
    }

private:
    TWeakPointer<TChannelLinkRegistry> Registry;
    FChannelLinkKey Key;
    uint64 Generation;
};

template <typename Content>
int32 TChannelLinkRegistry<Content>::FindIndex(int32 Direction, const FConferenceContext& Conference,
                                               const FWideString& ParticipantId) const
{
    const int32 Length = ParticipantId.Len();
    const uint32 Hash = HashKey(Direction, Conference, *ParticipantId, Length);
    return Entries.FindIndexByHashIf(Hash,
                                     [&](const FChannelLinkKey& Key)
                                     {
                                         return Key.Direction == Direction && Key.Conference == Conference &&
                                                THashKeyTraits<FWideString>::Equals(Key.ParticipantId, ParticipantId);
                                     });
}

template <typename Content>
TSharedPointer<FChannelLinkToken>
TChannelLinkRegistry<Content>::Register(int32 Direction, const FConferenceContext& Conference,
                                        const FWideString& ParticipantId, FLinkValue Value)
{
    FChannelLinkKey Key{Direction, Conference, ParticipantId};
    uint64 Generation;
    {
        std::unique_lock Guard(Lock);
        const int32 Index = FindIndex(Direction, Conference, ParticipantId);
        if (Index >= 0)
        {
            bool bLive = false;
            for (const TWeakPointer<FChannel>& Link : Entries[Index].Value)
                bLive = bLive || Link.IsValid();
            if (bLive)
                return nullptr;
            // A dead entry (its channels unlinked or gone) would block the new link until its old token goes.
            Entries.Remove(Entries[Index].Key);
        }
        Generation = NextGeneration++;
        Entries.Add(FEntry{Key, std::move(Value), Generation});
    }
    return MakeShared<FToken>(this->GetWeakSelf(), std::move(Key), Generation);
}

template <typename Content>
bool TChannelLinkRegistry<Content>::Update(int32 Direction, const FConferenceContext& Conference,
                                           const FWideString& ParticipantId, const FLinkValue& Value)
{
    std::unique_lock Guard(Lock);
    const int32 Index = FindIndex(Direction, Conference, ParticipantId);
    if (Index < 0)
        return false;
    Entries[Index].Value = Value;
    return true;
}

template <typename Content>
TOptionalValue<typename TChannelLinkRegistry<Content>::FLinkValue>
TChannelLinkRegistry<Content>::FindAny(int32 Direction, const FConferenceContext& Conference) const
{
    std::shared_lock Guard(Lock);
    for (const FEntry& Entry : Entries)
    {
        if (Entry.Key.Direction == Direction && Entry.Key.Conference == Conference)
            return Entry.Value;
    }
    return {};
}

template <typename Content>
TOptionalValue<typename TChannelLinkRegistry<Content>::FLinkValue>
TChannelLinkRegistry<Content>::Find(int32 Direction, const FConferenceContext& Conference,
                                    const FWideString& ParticipantId) const
{
    std::shared_lock Guard(Lock);
    const int32 Index = FindIndex(Direction, Conference, ParticipantId);
    if (Index < 0)
        return {};
    return Entries[Index].Value;
}

template <typename Content> void TChannelLinkRegistry<Content>::Clear()
{
    THashSet<FEntry, FKeyFuncs> Removed;
    {
        std::unique_lock Guard(Lock);
        if (FLogger::IsEnabled(ELogCategory::Core, ELogLevel::VeryVerbose))
            FLogger::LogVeryVerbose(ELogCategory::Core,
                                    u"The number of channel({0}) links: {1} which are being removed", Content::Name,
                                    Entries.Num());
        std::swap(Removed, Entries);
    }
    // The weak references go outside the lock.
}

template <typename Content> int32 TChannelLinkRegistry<Content>::Num() const
{
    std::shared_lock Guard(Lock);
    return Entries.Num();
}

template <typename Content>
void TChannelLinkRegistry<Content>::RemoveIfGeneration(const FChannelLinkKey& Key, uint64 Generation)
{
    std::unique_lock Guard(Lock);
    const int32 Index = FindIndex(Key.Direction, Key.Conference, Key.ParticipantId);
    if (Index >= 0 && Entries[Index].Generation == Generation)
        Entries.Remove(Key);
}

template class TChannelLinkRegistry<AudioContentType>;
template class TChannelLinkRegistry<DataContentType>;
template class TChannelLinkRegistry<VideoContentType>;
} // namespace LibRtc
