/// \file The sanitizer component and the generic implementation.
#include "Sdk/Services/Moderation/Sanitizer.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Hash/CityHash.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"

#include <bit>

namespace Vell::Tarnwick
{
namespace
{
FWideString ReplaceCharText(int32 Length, char16_t ReplaceChar)
{
    FWideString Text;
    Text.Reserve(Length);
    for (int32 Index = 0; Index < Length; ++Index)
        Text.AppendChar(ReplaceChar);
    return Text;
}

FWideString MetadataText(const FSanitizeMetadata& Metadata)
{
    return FWideString::Sprintf(u"%llu:%d", static_cast<unsigned long long>(Metadata.Hash), Metadata.Length);
}

TArray<FWideString> OneText(const FWideString& Text)
{
    TArray<FWideString> Texts;
    Texts.Add(Text);
    return Texts;
}

// The one-text form's completion as a list completion: the first text, or an empty one.
FSanitizeStringsCompletion FirstOfList(FSanitizeStringCompletion&& Completion)
{
    return [Completion = std::move(Completion)](TAV_EResult Code, const TArray<FWideString>& Sanitized) mutable
    { Completion(Code, Sanitized.IsEmpty() ? FWideString() : Sanitized[0]); };
}

bool ReadSanitizerValue(const FWideString& Section, const char16_t* Key, FWideString& Out)
{
    return GConfig && GConfig->GetString(*Section, Key, Out, GDefaultConfigFile);
}
} // namespace

uint64 SanitizerTextHash(const FWideString& Text)
{
    static_assert(std::endian::native == std::endian::little, "UTF-16 units hash as their little-endian bytes");
    return CityHash64(*Text, size_t(Text.Len()) * sizeof(char16_t));
}

bool IsStringSanitizable(const FWideString& Text, char16_t ReplaceChar)
{
    TAV_LOG(LogTAVIntegratedPlatform, VeryVerbose, u"IsStringSanitizable: StringToCheck %s", u"<Redacted>");
    if (Text.IsEmpty())
    {
        TAV_LOG(LogTAVIntegratedPlatform, VeryVerbose,
                u"IsStringSanitizable: StringToCheck %s - Returning FALSE, Empty", u"<Redacted>");
        return false;
    }
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit != ReplaceChar && !FWideCStr::IsSpaceUnit(Unit))
        {
            TAV_LOG(LogTAVIntegratedPlatform, VeryVerbose,
                    u"IsStringSanitizable: StringToCheck %s - Returning TRUE, Found a non-sanitized non-whitespace "
                    u"character",
                    u"<Redacted>");
            return true;
        }
    }
    TAV_LOG(LogTAVIntegratedPlatform, VeryVerbose,
            u"IsStringSanitizable: StringToCheck %s - Returning FALSE, only found sanitized/whitespace characters",
            u"<Redacted>");
    return false;
}

// ---- FGenericPlatformSanitizer ----------------------------------------------------------------------------------

FGenericPlatformSanitizer::~FGenericPlatformSanitizer()
{
    Shutdown();
}

void FGenericPlatformSanitizer::SanitizeString(const FWideString& Text, FSanitizeStringCompletion&& Completion)
{
    SanitizeStrings(OneText(Text), FirstOfList(std::move(Completion)));
}

bool FGenericPlatformSanitizer::IsCached(uint64 Hash) const
{
    if (AllSanitizedStrings.Find(Hash))
        return true;
    const uint64* Target = RedirectedHashes.Find(Hash);
    return Target && AllSanitizedStrings.Find(*Target);
}

void FGenericPlatformSanitizer::SanitizeStrings(const TArray<FWideString>& Texts,
                                                FSanitizeStringsCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        // No callback queue to answer through: the texts come back unusable at once rather than never.
        TAV_LOG(LogTAV, Warning, u"FGenericPlatformSanitizer::SanitizeStrings - Platform is gone");
        TArray<FWideString> Replaced;
        for (const FWideString& Text : Texts)
            Replaced.Add(ReplaceCharText(Text.Len(), Config.ReplaceChar));
        Completion(TAV_Canceled, Replaced);
        return;
    }
    TArray<FSanitizeMetadata> Metadata;
    Metadata.Reserve(Texts.Num());
    TArray<uint64> NewHashes;
    TArray<FWideString> NewTexts;
    bool bWaitsForWork = false;
    for (const FWideString& Text : Texts)
    {
        const FSanitizeMetadata Entry{SanitizerTextHash(Text), Text.Len()};
        Metadata.Add(Entry);
        if (StringsInProgress.Contains(Entry.Hash))
        {
            bWaitsForWork = true;
        }
        else if (IsCached(Entry.Hash))
        {
        }
        else if (!IsStringSanitizable(Text, Config.ReplaceChar))
        {
            AllSanitizedStrings.Add(Entry.Hash, Text);
        }
        else
        {
            NewHashes.Add(Entry.Hash);
            NewTexts.Add(Text);
        }
    }
    if (NewTexts.IsEmpty() && !bWaitsForWork)
    {
        TAV_LOG(LogTAV, Verbose, u"FGenericPlatformSanitizer::SanitizeStrings - No work to do, exiting early");
        QueueAnswer(std::move(Completion), TAV_Success, BuildSanitizedArray(Metadata));
        return;
    }
    PendingCompletions.Add(FPendingCompletion{std::move(Metadata), std::move(Completion)});
    if (NewTexts.IsEmpty())
    {
        TAV_LOG(LogTAV, Verbose,
                u"FGenericPlatformSanitizer::SanitizeStrings - No new strings need sanitizing, exiting early");
        return;
    }
    for (const uint64 Hash : NewHashes)
        StringsInProgress.Add(Hash);
    if (Config.SanitizeGatherIntervalMs < 1)
        InitiateStringSanitization(std::move(NewHashes), std::move(NewTexts));
    else
        GatheredBatches.Add(FGatheredBatch{std::move(NewHashes), std::move(NewTexts)});
}

void FGenericPlatformSanitizer::ClearCache()
{
    if (!PendingCompletions.IsEmpty())
    {
        bClearCacheWhenIdle = true;
        return;
    }
    AllSanitizedStrings.Empty();
    RedirectedHashes.Empty();
}

void FGenericPlatformSanitizer::Tick(float DeltaSeconds)
{
    if (GatheredBatches.IsEmpty())
        return;
    GatherElapsedSeconds += DeltaSeconds;
    if (GatherElapsedSeconds <= float(Config.SanitizeGatherIntervalMs) * 0.001f)
        return;
    TArray<uint64> Hashes;
    TArray<FWideString> Texts;
    for (FGatheredBatch& Batch : GatheredBatches)
    {
        Hashes.Append(Batch.Hashes);
        for (FWideString& Text : Batch.Texts)
            Texts.Add(std::move(Text));
    }
    GatheredBatches.Empty();
    GatherElapsedSeconds = 0.0f;
    InitiateStringSanitization(std::move(Hashes), std::move(Texts));
}

void FGenericPlatformSanitizer::InitiateStringSanitization(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts)
{
    if (!Config.bUsePlatformSanitizer)
    {
        TAV_LOG(LogTAV, Verbose,
                u"FGenericPlatformSanitizer::InitiateStringSanitization - Attempting to use Generic Sanitizer per "
                u"Config setting");
        const TArray<uint64> Copy = Hashes;
        const TAV_EResult Result =
            FGenericPlatformSanitizer::PlatformSanitizeStrings(std::move(Hashes), std::move(Texts));
        if (Result != TAV_Success)
            HandleInitiateSanitizationFailure(TArray<uint64>(Copy), Result);
        return;
    }
    if (!Config.CharacterLimit.IsSet())
    {
        HandOverBatch(std::move(Hashes), std::move(Texts));
        return;
    }
    const int32 Limit = Config.CharacterLimit.GetValue();
    const int32 Separator = Config.BatchSeparatorString.IsSet() ? Config.BatchSeparatorString.GetValue().Len() : 0;
    TArray<uint64> BatchHashes;
    TArray<FWideString> BatchTexts;
    int32 BatchSize = 0;
    for (int32 Index = 0; Index < Texts.Num(); ++Index)
    {
        const int32 Length = Texts[Index].Len();
        if (Length > Limit)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Warning,
                    u"FGenericPlatformSanitizer::InitiateStringSanitization - String %s contains %d characters which "
                    u"exceeds character limit of %u",
                    u"<Redacted>", Length, uint32(Limit));
            TArray<uint64> Alone;
            Alone.Add(Hashes[Index]);
            HandleInitiateSanitizationFailure(std::move(Alone), TAV_LimitExceeded);
            continue;
        }
        const int32 Added = BatchTexts.IsEmpty() ? Length : BatchSize + Separator + Length;
        if (!BatchTexts.IsEmpty() && Added > Limit)
        {
            HandOverBatch(std::move(BatchHashes), std::move(BatchTexts));
            BatchHashes = TArray<uint64>();
            BatchTexts = TArray<FWideString>();
            BatchSize = Length;
        }
        else
        {
            BatchSize = Added;
        }
        BatchHashes.Add(Hashes[Index]);
        BatchTexts.Add(std::move(Texts[Index]));
    }
    if (!BatchTexts.IsEmpty())
        HandOverBatch(std::move(BatchHashes), std::move(BatchTexts));
}

void FGenericPlatformSanitizer::HandOverBatch(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts)
{
    // The hook may take the arrays over; a failure still needs the hashes.
    TArray<uint64> Copy = Hashes;
    const TAV_EResult Result = PlatformSanitizeStrings(std::move(Hashes), std::move(Texts));
    if (Result != TAV_Success)
        HandleInitiateSanitizationFailure(std::move(Copy), Result);
}

void FGenericPlatformSanitizer::HandleInitiateSanitizationFailure(TArray<uint64>&& Hashes, TAV_EResult Code)
{
    TAV_LOG(LogTAV, Warning,
            u"FGenericPlatformSanitizer::HandleInitiateSanitizationFailure - Failed to start sanitize for %d strings! "
            u"Error = %s",
            Hashes.Num(), *ResultCodeToWideString(Code));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), Hashes = std::move(Hashes), Code]() mutable
        {
            if (const TSharedPointer<FGenericPlatformSanitizer> Self = Weak.Pin())
                Self->OnPlatformSanitizeComplete(Hashes, FSanitizeResult(Code));
        });
}

TAV_EResult FGenericPlatformSanitizer::PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts)
{
    TAV_LOG(LogTAV, Verbose,
            u"FGenericPlatformSanitizer::PlatformSanitizeStrings: Sanitize task not implemented, performing null "
            u"sanitize");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return TAV_UnexpectedError;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), Hashes = std::move(Hashes), Texts = std::move(Texts)]() mutable
        {
            const TSharedPointer<FGenericPlatformSanitizer> Self = Weak.Pin();
            if (!Self)
                return;
            TArray<FSanitizedText> Value;
            Value.Reserve(Texts.Num());
            for (FWideString& Text : Texts)
            {
                const uint64 Hash = SanitizerTextHash(Text);
                Value.Add(FSanitizedText{Hash, std::move(Text)});
            }
            Self->OnPlatformSanitizeComplete(Hashes, FSanitizeResult(std::move(Value)));
        });
    return TAV_Success;
}

void FGenericPlatformSanitizer::OnPlatformSanitizeComplete(const TArray<uint64>& Hashes, FSanitizeResult&& Result)
{
    // A completion can end this object's last owner's interest; keep it for the length of the call.
    const TSharedPointer<FGenericPlatformSanitizer> Keep = PinSelf();
    TAV_EResult Code = TAV_Success;
    if (TArray<FSanitizedText>* Value = Result.GetIf<0>())
    {
        for (FSanitizedText& Entry : *Value)
        {
            const uint64 TextHash = SanitizerTextHash(Entry.Text);
            if (TextHash == Entry.Hash)
            {
                AllSanitizedStrings.Add(Entry.Hash, std::move(Entry.Text));
            }
            else
            {
                RedirectedHashes.Add(Entry.Hash, TextHash);
                AllSanitizedStrings.Add(TextHash, std::move(Entry.Text));
            }
        }
    }
    else
    {
        Code = *Result.GetIf<1>();
    }
    for (const uint64 Hash : Hashes)
        StringsInProgress.Remove(Hash);
    // A completion may start another request: entries added meanwhile wait for their own batch.
    const int32 Count = PendingCompletions.Num();
    int32 Kept = 0;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (!RunPendingCompletion(PendingCompletions[Index], Code))
        {
            if (Kept != Index)
                PendingCompletions[Kept] = std::move(PendingCompletions[Index]);
            ++Kept;
        }
    }
    PendingCompletions.RemoveAt(Kept, Count - Kept);
    if (PendingCompletions.IsEmpty() && bClearCacheWhenIdle)
    {
        bClearCacheWhenIdle = false;
        AllSanitizedStrings.Empty();
        RedirectedHashes.Empty();
    }
}

bool FGenericPlatformSanitizer::RunPendingCompletion(FPendingCompletion& Pending, TAV_EResult Code)
{
    TAV_LOG(LogTAV, Verbose,
            u"SanitizeStrings::PendingCompletionLambda - Checking to see if request of %d strings is "
            u"complete.",
            Pending.Metadata.Num());
    for (const FSanitizeMetadata& Entry : Pending.Metadata)
    {
        if (StringsInProgress.Contains(Entry.Hash))
        {
            TAV_LOG(LogTAV, Verbose,
                    u"SanitizeStrings::PendingCompletionLambda - Metadata %s is still in StringsInProgress, trivially "
                    u"exiting NotComplete",
                    *MetadataText(Entry));
            return false;
        }
        if (!AllSanitizedStrings.Find(Entry.Hash) && !RedirectedHashes.Find(Entry.Hash))
        {
            TAV_LOG(LogTAV, Log,
                    u"SanitizeStrings::PendingCompletionLambda - Metadata %s is not in progress, but not in cache, "
                    u"marking as UnexpectedError",
                    *MetadataText(Entry));
            if (Code == TAV_Success)
                Code = TAV_UnexpectedError;
        }
    }
    TAV_LOG(LogTAV, VeryVerbose,
            u"SanitizeStrings::PendingCompletionLambda - Calling BuildSanitizedArray, ResultCode is %d", int32(Code));
    QueueAnswer(std::move(Pending.Completion), Code, BuildSanitizedArray(Pending.Metadata));
    return true;
}

TArray<FWideString> FGenericPlatformSanitizer::BuildSanitizedArray(const TArray<FSanitizeMetadata>& Metadata) const
{
    TArray<FWideString> Out;
    Out.Reserve(Metadata.Num());
    for (const FSanitizeMetadata& Entry : Metadata)
    {
        if (const FWideString* Found = AllSanitizedStrings.Find(Entry.Hash))
        {
            Out.Add(*Found);
            continue;
        }
        if (const uint64* Target = RedirectedHashes.Find(Entry.Hash))
        {
            if (const FWideString* Found = AllSanitizedStrings.Find(*Target))
            {
                Out.Add(*Found);
                continue;
            }
        }
        TAV_LOG(LogTAV, Verbose,
                u"BuildSanitizedArray - Unable to locate Metadata Hash [%s] in AllSanitizedStrings map, replacing with "
                u"BadStringReplaceChars",
                *MetadataText(Entry));
        Out.Add(ReplaceCharText(Entry.Length, Config.ReplaceChar));
    }
    return Out;
}

void FGenericPlatformSanitizer::QueueAnswer(FSanitizeStringsCompletion&& Completion, TAV_EResult Code,
                                            TArray<FWideString>&& Texts) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        Completion(Code, Texts);
        return;
    }
    Pinned->EnqueueCallback([Completion = std::move(Completion), Code, Texts = std::move(Texts)]() mutable
                            { Completion(Code, Texts); });
}

void FGenericPlatformSanitizer::Shutdown()
{
    // The callback queue dies with the platform's shutdown: answer now, never drop a caller.
    TArray<FPendingCompletion> Pending = std::move(PendingCompletions);
    PendingCompletions = TArray<FPendingCompletion>();
    GatheredBatches.Empty();
    for (FPendingCompletion& Entry : Pending)
    {
        TArray<FWideString> Replaced;
        Replaced.Reserve(Entry.Metadata.Num());
        for (const FSanitizeMetadata& Metadata : Entry.Metadata)
            Replaced.Add(ReplaceCharText(Metadata.Length, Config.ReplaceChar));
        Entry.Completion(TAV_Canceled, Replaced);
    }
}

// ---- FSanitizerClient -------------------------------------------------------------------------------------------

FSanitizerClient::FSanitizerClient() : FHttpCompomentCommon(u"Sanitizer") {}

bool FSanitizerClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    Implementation = MakePlatformSanitizer(Platform);
    UpdateConfiguration();
    return true;
}

void FSanitizerClient::Shutdown()
{
    if (Implementation)
        Implementation->Shutdown();
    Implementation.Reset();
}

void FSanitizerClient::Tick(float DeltaSeconds)
{
    if (Implementation)
        Implementation->Tick(DeltaSeconds);
}

void FSanitizerClient::UpdateConfiguration()
{
    if (!Implementation)
        return;
    const FWideString Section = GetName();
    FSanitizerConfig Config = Implementation->GetConfig();
    Config.bUsePlatformSanitizer = true;
    TArray<FWideString> Disabled;
    if (GConfig)
        GConfig->GetArray(*Section, u"DisabledPlatforms", Disabled, GDefaultConfigFile);
    const FWideString System = GetOperatingSystemName();
    for (const FWideString& Name : Disabled)
    {
        if (FWideCStr::CompareNoCase(*Name, *System) == 0)
            Config.bUsePlatformSanitizer = false;
    }
    FWideString Value;
    if (ReadSanitizerValue(Section, u"ReplaceChar", Value) && !Value.IsEmpty())
        Config.ReplaceChar = Value[0];
    if (ReadSanitizerValue(Section, u"RequestLimit", Value))
    {
        const int32 Limit = FWideCStr::Atoi(*Value);
        Config.RequestLimit = uint8(Limit < 1 ? 1 : (Limit > 255 ? 255 : Limit));
    }
    if (ReadSanitizerValue(Section, u"CharacterLimit", Value))
    {
        const int32 Limit = FWideCStr::Atoi(*Value);
        Config.CharacterLimit = uint16(Limit < 1 ? 1 : (Limit >= 65535 ? 65535 : Limit));
    }
    else
    {
        Config.CharacterLimit.Reset();
    }
    if (ReadSanitizerValue(Section, u"BatchSeparatorString", Value) && !Value.IsEmpty())
        Config.BatchSeparatorString = Value;
    else
        Config.BatchSeparatorString.Reset();
    Config.SanitizeGatherIntervalMs =
        ReadSanitizerValue(Section, u"SanitizeGatherIntervalMs", Value) ? FWideCStr::Atoi(*Value) : 0;
    OnConfigUpdated(Config);
    Implementation->SetConfig(Config);
}

void FSanitizerClient::SanitizeString(const FWideString& Text, FSanitizeStringCompletion&& Completion)
{
    SanitizeStrings(OneText(Text), FirstOfList(std::move(Completion)));
}

void FSanitizerClient::SanitizeStrings(const TArray<FWideString>& Texts, FSanitizeStringsCompletion&& Completion)
{
    if (Implementation)
    {
        Implementation->SanitizeStrings(Texts, std::move(Completion));
        return;
    }
    // Shut down: nothing is left to filter with, and the caller still gets its one answer.
    TArray<FWideString> Replaced;
    for (const FWideString& Text : Texts)
        Replaced.Add(ReplaceCharText(Text.Len(), u'*'));
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion), Replaced = std::move(Replaced)]() mutable
                                { Completion(TAV_Canceled, Replaced); });
        return;
    }
    Completion(TAV_Canceled, Replaced);
}

void FSanitizerClient::ClearCache()
{
    if (Implementation)
        Implementation->ClearCache();
}

TSharedPointer<FSanitizerInterface> GetSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    if (!Platform)
        return {};
    const TSharedPointer<FSanitizerClient> Client = Platform->GetComponent<FSanitizerClient>();
    return Client ? TSharedPointer<FSanitizerInterface>(Client, static_cast<FSanitizerInterface*>(Client.Get()))
                  : TSharedPointer<FSanitizerInterface>();
}
} // namespace Vell::Tarnwick
