/// \file Fuzz target: an SDK configuration document as the backend sends it, read into its model, its client
/// sections written as configuration values and merged over a baseline the way the client applies them. After the
/// merge every key the document wrote holds exactly the document's values, and merging again changes nothing.
#include "Core/Config/ConfigCache.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

using namespace Vell::Tarnwick;

namespace
{
bool SameConfigValues(const FConfigSection& Left, const FConfigSection& Right, FInternedName Key)
{
    TArray<FWideString> A;
    TArray<FWideString> B;
    Left.GetValues(Key, A);
    Right.GetValues(Key, B);
    return A == B;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FJsonVariant Value;
    FSDKConfigModel Document;
    if (!FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Value) || !FSDKConfigModel::ReadJson(Value, Document))
        return 0;
    TavFuzz::Check(bool(Document.Client));
    FConfigFileData Remote;
    for (const auto& Section : *Document.Client)
    {
        const FJsonMemberMap* Members = Section.Value.GetObject();
        TavFuzz::Check(Members != nullptr);
        for (const auto& Member : *Members)
        {
            if (const FJsonElementArray* Elements = Member.Value.GetArray())
            {
                for (const FJsonVariant& Element : *Elements)
                    Remote.SetString(Section.Key, Member.Key, JsonValueToConfigText(Element));
            }
            else
            {
                Remote.SetString(Section.Key, Member.Key, JsonValueToConfigText(Member.Value));
            }
        }
    }

    FConfigFileData Merged;
    Merged.ParseText(u"[Core.Log]\nLogTAV=Log\n[HTTP]\nHttpTimeout=30\n+AllowedDomains=a.example\n");
    MergeConfigFile(Remote, Merged);
    Remote.ForEachSection(
        [&Merged](const FWideString& Name, const FConfigSection& Section)
        {
            const FConfigSection* Target = Merged.FindSection(Name);
            TavFuzz::Check(Target != nullptr);
            for (const auto& Pair : Section)
                TavFuzz::Check(SameConfigValues(Section, *Target, Pair.Key));
        });
    FConfigFileData Again(Merged);
    MergeConfigFile(Remote, Again);
    TavFuzz::Check(Again.NumSections() == Merged.NumSections());
    Merged.ForEachSection(
        [&Again](const FWideString& Name, const FConfigSection& Section)
        {
            const FConfigSection* Twice = Again.FindSection(Name);
            TavFuzz::Check(Twice != nullptr);
            for (const auto& Pair : Section)
                TavFuzz::Check(SameConfigValues(Section, *Twice, Pair.Key));
        });
    return 0;
}
