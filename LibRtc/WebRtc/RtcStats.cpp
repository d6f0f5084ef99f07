/// \file The statistics objects' members, the report's map and the JSON text of both.
#include "LibRtc/WebRtc/RtcStats.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace LibRtc
{
namespace
{
// Holds statistics as named, typed members of an object and as objects keyed by id in a report,
// and writes both as JSON. FRtcStatsReport::ToJson joins the text of each object, which
// FRtcStats::ToJson builds by sending every member through the Append helpers. These choose the
// JSON form from the type held in the member's variant and append to one output string.
void AppendStatsJsonString(FRtcString& Out, std::string_view Text)
{
    Out += '"';
    for (const char Character : Text)
    {
        // Where char is signed, bytes from 0x80 up are negative and would pass the
        // control-character test below. As unsigned they are copied unchanged, which keeps UTF-8
        // sequences whole.
        const unsigned char Byte = static_cast<unsigned char>(Character);
        if (Character == '"' || Character == '\\')
        {
            Out += '\\';
            Out += Character;
        }
        else if (Character == '\n')
        {
            Out += "\\n";
        }
        else if (Character == '\r')
        {
            Out += "\\r";
        }
        else if (Character == '\t')
        {
            Out += "\\t";
        }
        else if (Byte < 0x20)
        {
            char Escaped[8];
            std::snprintf(Escaped, sizeof(Escaped), "\\u%04x", Byte);
            Out += Escaped;
        }
        else
        {
            Out += Character;
        }
    }
    Out += '"';
}

template <typename NumberType> void AppendStatsJsonNumber(FRtcString& Out, NumberType Value)
{
    if constexpr (std::is_floating_point_v<NumberType>)
    {
        if (!std::isfinite(Value))
        {
            // JSON has no form for them.
            Out += "null";
            return;
        }
    }
    // Large enough for every type used here: a 64-bit integer takes at most 20 characters and a
    // double in shortest form 24. to_chars writes no terminator, so the append ends at the
    // returned pointer.
    char Buffer[32];
    const std::to_chars_result Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    Out.append(Buffer, Result.ptr);
}

void AppendStatsJsonValue(FRtcString& Out, const FRtcStatsMember& Member)
{
    std::visit(
        [&Out](const auto& Value)
        {
            using ValueType = std::decay_t<decltype(Value)>;
            if constexpr (std::is_same_v<ValueType, bool>)
            {
                Out += Value ? "true" : "false";
            }
            else if constexpr (std::is_same_v<ValueType, FRtcString>)
            {
                AppendStatsJsonString(Out, Value);
            }
            else if constexpr (std::is_same_v<ValueType, TRtcVector<FRtcString>>)
            {
                Out += '[';
                for (size_t Index = 0; Index < Value.size(); ++Index)
                {
                    if (Index > 0)
                        Out += ',';
                    AppendStatsJsonString(Out, Value[Index]);
                }
                Out += ']';
            }
            else
            {
                // The integer kinds and double end here. A new variant type that is not a number
                // needs its own branch above.
                AppendStatsJsonNumber(Out, Value);
            }
        },
        Member.Value);
}
} // namespace

const FRtcStatsMember* FRtcStats::Find(std::string_view Name) const
{
    for (const FRtcStatsMember& Member : Members)
    {
        if (Member.Name == Name)
            return &Member;
    }
    // A pointer returned above leads into the member vector, so adding another member can
    // invalidate it.
    return nullptr;
}

FRtcStatsMember& FRtcStats::FindOrAdd(std::string_view Name)
{
    for (FRtcStatsMember& Member : Members)
    {
        if (Member.Name == Name)
            return Member;
    }
    // The new member holds false, the variant's first type, until Set assigns the real value.
    FRtcStatsMember& Added = Members.emplace_back();
    Added.Name = ToRtcString(Name);
    return Added;
}

FRtcString FRtcStats::ToJson() const
{
    FRtcString Out;
    Out += "{\"id\":";
    AppendStatsJsonString(Out, Id);
    Out += ",\"type\":";
    AppendStatsJsonString(Out, Type);
    Out += ",\"timestamp\":";
    AppendStatsJsonNumber(Out, TimestampUs);
    for (const FRtcStatsMember& Member : Members)
    {
        Out += ',';
        AppendStatsJsonString(Out, Member.Name);
        Out += ':';
        AppendStatsJsonValue(Out, Member);
    }
    Out += '}';
    return Out;
}

bool FRtcStatsReport::AddStats(FRtcStats Stats)
{
    // The id is copied out first, because the object that holds it is moved into the map in the
    // same call.
    FRtcString Id = Stats.GetId();
    return Objects.emplace(std::move(Id), std::move(Stats)).second;
}

const FRtcStats* FRtcStatsReport::Get(std::string_view Id) const
{
    // The map is searched with its own key type, so each lookup builds a temporary string.
    const auto Found = Objects.find(ToRtcString(Id));
    return Found == Objects.end() ? nullptr : &Found->second;
}

std::shared_ptr<FRtcStatsReport> FRtcStatsReport::Copy() const
{
    // The objects are copied along with the report, so adding to the copy leaves this one
    // unchanged.
    return MakeRtcShared<FRtcStatsReport>(*this);
}

FRtcString FRtcStatsReport::ToJson() const
{
    FRtcString Out;
    // An empty report gives an empty string, not "[]", so callers must not parse the result
    // unchecked.
    if (Objects.empty())
        return Out;
    Out += '[';
    bool bFirst = true;
    for (const auto& [Id, Stats] : Objects)
    {
        if (!bFirst)
            Out += ',';
        bFirst = false;
        Out += Stats.ToJson();
    }
    Out += ']';
    return Out;
}
} // namespace LibRtc
