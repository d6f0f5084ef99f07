#include "Sdk/Services/Presence/PresenceRecord.h"

namespace Vell::Tarnwick
{
namespace
{
struct FStatusNames
{
    const char16_t* Name;
    const char16_t* WireName;
};
constexpr FStatusNames GStatusNames[] = {
    {u"Offline", nullptr}, {u"Online", u"online"}, {u"Away", u"away"}, {u"ExtendedAway", u"xa"},
    {u"DoNotDisturb", u"dnd"},
};
constexpr int32 GStatusCount = int32(sizeof(GStatusNames) / sizeof(GStatusNames[0]));

bool DataRecordsEqual(const FPresenceDataRecords& A, const FPresenceDataRecords& B)
{
    if (A.Num() != B.Num())
    {
        return false;
    }
    for (const FPresenceDataRecords::FPair& Pair : A)
    {
        const FWideString* Other = B.Find(Pair.Key);
        if (!Other || !Other->EqualsIgnoreCase(Pair.Value))
        {
            return false;
        }
    }
    return true;
}
} // namespace

bool PresenceRecordsEqual(const FPresenceRecord& A, const FPresenceRecord& B)
{
    return A.Status == B.Status && A.OnlinePlatformType == B.OnlinePlatformType &&
           A.RichText.EqualsIgnoreCase(B.RichText) && A.ProductId.EqualsIgnoreCase(B.ProductId) &&
           A.ProductName.EqualsIgnoreCase(B.ProductName) && A.ProductVersion.EqualsIgnoreCase(B.ProductVersion) &&
           A.Platform.EqualsIgnoreCase(B.Platform) && A.IntegratedPlatform.EqualsIgnoreCase(B.IntegratedPlatform) &&
           DataRecordsEqual(A.Records, B.Records);
}

const char16_t* PresenceStatusName(TAV_Presence_EStatus Status)
{
    return Status >= 0 && Status < GStatusCount ? GStatusNames[Status].Name : u"";
}

const char16_t* PresenceStatusWireName(TAV_Presence_EStatus Status)
{
    return Status >= 0 && Status < GStatusCount ? GStatusNames[Status].WireName : nullptr;
}

bool PresenceStatusFromWireName(const FWideString& Name, TAV_Presence_EStatus& OutStatus)
{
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
