/// \file The answer to one page intent (correlation id and status), its making and completion, and the names of the
/// overlay features the page can turn on.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"

#include "tav_result.h"

namespace Vell::Tarnwick
{
// The overlay page's features, by the names the page uses for them.
namespace EOverlayFeature
{
enum Type : uint8
{
    Account = 0,
    Achievements = 1,
    Application = 2,
    Friends = 3,
    Game = 4,
    GameLobbies = 5,
    GameRequestToJoin = 6,
    Leaderboards = 7,
    PlatformRequests = 8,
    Presence = 9,
};
} // namespace EOverlayFeature

// Feature name (ASCII case ignored) to feature: the ten names of the page. The host builds it once.
THashMap<FWideString, EOverlayFeature::Type> MakeOverlayFeatureNameMap();

// The answer to one intent. A status left unset means nobody handled the intent. Game thread.
struct FSocialOverlayIntent
{
    TAV_BITWISE_RELOCATABLE;

    FWideString CorrelationId;
    FIntentStatus Status;

    // Success clears the error members and completes; a failure names the code and keeps Message when given (an
    // empty one counts). Id and IntentName stay. May be called again: the last outcome wins.
    void Complete(TAV_EResult Result, const TOptionalValue<FWideString>& Message = TOptionalValue<FWideString>());
    // Complete with a message always: the text, or the empty text for a null pointer.
    void CompleteWithMessage(TAV_EResult Result, const char16_t* Message);
};

// A new "processing" intent of the named intent, with a fresh correlation id.
FSocialOverlayIntent MakeSocialOverlayIntent(const char16_t* IntentName);

// The same for an intent record type T (its row's name).
template <typename T> FSocialOverlayIntent MakeSocialOverlayIntent()
{
    return MakeSocialOverlayIntent(T::IntentName);
}

// Made and completed at once with Result and no message; only the rows whose handlers answer this way have it.
template <typename T> FSocialOverlayIntent MakeCompletedSocialOverlayIntent(TAV_EResult Result)
{
    static_assert(T::bHasCompletedMaker, "this intent is never answered completed at once");
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent(T::IntentName);
    Intent.Complete(Result);
    return Intent;
}
} // namespace Vell::Tarnwick
