/// \file FRtcStatsReport: a connection's statistics in the older statistics model (transport, candidate-pair,
/// local-candidate, remote-candidate, codec, stream, track, inbound-rtp, outbound-rtp, data-channel), their
/// typed members, iteration by id, Copy and JSON text; and the collector callback that receives one.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include <variant>

namespace LibRtc
{
enum class ERtcStatsMemberKind : uint8_t
{
    Bool,
    Int32,
    Uint32,
    Int64,
    Uint64,
    Double,
    String,
    StringArray,
};

// One defined member; a member the object lacks is undefined.
struct FRtcStatsMember
{
    FRtcString Name;
    std::variant<bool, int32_t, uint32_t, int64_t, uint64_t, double, FRtcString, TRtcVector<FRtcString>> Value;

    ERtcStatsMemberKind GetKind() const { return ERtcStatsMemberKind(Value.index()); }
};

// One statistics object: id, type, timestamp (microseconds) and its defined members in the order they were set.
// Setting a member again replaces its value.
class FRtcStats
{
public:
    FRtcStats() = default;
    FRtcStats(FRtcString InId, FRtcString InType, int64_t InTimestampUs)
        : Id(std::move(InId)), Type(std::move(InType)), TimestampUs(InTimestampUs)
    {
    }

    const FRtcString& GetId() const { return Id; }
    const FRtcString& GetType() const { return Type; }
    int64_t GetTimestampUs() const { return TimestampUs; }
    const TRtcVector<FRtcStatsMember>& GetMembers() const { return Members; }

    template <typename ValueType> FRtcStats& Set(std::string_view Name, ValueType Value)
    {
        FindOrAdd(Name).Value = std::move(Value);
        return *this;
    }
    FRtcStats& Set(std::string_view Name, const char* Value) { return Set(Name, ToRtcString(Value)); }

    // Null when the member is undefined or holds another kind.
    const FRtcStatsMember* Find(std::string_view Name) const;
    template <typename ValueType> const ValueType* Get(std::string_view Name) const
    {
        const FRtcStatsMember* Member = Find(Name);
        return Member ? std::get_if<ValueType>(&Member->Value) : nullptr;
    }

    // {"id":..,"type":..,"timestamp":..,members...}; strings escaped, doubles in their shortest exact form.
    FRtcString ToJson() const;

private:
    FRtcStatsMember& FindOrAdd(std::string_view Name);

    FRtcString Id;
    FRtcString Type;
    int64_t TimestampUs = 0;
    TRtcVector<FRtcStatsMember> Members;
};

// Objects kept by id (iteration in id order, byte for byte). Immutable once delivered; any thread may read it.
class FRtcStatsReport
{
public:
    using FMap = TRtcMap<FRtcString, FRtcStats>;

    explicit FRtcStatsReport(int64_t InTimestampUs = 0) : TimestampUs(InTimestampUs) {}

    // False (the report unchanged) when an object of that id is there already.
    bool AddStats(FRtcStats Stats);
    const FRtcStats* Get(std::string_view Id) const;
    std::shared_ptr<FRtcStatsReport> Copy() const;

    int64_t GetTimestampUs() const { return TimestampUs; }
    size_t Size() const { return Objects.size(); }
    FMap::const_iterator begin() const { return Objects.begin(); }
    FMap::const_iterator end() const { return Objects.end(); }

    // An array of the objects' JSON; "" when the report is empty.
    FRtcString ToJson() const;

private:
    int64_t TimestampUs = 0;
    FMap Objects;
};

// Receives one report on the signalling thread. Shared: the connection keeps it until it delivers.
class FRtcStatsCollectorCallback
{
public:
    virtual ~FRtcStatsCollectorCallback() = default;
    virtual void OnStatsDelivered(const std::shared_ptr<const FRtcStatsReport>& Report) = 0;
};
} // namespace LibRtc
