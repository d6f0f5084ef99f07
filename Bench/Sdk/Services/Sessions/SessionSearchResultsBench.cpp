/// \file A session search answer of 200 sessions with 50 advertised attributes each, read by the response body reader,
/// applied to the search as its results and copied out the way a game copies them (CopySearchResultByIndex, CopyInfo
/// and every attribute by index into its own structs, each copy released), against a RapidJSON DOM parse of the same
/// text copied into the same structs.
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Sessions/SessionSearch.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "tav_sessions.h"

namespace
{
using namespace Vell::Tarnwick;

// The id registry TAV_Initialize makes: the owners' ids become handles in it.
const bool GRegistry = FAccountIdRegistry::Create();

constexpr int Sessions = 200;
constexpr int AttributesPerSession = 50;

// What the game keeps of one result.
struct FPlainAttribute
{
    std::string Key;
    int Type = 0; // 0 bool, 1 int64, 2 double, 3 string
    int64_t AsInt64 = 0;
    double AsDouble = 0;
    bool AsBool = false;
    std::string AsText;
};
struct FPlainSession
{
    std::string Id;
    std::string Bucket;
    std::string HostAddress;
    uint32_t OpenSlots = 0;
    uint32_t MaxPlayers = 0;
    bool bJoinInProgress = false;
    bool bInvites = false;
    bool bHasOwner = false;
    std::vector<FPlainAttribute> Attributes;
};

// A product user id text: 32 hex digits.
std::string UserIdText(int Count, unsigned Salt)
{
    char Text[33];
    std::snprintf(Text, sizeof(Text), "%08x%024x", Salt, unsigned(Count) + 1);
    return Text;
}

const std::string& AnswerText()
{
    static const std::string Text = []
    {
        std::string Out = "{\"sessions\":[";
        for (int Count = 0; Count < Sessions; ++Count)
        {
            const std::string Index = std::to_string(Count);
            Out += Count ? "," : "";
            Out += "{\"deployment\":\"dep\",\"id\":\"session-" + Index +
                   "\",\"bucket\":\"mode:ffa\",\"settings\":{\"maxPublicPlayers\":16,\"allowInvites\":true,"
                   "\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":true,"
                   "\"allowJoinInProgress\":true,\"allowConferenceRoom\":false,\"checkSanctions\":false,"
                   "\"allowMigration\":false,\"rejoinAfterKick\":\"invite_only\"},\"totalPlayers\":2,"
                   "\"openPublicPlayers\":14,\"publicPlayers\":[\"" +
                   UserIdText(Count, 0x2aaa) + "\",\"" + UserIdText(Count, 0x2bbb) +
                   "\"],\"started\":false,\"lastUpdated\":\"2026-12-17T10:00:00.250Z\"," + "\"attributes\":{";
            for (int Attribute = 0; Attribute < AttributesPerSession; ++Attribute)
            {
                const std::string Name = std::to_string(Attribute);
                Out += Attribute ? "," : "";
                switch (Attribute % 4)
                {
                case 0:
                    Out += "\"NAME" + Name + "_s\":\"value " + Index + "\"";
                    break;
                case 1:
                    Out += "\"LEVEL" + Name + "_l\":" + std::to_string(Count * 31 + Attribute);
                    break;
                case 2:
                    Out += "\"RATIO" + Name + "_d\":" + std::to_string(Attribute) + ".5";
                    break;
                default:
                    Out += "\"RANKED" + Name + "_b\":" + (Attribute % 8 == 3 ? "true" : "false");
                    break;
                }
            }
            Out += "},\"owner\":\"User_" + UserIdText(Count, 0x2aaa) + "\",\"ownerPlatformId\":100}";
        }
        return Out + "],\"count\":" + std::to_string(Sessions) + "}";
    }();
    return Text;
}

const TArray<uint8>& AnswerBytes()
{
    static const TArray<uint8> Bytes = []
    {
        TArray<uint8> Out;
        Out.Reserve(int32(AnswerText().size()));
        for (const char Unit : AnswerText())
            Out.Add(uint8(Unit));
        return Out;
    }();
    return Bytes;
}

void CopyAttribute(const TAV_Sessions_AttributeData& Data, FPlainAttribute& Out)
{
    Out.Key = Data.Key;
    switch (Data.ValueType)
    {
    case TAV_AT_BOOLEAN:
        Out.Type = 0;
        Out.AsBool = Data.Value.AsBool != 0;
        break;
    case TAV_AT_INT64:
        Out.Type = 1;
        Out.AsInt64 = Data.Value.AsInt64;
        break;
    case TAV_AT_DOUBLE:
        Out.Type = 2;
        Out.AsDouble = Data.Value.AsDouble;
        break;
    default:
        Out.Type = 3;
        Out.AsText = Data.Value.AsUtf8;
        break;
    }
}

// How far the library's path goes: the read alone, read and apply, or all of it.
enum class EStage
{
    Read,
    Apply,
    Copy
};

// The library's path: read, apply to the search, copy every result out. False when something was not copied.
bool ReadApplyAndCopy(std::vector<FPlainSession>& Out, EStage Stage = EStage::Copy)
{
    FSessionListModel List;
    if (!TryReadResponseBody(AnswerBytes(), List, &FSessionListModel::ReadJson))
        return false;
    TArray<FSessionModel*> Models;
    Models.Reserve(List.Sessions.Num());
    for (FSessionModel& Model : List.Sessions)
        Models.Add(&Model);
    if (Stage == EStage::Read)
        return Models.Num() == Sessions;
    const TSharedPointer<FSessionSearch> Search = MakeSharedSessionSearch(TSharedPointer<FVaveRazidPlatform>());
    Search->CompleteFind(TAV_Success, Models, nullptr, nullptr);
    if (Stage == EStage::Apply)
        return Search->GetResults().Num() == Sessions;
    const TAV_HSessionSearch Handle = reinterpret_cast<TAV_HSessionSearch>(MakeObjectHandle(Search));

    const TAV_SessionSearch_GetSearchResultCountOptions CountOptions{TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    const uint32_t Count = TAV_SessionSearch_GetSearchResultCount(Handle, &CountOptions);
    Out.clear();
    Out.resize(Count);
    bool bCopied = Count == uint32_t(Sessions);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const TAV_SessionSearch_CopySearchResultByIndexOptions CopyOptions{
            TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, Index};
        TAV_HSessionDetails Details = nullptr;
        if (TAV_SessionSearch_CopySearchResultByIndex(Handle, &CopyOptions, &Details) != TAV_Success)
            return false;
        FPlainSession& Session = Out[Index];
        const TAV_SessionDetails_CopyInfoOptions InfoOptions{TAV_SESSIONDETAILS_COPYINFO_API_LATEST};
        TAV_SessionDetails_Info* Info = nullptr;
        if (TAV_SessionDetails_CopyInfo(Details, &InfoOptions, &Info) == TAV_Success)
        {
            Session.Id = Info->SessionId;
            Session.HostAddress = Info->HostAddress ? Info->HostAddress : "";
            Session.OpenSlots = Info->NumOpenPublicConnections;
            Session.Bucket = Info->Settings->BucketId ? Info->Settings->BucketId : "";
            Session.MaxPlayers = Info->Settings->NumPublicConnections;
            Session.bJoinInProgress = Info->Settings->bAllowJoinInProgress != 0;
            Session.bInvites = Info->Settings->bInvitesAllowed != 0;
            Session.bHasOwner = Info->OwnerUserId != nullptr;
            TAV_SessionDetails_Info_Release(Info);
        }
        else
        {
            bCopied = false;
        }
        const TAV_SessionDetails_GetSessionAttributeCountOptions AttributeCountOptions{
            TAV_SESSIONDETAILS_GETSESSIONATTRIBUTECOUNT_API_LATEST};
        const uint32_t Attributes = TAV_SessionDetails_GetSessionAttributeCount(Details, &AttributeCountOptions);
        bCopied = bCopied && Attributes == uint32_t(AttributesPerSession);
        Session.Attributes.resize(Attributes);
        for (uint32_t At = 0; At < Attributes; ++At)
        {
            const TAV_SessionDetails_CopySessionAttributeByIndexOptions AttributeOptions{
                TAV_SESSIONDETAILS_COPYSESSIONATTRIBUTEBYINDEX_API_LATEST, At};
            TAV_SessionDetails_Attribute* Attribute = nullptr;
            if (TAV_SessionDetails_CopySessionAttributeByIndex(Details, &AttributeOptions, &Attribute) != TAV_Success)
            {
                bCopied = false;
                continue;
            }
            CopyAttribute(*Attribute->Data, Session.Attributes[At]);
            TAV_SessionDetails_Attribute_Release(Attribute);
        }
        TAV_SessionDetails_Release(Details);
    }
    TAV_SessionSearch_Release(Handle);
    return bCopied;
}

// The baseline: the same text through a DOM into the same structs, attribute keys split from their type suffix.
bool ParseAndCopy(std::vector<FPlainSession>& Out)
{
    const std::string& Text = AnswerText();
    rapidjson::Document Document;
    Document.Parse(Text.data(), Text.size());
    if (Document.HasParseError() || !Document.IsObject())
        return false;
    const auto Found = Document.FindMember("sessions");
    if (Found == Document.MemberEnd() || !Found->value.IsArray())
        return false;
    const auto& Array = Found->value;
    Out.clear();
    Out.resize(Array.Size());
    for (rapidjson::SizeType Index = 0; Index < Array.Size(); ++Index)
    {
        const auto& Entry = Array[Index];
        FPlainSession& Session = Out[Index];
        Session.Id = Entry["id"].GetString();
        Session.Bucket = Entry["bucket"].GetString();
        Session.OpenSlots = Entry["openPublicPlayers"].GetUint();
        const auto& Settings = Entry["settings"];
        Session.MaxPlayers = Settings["maxPublicPlayers"].GetUint();
        Session.bJoinInProgress = Settings["allowJoinInProgress"].GetBool();
        Session.bInvites = Settings["allowInvites"].GetBool();
        const auto Owner = Entry.FindMember("owner");
        Session.bHasOwner = Owner != Entry.MemberEnd() && Owner->value.IsString() &&
                            std::strncmp(Owner->value.GetString(), "User_", 5) == 0;
        const auto& Attributes = Entry["attributes"];
        Session.Attributes.resize(Attributes.MemberCount());
        size_t At = 0;
        for (auto Member = Attributes.MemberBegin(); Member != Attributes.MemberEnd(); ++Member, ++At)
        {
            FPlainAttribute& Attribute = Session.Attributes[At];
            const char* Name = Member->name.GetString();
            const size_t Length = Member->name.GetStringLength();
            if (Length < 2 || Name[Length - 2] != '_')
                return false;
            Attribute.Key.assign(Name, Length - 2);
            switch (Name[Length - 1])
            {
            case 'b':
                Attribute.Type = 0;
                Attribute.AsBool = Member->value.GetBool();
                break;
            case 'l':
                Attribute.Type = 1;
                Attribute.AsInt64 = Member->value.GetInt64();
                break;
            case 'd':
                Attribute.Type = 2;
                Attribute.AsDouble = Member->value.GetDouble();
                break;
            default:
                Attribute.Type = 3;
                Attribute.AsText.assign(Member->value.GetString(), Member->value.GetStringLength());
                break;
            }
        }
    }
    return true;
}

// The first field in which the two copies of one result differ, or null.
const char* FirstDifference(const FPlainSession& A, const FPlainSession& B)
{
    if (A.Id != B.Id)
        return "id";
    if (A.Bucket != B.Bucket)
        return "bucket";
    if (A.OpenSlots != B.OpenSlots || A.MaxPlayers != B.MaxPlayers)
        return "slots";
    if (A.bJoinInProgress != B.bJoinInProgress || A.bInvites != B.bInvites)
        return "settings";
    if (A.bHasOwner != B.bHasOwner)
        return "owner";
    if (A.Attributes.size() != B.Attributes.size())
        return "attribute count";
    // The details keep the attributes in an order of their own: each is looked up by key.
    for (const FPlainAttribute& Left : A.Attributes)
    {
        const FPlainAttribute* Right = nullptr;
        for (const FPlainAttribute& Each : B.Attributes)
        {
            if (Each.Key == Left.Key)
                Right = &Each;
        }
        if (!Right)
            return "attribute key";
        if (Right->Type != Left.Type || Right->AsBool != Left.AsBool || Right->AsInt64 != Left.AsInt64 ||
            Right->AsDouble != Left.AsDouble || Right->AsText != Left.AsText)
            return "attribute value";
    }
    return nullptr;
}

void Tav_SearchResults(benchmark::State& State)
{
    std::vector<FPlainSession> Out;
    std::vector<FPlainSession> Expected;
    TavBench::Require(State,
                      GRegistry && ReadApplyAndCopy(Out) && ParseAndCopy(Expected) && Out.size() == Expected.size(),
                      "the results were not copied");
    // Both paths hand the game the same keys and values.
    for (size_t Index = 0; Index < Out.size() && Index < Expected.size(); ++Index)
    {
        if (const char* Field = FirstDifference(Out[Index], Expected[Index]))
        {
            TavBench::Require(State, false, "result " + std::to_string(Index) + " differs in " + Field);
            break;
        }
    }
    int64_t Copied = 0;
    for (auto _ : State)
    {
        const bool bCopied = ReadApplyAndCopy(Out);
        benchmark::DoNotOptimize(Out.data());
        Copied += bCopied && Out.size() == Expected.size();
    }
    TavBench::RequireEvery(State, Copied, 1, "the results were not all copied");
    State.counters["sessions"] = double(Out.size());
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(AnswerText().size()));
}

void Ref_SearchResults(benchmark::State& State)
{
    std::vector<FPlainSession> Out;
    // Every timed copy must give the library's results, as many of them.
    std::vector<FPlainSession> Library;
    if (!TavBench::Require(State, ReadApplyAndCopy(Library) && !Library.empty(), "the library copied no result"))
        return;
    int64_t Copied = 0;
    for (auto _ : State)
    {
        const bool bCopied = ParseAndCopy(Out);
        benchmark::DoNotOptimize(Out.data());
        Copied += bCopied && Out.size() == Library.size();
    }
    TavBench::RequireEvery(State, Copied, 1, "the baseline did not copy every result");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(AnswerText().size()));
}

// The stages of the library's path against the same baseline: where its time goes.
void Tav_SearchResultsStage(benchmark::State& State)
{
    std::vector<FPlainSession> Out;
    const EStage Stage = EStage(State.range(0));
    int64_t Done = 0;
    for (auto _ : State)
    {
        const bool bStage = ReadApplyAndCopy(Out, Stage);
        benchmark::DoNotOptimize(bStage);
        Done += bStage;
    }
    TavBench::RequireEvery(State, Done, 1, "the stage failed");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(AnswerText().size()));
}

BENCHMARK(Tav_SearchResults)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SearchResults)->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_SearchResultsStage)->Arg(int(EStage::Read))->Arg(int(EStage::Apply))->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SearchResults)->Name("Ref_SearchResultsStage/0")->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SearchResults)->Name("Ref_SearchResultsStage/1")->Unit(benchmark::kMillisecond);
} // namespace

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"SearchResults", 2.0}, {"SearchResultsStage/0", 1.2}, {"SearchResultsStage/1", 1.8}});
}
