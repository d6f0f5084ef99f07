/*
 * Turns a presence model received from the service into the record the client keeps, compares two
 * such records and maps statuses to and from their names. The conversion picks one namespace
 * entry, copies its properties and then takes the reserved TAV_ keys out of that copy, so what
 * stays in Records is the remaining data. The Take helpers all change that same map. The status
 * functions share one table, and no function here keeps state between calls.
 */
#include "Sdk/Services/Presence/PresenceRecord.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Presence/PresenceWebApi.h"

#include <cstdint>

namespace Vell::Tarnwick
{
namespace
{
struct FStatusNames
{
    const char16_t* Name;
    const char16_t* WireName;
};
// Indexed by the numeric TAV_PS_ value, so the rows must keep the order of that enumeration. A
// null wire name marks a status that has no name on the service's side.
constexpr FStatusNames GStatusNames[] = {
    {u"Offline", nullptr},    {u"Online", u"online"},    {u"Away", u"away"},
    {u"ExtendedAway", u"xa"}, {u"DoNotDisturb", u"dnd"},
};
constexpr int32 GStatusCount = int32(sizeof(GStatusNames) / sizeof(GStatusNames[0]));

// An unset text counts as empty, so unset A equals an empty B. Callers that need a real value must
// test IsSet themselves, as ConvertPresence does for the candidate entry.
bool EqualTexts(const TOptionalValue<FWideString>& A, const FWideString& B)
{
    return A.IsSet() ? A.GetValue().EqualsIgnoreCase(B) : B.IsEmpty();
}

// Removes Key from Records; its value, or unset when there was none.
TOptionalValue<FWideString> TakeRecord(FPresenceDataRecords& Records, const char16_t* Key)
{
    const FWideString Name(Key);
    const FWideString* Found = Records.Find(Name);
    if (!Found)
        return TOptionalValue<FWideString>();
    // The value is copied before the removal because Found points into the map and is invalid once
    // the entry is gone.
    TOptionalValue<FWideString> Value(*Found);
    Records.Remove(Name);
    return Value;
}

// An absent key and an empty value both give the empty text. Use TakeRecord where the two must be
// told apart.
FWideString TakeText(FPresenceDataRecords& Records, const char16_t* Key)
{
    TOptionalValue<FWideString> Value = TakeRecord(Records, Key);
    return Value.IsSet() ? std::move(Value.GetValue()) : FWideString();
}

// An optional sign, then digits with at most one '.'; the leading integer, which must fit 32 bits.
bool ParsePlatformType(const FWideString& Text, uint32& Out)
{
    const int32 Length = Text.Len();
    int32 Index = 0;
    bool bNegative = false;
    if (Length > 0 && (Text[0] == u'+' || Text[0] == u'-'))
    {
        bNegative = Text[0] == u'-';
        ++Index;
    }
    bool bDot = false;
    bool bDigit = false;
    int64 Value = 0;
    for (; Index < Length; ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit == u'.')
        {
            if (bDot)
                return false;
            bDot = true;
        }
        else if (Unit >= u'0' && Unit <= u'9')
        {
            bDigit = true;
            if (!bDot)
            {
                Value = Value * 10 + (Unit - u'0');
                // The limit is one above INT32_MAX because the sign is applied later:
                // "-2147483648" reaches 2147483648 here and fits once negated, while the same
                // digits without the sign are refused below. Stopping this early also keeps a long
                // digit string from overflowing the 64-bit value.
                if (Value > int64(INT32_MAX) + 1)
                    return false;
            }
        }
        else
        {
            return false;
        }
    }
    if (!bDigit)
        return false;
    Value = bNegative ? -Value : Value;
    if (Value > INT32_MAX || Value < INT32_MIN)
        return false;
    // The cast goes through int32 so that negative numbers keep their 32-bit pattern.
    Out = static_cast<uint32>(static_cast<int32>(Value));
    return true;
}

// The reserved record Key read as a document; a default document when it is absent or unreadable.
FPlatformPresenceDocument TakeDocument(FPresenceDataRecords& Records, const char16_t* Key, const char16_t* Failure)
{
    FPlatformPresenceDocument Document;
    // The record leaves the map even when it cannot be read, so a broken document does not show up
    // among the data records.
    const TOptionalValue<FWideString> Text = TakeRecord(Records, Key);
    if (!Text.IsSet())
        return Document;
    // The core parser caps the nesting, so a hostile record cannot exhaust the stack.
    FJsonVariant Value;
    if (Text.GetValue().IsEmpty() || !FJsonVariant::ParseWideText(Text.GetValue(), Value) ||
        !ReadPlatformPresenceDocument(Value, Document))
    {
        TAV_LOG(LogTAVPresence, Error, Failure, *Text.GetValue());
        // A new document is returned because the failed read may already have filled some members
        // of the local one.
        return FPlatformPresenceDocument();
    }
    return Document;
}

bool DataRecordsEqual(const FPresenceDataRecords& A, const FPresenceDataRecords& B)
{
    // With equal counts it is enough to look up each key of A in B, since keys are unique within a
    // map. Without this test, extra keys in B would go unnoticed.
    if (A.Num() != B.Num())
        return false;
    for (const FPresenceDataRecords::FPair& Pair : A)
    {
        const FWideString* Other = B.Find(Pair.Key);
        if (!Other || !Other->EqualsIgnoreCase(Pair.Value))
            return false;
    }
    return true;
}
} // namespace

// Texts that differ in letter case alone count as equal, so a change from "In Menu" to "in menu"
// is no difference here.
bool PresenceRecordsEqual(const FPresenceRecord& A, const FPresenceRecord& B)
{
    return A.Status == B.Status && A.OnlinePlatformType == B.OnlinePlatformType &&
           A.RichText.EqualsIgnoreCase(B.RichText) && A.ProductId.EqualsIgnoreCase(B.ProductId) &&
           A.ProductName.EqualsIgnoreCase(B.ProductName) && A.ProductVersion.EqualsIgnoreCase(B.ProductVersion) &&
           A.Platform.EqualsIgnoreCase(B.Platform) && A.IntegratedPlatform.EqualsIgnoreCase(B.IntegratedPlatform) &&
           DataRecordsEqual(A.Records, B.Records) && PlatformPresenceDocumentsEqual(A.Session, B.Session) &&
           PlatformPresenceDocumentsEqual(A.Lobby, B.Lobby);
}

FPresenceLocalProduct GetPresenceLocalProduct(const FVaveRazidPlatform& Platform)
{
    return FPresenceLocalProduct{Platform.GetProductId(), Platform.GetDeploymentId(), Platform.GetProductName()};
}

FPresenceRecord ConvertPresence(const FPresenceLocalProduct& Local, const FPresenceModel& Model)
{
    FPresenceRecord Record;
    switch (Model.Status)
    {
    case EPresenceStatus::Online:
        Record.Status = TAV_PS_Online;
        break;
    case EPresenceStatus::DoNotDisturb:
        Record.Status = TAV_PS_DoNotDisturb;
        break;
    case EPresenceStatus::Away:
        Record.Status = TAV_PS_Away;
        break;
    case EPresenceStatus::ExtendedAway:
        Record.Status = TAV_PS_ExtendedAway;
        break;
    // A status without a case above is treated as Offline, so an unknown value still gives a
    // usable record.
    default:
        Record.Status = TAV_PS_Offline;
        break;
    }
    // Chosen points into Model.PerNs, so the model must outlive its use below; no entry is copied.
    const FNamespacePresenceModel* Chosen = nullptr;
    for (const FNamespacePresenceModel& Entry : Model.PerNs)
    {
        // The first entry is the fallback when no other fits better. A candidate for the product
        // match must have its product id set, because EqualTexts would otherwise match an unset id
        // with an empty local one.
        if (!Chosen)
            Chosen = &Entry;
        else if (!EqualTexts(Chosen->ProductId, Local.ProductId) && Entry.ProductId.IsSet() &&
                 EqualTexts(Entry.ProductId, Local.ProductId))
            Chosen = &Entry;
        else if (!Chosen->Ns.EqualsIgnoreCase(Local.DeploymentId) && Entry.Ns.EqualsIgnoreCase(Local.DeploymentId))
            Chosen = &Entry;
    }
    // A presence without namespace entries still carries its status; every other field stays at
    // its default.
    if (!Chosen)
        return Record;
    if (Chosen->Activity.IsSet() && Chosen->Activity.GetValue().Value.IsSet())
        Record.RichText = Chosen->Activity.GetValue().Value.GetValue();
    if (Chosen->Props.IsSet())
    {
        // The properties are copied because the model is const and the calls below remove keys
        // from the map.
        Record.Records = Chosen->Props.GetValue();
        FPresenceDataRecords& Records = Record.Records;
        Record.Platform = TakeText(Records, u"TAV_Platform");
        Record.IntegratedPlatform = TakeText(Records, u"TAV_IntegratedPlatform");
        if (const TOptionalValue<FWideString> Type = TakeRecord(Records, u"TAV_OnlinePlatformType"); Type.IsSet())
        {
            if (!ParsePlatformType(Type.GetValue(), Record.OnlinePlatformType))
            {
                TAV_LOG(LogTAVPresence, Error, u"Unable to parse OnlinePlatformType data from presence: %s",
                        *Type.GetValue());
                Record.OnlinePlatformType = 0;
            }
        }
        Record.ProductName = TakeText(Records, u"TAV_ProductName");
        Record.ProductVersion = TakeText(Records, u"TAV_ProductVersion");
        Record.Lobby = TakeDocument(Records, u"TAV_Lobby", u"Unable to parse Lobby data from presence: %s");
        Record.Session = TakeDocument(Records, u"TAV_Session", u"Unable to parse Session data from presence: %s");
        // This reserved key is removed without being read, which keeps it out of the data records.
        TakeRecord(Records, u"TAV_PlatformPresence");
    }
    if (Chosen->ProductId.IsSet())
        Record.ProductId = Chosen->ProductId.GetValue();
    // This must follow both the record and the product id. A name sent by the user wins; the local
    // name fills in only when the id is this product's own.
    if (Record.ProductName.IsEmpty() && Record.ProductId.EqualsIgnoreCase(Local.ProductId))
        Record.ProductName = Local.ProductName;
    return Record;
}

const char16_t* PresenceStatusName(TAV_Presence_EStatus Status)
{
    // The range test comes before the table access, so a value outside the enumeration yields the
    // empty text instead of reading past the table.
    return Status >= 0 && Status < GStatusCount ? GStatusNames[Status].Name : u"";
}

const char16_t* PresenceStatusWireName(TAV_Presence_EStatus Status)
{
    return Status >= 0 && Status < GStatusCount ? GStatusNames[Status].WireName : nullptr;
}

// OutStatus is left untouched when the name is unknown, so callers must look at the result before
// using it.
bool PresenceStatusFromWireName(const FWideString& Name, TAV_Presence_EStatus& OutStatus)
{
    // The search starts at 1 because the Offline row has a null wire name, which must not reach
    // the comparison. "xa" matches index 3 and gives ExtendedAway.
    for (int32 Index = 1; Index < GStatusCount; ++Index)
    {
        if (Name == GStatusNames[Index].WireName)
        {
            OutStatus = Index;
            return true;
        }
    }
    return false;
}
} // namespace Vell::Tarnwick
