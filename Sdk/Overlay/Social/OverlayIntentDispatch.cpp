/// \file The seventeen typed dispatch entries and the answer to "sendIntent".
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"

#include "Core/Logging/LogMacros.h"

#include <array>
#include <utility>

namespace Vell::Tarnwick
{
namespace
{
template <uint64 Row>
void DispatchRow(FNotificationRegistry& Registry, FVellAccountId LocalUser, const FOverlayIntentMessage& Message,
                 FSocialOverlayIntent& Result)
{
    BroadcastIntent(Registry, Result, LocalUser, Message.template Get<Row>());
}

using FDispatchEntry = void (*)(FNotificationRegistry&, FVellAccountId, const FOverlayIntentMessage&,
                                FSocialOverlayIntent&);

template <uint64... Rows>
constexpr std::array<FDispatchEntry, sizeof...(Rows)> MakeDispatchTable(std::integer_sequence<uint64, Rows...>)
{
    return {&DispatchRow<Rows>...};
}

constexpr auto GDispatchTable = MakeDispatchTable(std::make_integer_sequence<uint64, OverlayIntentRowCount>());

void LogParseFailure(const FWideString& Feature, const FWideString& Name, const FWideString* Version)
{
    TAV_LOG(LogTAVUI, Error, u"Social Overlay: Intent parse failure: (%s.%s) v(%s)", *BridgeTextForLog(Feature),
            *BridgeTextForLog(Name), Version != nullptr ? *BridgeTextForLog(*Version) : u"Unknown");
}
} // namespace

FSocialOverlayIntent DispatchOverlayIntent(const FIntentDispatchContext& Context, const FOverlayIntentMessage& Message)
{
    FSocialOverlayIntent Result;
    if (Context.Registry.IsValid() && Message.GetIndex() < GDispatchTable.size())
        GDispatchTable[Message.GetIndex()](*Context.Registry, Context.LocalUser, Message, Result);
    return Result;
}

bool IdentifyOverlayIntent(const FJsBridgeValue* Object, FOverlayIntentMessage& Out)
{
    FOverlayIntentEnvelope Envelope;
    return ReadOverlayIntentEnvelope(Object, Envelope, Out);
}

bool ReadOverlayIntentEnvelope(const FJsBridgeValue* Object, FOverlayIntentEnvelope& Envelope,
                               FOverlayIntentMessage& Out)
{
    Envelope.bNamed = Object != nullptr && Object->GetType() == EJsBridgeType::Object &&
                      ReadJsBridgeString(Object->GetMember("feature"), Envelope.Feature) &&
                      ReadJsBridgeString(Object->GetMember("name"), Envelope.Name);
    Envelope.bHasVersion = Envelope.bNamed && ReadJsBridgeString(Object->GetMember("version"), Envelope.VersionText);
    FOverlayIntentVersion Version;
    return Envelope.bNamed && (!Envelope.bHasVersion || ParseOverlayIntentVersion(Envelope.VersionText, Version)) &&
           ReadIntentPayload(Object, Envelope.Feature, Envelope.Name, Version, Out);
}

TAV_EResult AnswerSendIntent(ISocialOverlayIntentHost& Host, FVellAccountId LocalUser, const FJsBridgeValue* Object,
                             FJsBridgeOwnedValue& Reply)
{
    FOverlayIntentEnvelope Envelope;
    FOverlayIntentMessage Message;
    if (!ReadOverlayIntentEnvelope(Object, Envelope, Message))
    {
        LogParseFailure(Envelope.Feature, Envelope.Name, Envelope.bHasVersion ? &Envelope.VersionText : nullptr);
        return TAV_NotImplemented;
    }
    const FWideString& Feature = Envelope.Feature;
    const FWideString& Name = Envelope.Name;

    FIntentDispatchContext Context{Host.GetIntentRegistry(), LocalUser};
    FSocialOverlayIntent Answer = DispatchOverlayIntent(Context, Message);
    if (!Answer.Status.Status.IsSet())
    {
        // Nobody handled it: there is no intent to record, so the page hears only the result.
        TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Intent not handled: (%s.%s)", *BridgeTextForLog(Feature),
                *BridgeTextForLog(Name));
        return TAV_NotImplemented;
    }
    if (const FIntentStatus* Stored = Host.FindIntentStatus(LocalUser, Answer.CorrelationId))
        Answer.Status = *Stored;
    else
        Host.PublishIntentStatus(LocalUser, Answer.CorrelationId, Answer.Status);
    Reply = FJsBridgeOwnedValue::FromObject(Answer.Status.WriteMembers(Answer.CorrelationId));
    return TAV_Success;
}
} // namespace Vell::Tarnwick
