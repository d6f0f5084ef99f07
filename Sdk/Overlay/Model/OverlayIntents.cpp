/// \file Making and completing intent answers, their log lines, and the feature-name map.
#include "Sdk/Overlay/Model/OverlayIntents.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"

namespace Vell::Tarnwick
{
THashMap<FWideString, EOverlayFeature::Type> MakeOverlayFeatureNameMap()
{
    static constexpr struct
    {
        const char16_t* Name;
        EOverlayFeature::Type Feature;
    } Pairs[] = {
        {u"account", EOverlayFeature::Account},
        {u"achievements", EOverlayFeature::Achievements},
        {u"application", EOverlayFeature::Application},
        {u"friends", EOverlayFeature::Friends},
        {u"game", EOverlayFeature::Game},
        {u"game.lobbies", EOverlayFeature::GameLobbies},
        {u"game.requesttojoin", EOverlayFeature::GameRequestToJoin},
        {u"leaderboards", EOverlayFeature::Leaderboards},
        {u"platform-requests", EOverlayFeature::PlatformRequests},
        {u"presence", EOverlayFeature::Presence},
    };
    THashMap<FWideString, EOverlayFeature::Type> Map;
    for (const auto& Pair : Pairs)
        Map.Add(FWideString(Pair.Name), Pair.Feature);
    return Map;
}

FSocialOverlayIntent MakeSocialOverlayIntent(const char16_t* IntentName)
{
    FSocialOverlayIntent Intent;
    MakeProcessScopedUniqueId(Intent.CorrelationId);
    Intent.Status.IntentName = FWideString(IntentName);
    Intent.Status.Status = EIntentStatus::Processing;
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Intent Initialized Name=[%s] CorrId=[%s]", IntentName,
            *Intent.CorrelationId);
    return Intent;
}

void FSocialOverlayIntent::Complete(TAV_EResult Result, const TOptionalValue<FWideString>& Message)
{
    if (Result == TAV_Success)
    {
        Status.ErrorCode.Reset();
        Status.ErrorMessage.Reset();
        Status.Status = EIntentStatus::Complete;
    }
    else
    {
        Status.ErrorCode = ResultCodeToWideString(Result);
        Status.ErrorMessage = Message;
        Status.Status = EIntentStatus::Error;
    }
    const char16_t* Name = Status.IntentName.IsSet() ? *Status.IntentName.GetValue() : u"";
    if (Status.ErrorMessage.IsSet())
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: Intent Complete Name=[%s] CorrId=[%s] Result=[%s] ErrorMessage=[%s]", Name,
                *CorrelationId, *ResultCodeToWideString(Result), *Status.ErrorMessage.GetValue());
    else
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Intent Complete Name=[%s] CorrId=[%s] Result=[%s]", Name,
                *CorrelationId, *ResultCodeToWideString(Result));
}

void FSocialOverlayIntent::CompleteWithMessage(TAV_EResult Result, const char16_t* Message)
{
    Complete(Result, TOptionalValue<FWideString>(FWideString(Message != nullptr ? Message : u"")));
}
} // namespace Vell::Tarnwick
