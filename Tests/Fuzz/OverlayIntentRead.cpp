/// \file Fuzz target: JSON through the headless host's bridge value into the intent version and record readers, then
/// dispatched to a handler on every row. A refused object must reach no handler and publish nothing; a handler must
/// only ever see a whole record of its own row.
#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Overlay/Model/OverlayValueConversion.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

using namespace Vell::Tarnwick;

namespace
{
// The input is parsed as JSON into a bridge value by a loaded library, and AnswerSendIntent runs
// that value against one host whose handlers check and count what reaches them. The entry point
// compares the counters before and after the call: success must add one handled record and one
// publication, a refusal neither. Library functions and host are set up on the first input and
// kept for later ones, so only differences between counts have meaning.
struct FHostValues
{
    TAVHeadless_ParseValue_Fn Parse = nullptr;
    TAVHeadless_ReleaseValue_Fn Release = nullptr;
};

const FHostValues& HostValues()
{
    static const FHostValues Values = []
    {
        FHostValues Loaded;
        // The handle is never closed, because the two function pointers taken from it stay in use
        // for the whole process.
        void* Library = dlopen(TAV_HEADLESS_HOST, RTLD_NOW | RTLD_LOCAL);
        TavFuzz::Check(Library != nullptr);
        Loaded.Parse = reinterpret_cast<TAVHeadless_ParseValue_Fn>(dlsym(Library, "TAVHeadless_ParseValue"));
        Loaded.Release = reinterpret_cast<TAVHeadless_ReleaseValue_Fn>(dlsym(Library, "TAVHeadless_ReleaseValue"));
        TavFuzz::Check(Loaded.Parse != nullptr && Loaded.Release != nullptr);
        return Loaded;
    }();
    return Values;
}

// An id passes with at most MaxOverlayIdLength units and none below 0x20: a tab (0x09) fails, a
// space (0x20) passes, and so does an empty text.
bool IsSafeId(const FAccountIdVariant& Id)
{
    const FWideString Text = Id.GetIdText();
    if (Text.Len() > MaxOverlayIdLength)
        return false;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if (Text[Index] < 0x20)
            return false;
    }
    return true;
}

// The presence test comes first, so GetValue is reached only when an id is set.
void CheckPayload(const FOverlayUserReference& Reference)
{
    TavFuzz::Check(Reference.AccountId.IsSet() && IsSafeId(Reference.AccountId.GetValue()));
}
void CheckPayload(const FOverlayGameInviteReference& Reference)
{
    TavFuzz::Check(Reference.FriendId.IsSet() && IsSafeId(Reference.FriendId.GetValue()));
}
// A missing hit box passes; one that is present must have four finite edges, so NaN or an infinity
// in any of them fails.
void CheckPayload(const FOverlayDisplayUpdate& Update)
{
    if (Update.HitBox.IsSet())
    {
        const FOverlayHitBox& Box = Update.HitBox.GetValue();
        TavFuzz::Check(std::isfinite(Box.Left) && std::isfinite(Box.Right) && std::isfinite(Box.Top) &&
                       std::isfinite(Box.Bottom));
    }
}
void CheckPayload(const FOverlayFriendsLeaderboardQuery& Query)
{
    for (const FAccountIdVariant& User : Query.Users)
        TavFuzz::Check(IsSafeId(User));
}
// Nothing is checked here, but the overload must exist for CheckRecord to compile for a record
// with this payload.
void CheckPayload(const FOverlayAnalyticEvent&) {}

template <typename RecordType> void CheckRecord(const RecordType& Record)
{
    TavFuzz::Check(OverlayIntentTextEquals(Record.Feature, RecordType::FeatureText));
    TavFuzz::Check(OverlayIntentTextEquals(Record.Name, RecordType::IntentName));
    // Record types without a Payload member skip the call at compile time.
    if constexpr (requires { &RecordType::Payload; })
        CheckPayload(Record.Payload);
}

class FFuzzIntentHost final : public ISocialOverlayIntentHost
{
public:
    TSharedPointer<FNotificationRegistry> GetIntentRegistry() override { return Registry; }
    const FIntentStatus* FindIntentStatus(FVellAccountId, const FWideString&) override { return nullptr; }
    void PublishIntentStatus(FVellAccountId User, const FWideString& CorrelationId, const FIntentStatus&) override
    {
        // A status may be published only for the acting user, under a correlation id of 49 units.
        TavFuzz::Check(User == Acting && CorrelationId.Len() == 49);
        ++Publications;
    }

    // The fold calls AddIntentHandler once for each row index, so rows 0, 1, 2 would give three
    // calls in that order. Each handler captures this, so the host must outlive its registry's
    // use.
    template <uint64... Rows> void RegisterEveryRow(std::integer_sequence<uint64, Rows...>)
    {
        (AddIntentHandler<typename FOverlayIntentMessage::template TAlternative<Rows>>(
             *Registry,
             [this](FVellAccountId User, const typename FOverlayIntentMessage::template TAlternative<Rows>& Record)
             {
                 using FRecord = std::remove_cvref_t<decltype(Record)>;
                 TavFuzz::Check(User == Acting);
                 CheckRecord(Record);
                 ++Handled;
                 return MakeSocialOverlayIntent<FRecord>();
             }),
         ...);
    }

    TSharedPointer<FNotificationRegistry> Registry = MakeShared<FNotificationRegistry>();
    FVellAccountId Acting;
    int32 Handled = 0;
    int32 Publications = 0;
};

FFuzzIntentHost& FuzzHost()
{
    static FFuzzIntentHost* Host = []
    {
        TavFuzz::Check(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady());
        // The host is never deleted, which keeps the pointer captured by its handlers valid.
        auto* Made = new FFuzzIntentHost();
        Made->Acting = FVellAccountId::FromString(FWideString(u"fuzz-local-user"));
        Made->RegisterEveryRow(std::make_integer_sequence<uint64, OverlayIntentRowCount>());
        return Made;
    }();
    return *Host;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const FHostValues& Values = HostValues();
    FFuzzIntentHost& Host = FuzzHost();
    // Parse takes no length, so the copy supplies the terminating zero that the raw bytes lack.
    const std::string Json(reinterpret_cast<const char*>(Data), Size);
    FJsBridgeValue* Object = Values.Parse(Json.c_str());
    if (Object == nullptr)
        return 0;

    FWideString VersionText;
    if (ReadJsBridgeString(Object->GetMember("version"), VersionText))
    {
        // The start values 7, 8, 9 reveal a partial write: a parse that stored major 1 and then
        // failed would leave 1, 8, 9 and trip the check.
        FOverlayIntentVersion Version{7, 8, 9};
        if (!ParseOverlayIntentVersion(VersionText, Version))
            TavFuzz::Check(Version.Major == 7 && Version.Minor == 8 && Version.Patch == 9);
    }
    FJsonVariant Converted;
    // The result is not compared; the call only runs the conversion on the same value before it is
    // dispatched.
    BridgeValueToJson(Object, Converted);

    const int32 HandledBefore = Host.Handled;
    const int32 PublishedBefore = Host.Publications;
    FJsBridgeOwnedValue Reply;
    const TAV_EResult Result = AnswerSendIntent(Host, Host.Acting, Object, Reply);
    if (Result == TAV_Success)
    {
        TavFuzz::Check(Host.Handled == HandledBefore + 1 && Host.Publications == PublishedBefore + 1);
        TavFuzz::Check(Reply.GetType() == EJsBridgeType::Object && Reply.HasMember("correlationId"));
    }
    else
    {
        // TAV_NotImplemented is the one failure code accepted, and it must leave both counters as
        // they were.
        TavFuzz::Check(Result == TAV_NotImplemented && Host.Handled == HandledBefore &&
                       Host.Publications == PublishedBefore);
    }
    // The value goes back to the library that made it, after its last use.
    Values.Release(Object);
    return 0;
}
