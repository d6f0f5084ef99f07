/// \file The Steam text-filter sanitizer and its task.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamSanitizer.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Steam's output buffer, terminator included.
constexpr int32 GSteamFilterBufferBytes = 1024;
} // namespace

SteamAbi::FInterface* FindSteamUtils(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    const TSharedPointer<IIntegratedPlatform> Provider =
        Platform ? Platform->GetIntegratedPlatform(GetSteamPlatformType()) : TSharedPointer<IIntegratedPlatform>();
    auto* Steam = dynamic_cast<FIntegratedSteam*>(Provider.Get());
    return Steam ? Steam->GetSteamUtils() : nullptr;
}

// ---- FSteamSanitizer --------------------------------------------------------------------------------------------

FSteamSanitizer::FSteamSanitizer(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                 TWeakPointer<FGenericPlatformSanitizer> InFallback)
    : Platform(std::move(InPlatform)), Fallback(std::move(InFallback))
{
    SteamAbi::FInterface* SteamUtils = FindSteamUtils(Platform.Pin());
    if (SteamUtils)
        bFilterInitialized =
            SteamAbi::Slot<SteamAbi::FUtilsInitFilterText>(SteamUtils, SteamAbi::UtilsSlotInitFilterText)(SteamUtils);
    if (!bFilterInitialized)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Warning, u"Steam Filter Text Initialization failed");
    }
}

TAV_EResult FSteamSanitizer::SanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts,
                                             const FSanitizerConfig& Options)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return TAV_UnexpectedError;
    if (!bFilterInitialized)
    {
        const TSharedPointer<FGenericPlatformSanitizer> Generic = Fallback.Pin();
        if (!Generic)
            return TAV_UnexpectedError;
        TAV_LOG(LogTAVIntegratedPlatform, Warning,
                u"FSteamSanitizer: Sanitizer is implemented for this platform, but steam sanitizer not initialized. "
                u"Falling back to generic sanitizer");
        return Generic->FGenericPlatformSanitizer::PlatformSanitizeStrings(std::move(Hashes), std::move(Texts));
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
        return TAV_UnexpectedError;
    FSanitizeStringsTaskSteam::FCompletion Completion =
        [Weak = Fallback, Hashes = std::move(Hashes)](FSanitizeResult&& Result) mutable
    {
        if (const TSharedPointer<FGenericPlatformSanitizer> Generic = Weak.Pin())
            Generic->OnPlatformSanitizeComplete(Hashes, std::move(Result));
    };
    Manager->AddTask(MakeShared<FSanitizeStringsTaskSteam>(Platform, std::move(Texts), Options, std::move(Completion)));
    return TAV_Success;
}

// ---- FSanitizeStringsTaskSteam ----------------------------------------------------------------------------------

FSanitizeStringsTaskSteam::FSanitizeStringsTaskSteam(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                                     TArray<FWideString>&& InStrings, const FSanitizerConfig& InOptions,
                                                     FCompletion&& InCompletion)
    : FSdkTask(InPlatform), Strings(std::move(InStrings)), Completion(std::move(InCompletion)),
      Result(TArray<FSanitizedText>()), Options(InOptions)
{
    TArray<FSanitizedText>& Entries = *Result.GetIf<0>();
    Entries.Reserve(Strings.Num());
    for (FWideString& Text : Strings)
    {
        const uint64 Key = SanitizerTextHash(Text);
        if (IsStringSanitizable(Text, Options.ReplaceChar))
        {
            Entries.Add(FSanitizedText{Key, FWideString()});
        }
        else
        {
            Entries.Add(FSanitizedText{Key, std::move(Text)});
            Text = FWideString();
        }
    }
}

TAV_EResult FSanitizeStringsTaskSteam::Execute()
{
    if (State == ESdkTaskState::Pending)
        State = ESdkTaskState::InProgress;
    Step();
    if (const TAV_EResult* Code = Result.GetIf<1>())
        return *Code;
    return TAV_Success;
}

void FSanitizeStringsTaskSteam::Step()
{
    if (Strings.IsEmpty())
        return;
    if (Result.GetIf<1>())
    {
        Finish();
        return;
    }
    // Asked again every step: a provider that went away has unloaded the runtime its old pointer pointed into.
    SteamUtils = FindSteamUtils(Owner.Pin());
    TArray<FSanitizedText>& Entries = *Result.GetIf<0>();
    const int32 Limit = Options.RequestLimit < 1 ? 1 : Options.RequestLimit;
    int32 Filtered = 0;
    while (NextIndex < Strings.Num() && Filtered < Limit)
    {
        FWideString& Text = Strings[NextIndex];
        if (IsStringSanitizable(Text, Options.ReplaceChar))
        {
            FWideString Out;
            if (!FilterOne(Text, Out))
            {
                // The Steam provider went away under the task: nothing more can be filtered.
                TAV_LOG(LogTAVIntegratedPlatform, Warning,
                        u"FSanitizeStringsTaskSteam: Steam utils are gone, the batch fails");
                Result = FSanitizeResult(TAV_EResult(TAV_UnexpectedError));
                Finish();
                return;
            }
            Entries[NextIndex].Text = std::move(Out);
            ++Filtered;
        }
        Text = FWideString();
        ++NextIndex;
    }
    if (NextIndex >= Strings.Num())
        Finish();
}

void FSanitizeStringsTaskSteam::Finish()
{
    Strings.Empty();
    if (Result.GetIf<0>())
        State = ESdkTaskState::Succeeded;
    else
        State = *Result.GetIf<1>() == TAV_Canceled ? ESdkTaskState::Canceled : ESdkTaskState::Failed;
}

bool FSanitizeStringsTaskSteam::FilterOne(const FWideString& Text, FWideString& Out)
{
    if (!SteamUtils)
        return false;
    const SteamAbi::FUtilsFilterText Filter =
        SteamAbi::Slot<SteamAbi::FUtilsFilterText>(SteamUtils, SteamAbi::UtilsSlotFilterText);
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    const char* Bytes = Utf8.GetData();
    const int32 Total = Utf8.GetLength();
    // Steam writes at most 1,023 bytes back: a longer text goes in pieces cut between code points, never inside one.
    char Piece[GSteamFilterBufferBytes];
    char Filtered[GSteamFilterBufferBytes];
    int32 Start = 0;
    do
    {
        int32 End = Total - Start > GSteamFilterBufferBytes - 1 ? Start + GSteamFilterBufferBytes - 1 : Total;
        while (End > Start && End < Total && (uint8(Bytes[End]) & 0xC0) == 0x80)
            --End;
        if (End == Start)
        {
            // No lead byte within reach (the converter never makes such text): cut at the buffer's size.
            End = Total - Start > GSteamFilterBufferBytes - 1 ? Start + GSteamFilterBufferBytes - 1 : Total;
        }
        const int32 Count = End - Start;
        if (Count > 0)
            std::memcpy(Piece, Bytes + Start, size_t(Count));
        Piece[Count] = 0;
        Filtered[0] = 0;
        Filter(SteamUtils, Filtered, GSteamFilterBufferBytes, Piece, false);
        Filtered[GSteamFilterBufferBytes - 1] = 0;
        const TUtf8ToWideBuffer Wide(Filtered);
        Out.AppendRange(Wide.GetData(), Wide.GetLength());
        Start = End;
    } while (Start < Total);
    return true;
}

void FSanitizeStringsTaskSteam::FireCompletion()
{
    if (Completion)
    {
        FCompletion Fire = std::move(Completion);
        Fire(std::move(Result));
    }
}

void FSanitizeStringsTaskSteam::Cancel()
{
    if (IsComplete() || Result.GetIf<1>())
        return;
    Result = FSanitizeResult(TAV_EResult(TAV_Canceled));
}

TAV_EResult FSanitizeStringsTaskSteam::GetResultCode() const
{
    const TAV_EResult* Code = Result.GetIf<1>();
    return Code ? *Code : TAV_Success;
}
} // namespace Vell::Tarnwick

// ---- FIntegratedPlatformSanitizer ---------------------------------------------------------------------------------

FIntegratedPlatformSanitizer::~FIntegratedPlatformSanitizer() = default;

TAV_EResult FIntegratedPlatformSanitizer::PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts)
{
    using namespace Vell::Tarnwick;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<IIntegratedPlatform> Steam =
        Pinned ? Pinned->GetIntegratedPlatform(GetSteamPlatformType()) : TSharedPointer<IIntegratedPlatform>();
    const auto* Provider = dynamic_cast<const FIntegratedPlatformBase*>(Steam.Get());
    const auto* Options =
        Provider ? dynamic_cast<const FIntegratedSteamOptionsRecord*>(Provider->GetOptions().Get()) : nullptr;
    const bool bRecentEnough = Options && (Options->SteamMajorVersion > 1 ||
                                           (Options->SteamMajorVersion == 1 && Options->SteamMinorVersion >= 45));
    if (!bRecentEnough)
        return FGenericPlatformSanitizer::PlatformSanitizeStrings(std::move(Hashes), std::move(Texts));
    if (!SteamSanitizer)
        SteamSanitizer =
            MakeShared<FSteamSanitizer>(Platform, StaticCastSharedPointer<FGenericPlatformSanitizer>(PinSelf()));
    return SteamSanitizer->SanitizeStrings(std::move(Hashes), std::move(Texts), GetConfig());
}
