/// \file The channel-link registries: per content type, which channel objects belong to a conference's own channel
/// or to a participant's channel. An entry lives as long as the token its registration returned.
#pragma once

#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"

#include "Core/Containers/OptionalValue.h"
#include <array>
#include <shared_mutex>

namespace LibRtc
{
class FChannel;

struct AudioContentType
{
    static constexpr int32 NumLinks = 3;
    static constexpr const char16_t* Name = u"Audio";
};
struct DataContentType
{
    static constexpr int32 NumLinks = 2;
    static constexpr const char16_t* Name = u"Data";
};
struct VideoContentType
{
    static constexpr int32 NumLinks = 2;
    static constexpr const char16_t* Name = u"Video";
};

// Held by a channel; its destruction removes the entry it was made for.
class FChannelLinkToken
{
public:
    virtual ~FChannelLinkToken() = default;
};

// Direction 0: the local user's own channel (empty participant id); 1: a participant's channel.
struct FChannelLinkKey
{
    TAV_BITWISE_RELOCATABLE;
    int32 Direction = 0;
    FConferenceContext Conference;
    FWideString ParticipantId;
};

// Thread-safe: shared lock for lookups (the frame paths), exclusive for changes. A registry must be made shared
// (MakeShared); tokens hold it weakly, so a token released after the registry is gone does nothing.
template <typename Content> class TChannelLinkRegistry : public TSharedSelf<TChannelLinkRegistry<Content>>
{
public:
    // Weak references to channel objects; which object each names is the writers' and readers' agreement.
    using FLinkValue = std::array<TWeakPointer<FChannel>, Content::NumLinks>;

    TChannelLinkRegistry() = default;
    virtual ~TChannelLinkRegistry() = default;
    TChannelLinkRegistry(const TChannelLinkRegistry&) = delete;
    TChannelLinkRegistry& operator=(const TChannelLinkRegistry&) = delete;

    // Empty when a live entry has the key. An entry whose references have all expired or been cleared is replaced.
    virtual TSharedPointer<FChannelLinkToken> Register(int32 Direction, const FConferenceContext& Conference,
                                                       const FWideString& ParticipantId, FLinkValue Value);
    virtual bool Update(int32 Direction, const FConferenceContext& Conference, const FWideString& ParticipantId,
                        const FLinkValue& Value);
    // The first entry in slot order with this direction and conference.
    virtual TOptionalValue<FLinkValue> FindAny(int32 Direction, const FConferenceContext& Conference) const;
    virtual TOptionalValue<FLinkValue> Find(int32 Direction, const FConferenceContext& Conference,
                                            const FWideString& ParticipantId) const;
    virtual void Clear();

    int32 Num() const;

    static uint32 HashKey(int32 Direction, const FConferenceContext& Conference, const char16_t* Id, int32 IdLength)
    {
        const uint32 IdHash = IdLength > 0 ? CaselessWideCrc32(IdLength, Id) : 0u;
        return MixHash32(MixHash32(static_cast<uint32>(Direction), static_cast<uint32>(Conference.ConferenceId)),
                         IdHash);
    }

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        FChannelLinkKey Key;
        FLinkValue Value;
        uint64 Generation = 0;
    };
    struct FKeyFuncs
    {
        using KeyType = FChannelLinkKey;
        static const FChannelLinkKey& GetKey(const FEntry& Entry) { return Entry.Key; }
        static uint32 Hash(const FChannelLinkKey& Key)
        {
            return HashKey(Key.Direction, Key.Conference, *Key.ParticipantId, Key.ParticipantId.Len());
        }
        static bool Equals(const FChannelLinkKey& A, const FChannelLinkKey& B)
        {
            return A.Direction == B.Direction && A.Conference == B.Conference &&
                   THashKeyTraits<FWideString>::Equals(A.ParticipantId, B.ParticipantId);
        }
    };
    class FToken;

    int32 FindIndex(int32 Direction, const FConferenceContext& Conference, const FWideString& ParticipantId) const;
    void RemoveIfGeneration(const FChannelLinkKey& Key, uint64 Generation);

    THashSet<FEntry, FKeyFuncs> Entries;
    uint64 NextGeneration = 1;
    mutable std::shared_mutex Lock;
};

extern template class TChannelLinkRegistry<AudioContentType>;
extern template class TChannelLinkRegistry<DataContentType>;
extern template class TChannelLinkRegistry<VideoContentType>;

// The three registries as the migration manager is handed them, in this field order.
struct FChannelLinkServices
{
    TSharedPointer<TChannelLinkRegistry<VideoContentType>> VideoLinks;
    TSharedPointer<TChannelLinkRegistry<DataContentType>> DataLinks;
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> AudioLinks;
};
} // namespace LibRtc
