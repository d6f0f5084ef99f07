/// \file What the overlay model tests share: the records' JSON as UTF-8, RapidJSON parses of it (NaN and infinities
/// allowed) and the draft-04 schemas written from the records' tables, validated with RapidJSON's validator.
#pragma once

#include "Core/Containers/StringConversion.h"
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"
#include "Sdk/Overlay/Model/OverlayGameModels.h"
#include "Sdk/Overlay/Model/OverlayModel.h"
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"
#include "Tests/Support/TestPaths.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace OverlayModelTesting
{
using namespace Vell::Tarnwick;

// Assigning Value directly skips the checks a factory makes, so the variant keeps the kind of Id
// even when Id is a released handle. The table row "presence of a released handle, status only"
// depends on this to write [VELL] and not [UNKNOWN].
template <typename IdType> FAccountIdVariant VariantOf(IdType Id)
{
    FAccountIdVariant Variant;
    Variant.Value = Id;
    return Variant;
}

// A handle the registry never held: what a released or foreign handle looks like to the models.
inline FVellAccountId ReleasedAccount()
{
    // Static storage keeps the address valid after the return and the same for each call, so the
    // released ids made here all hold one handle.
    static TAV_VellAccountIdDetails Never;
    return FVellAccountId{&Never};
}

// The random choices the randomized model tests share; Derived gives Text() from its own pool.
template <typename Derived> class TOverlayModelRandom
{
public:
    // The seed fixes the whole sequence of draws, so a failing run repeats with the same seed as
    // long as the order of the draws is unchanged.
    explicit TOverlayModelRandom(uint32 Seed) : Engine(Seed) {}

    bool Coin() { return (Engine() & 1) != 0; }
    // Gives 0 to Count - 1, so Below(3) is 0, 1 or 2. Count must not be 0, as the remainder would
    // be undefined.
    uint32 Below(uint32 Count) { return uint32(Engine() % Count); }
    // The coin is tossed first and Make runs only when the value is to be set. An unset field
    // therefore uses one draw and a set one uses more, which shifts every later choice of the same
    // seed.
    template <typename T, typename F> TOptionalValue<T> Maybe(F&& Make)
    {
        TOptionalValue<T> Out;
        if (Coin())
            Out = T(Make());
        return Out;
    }
    // The cast needs Derived to inherit from TOverlayModelRandom<Derived>; Text() is then found at
    // compile time without a virtual call.
    TOptionalValue<FWideString> MaybeText()
    {
        return Maybe<FWideString>([this] { return static_cast<Derived*>(this)->Text(); });
    }
    // Two coins give three outcomes: unset half of the time, and true or false a quarter each.
    TOptionalValue<bool> MaybeBool()
    {
        return Maybe<bool>([this] { return Coin(); });
    }
    // Two values past the table's end too.
    template <typename E> TOptionalValue<E> MaybeEnum(uint32 Count)
    {
        // With a Count of 7, Below(9) gives 0 to 8, and 7 and 8 are the numbers without a text.
        return Maybe<E>([this, Count] { return E(Below(Count + 2)); });
    }

private:
    // One engine feeds all draws, so adding, removing or reordering a field in a Random function
    // changes the records that follow for a given seed.
    std::mt19937 Engine;
};

// Random records from a TOverlayModelRandom that also gives Number(), Time() and Account().
template <typename RandomType> FOverlayAccountInfo RandomOverlayAccountInfo(RandomType& R)
{
    FOverlayAccountInfo Info;
    // R has a dependent type, so the template keyword is needed before a member called with
    // explicit template arguments; without it the < would be read as less-than.
    Info.Id = R.template Maybe<FVellAccountId>([&] { return R.Account(); });
    Info.DisplayName = R.MaybeText();
    Info.AuthToken = R.MaybeText();
    Info.DisplayNameSource = R.MaybeText();
    // A default record already holds a platform and writes "unknown". The assignment replaces that
    // default, so the unset half of the draws also covers a record with no platform at all.
    Info.Platform = R.template MaybeEnum<EOverlayPlatform::Type>(7);
    Info.Identities = R.template Maybe<TArray<FOverlayIdentity>>(
        [&]
        {
            TArray<FOverlayIdentity> List;
            // The bound is drawn once, in the initializer, and counted down. A draw in the
            // condition would pick a new bound on every pass. The list gets 0 to 2 entries, so a
            // list that is set but empty occurs too.
            for (uint32 Index = R.Below(3); Index > 0; --Index)
            {
                FOverlayIdentity Identity;
                Identity.Account = R.template Maybe<FAccountIdVariant>([&] { return VariantOf(R.Account()); });
                Identity.DisplayName = R.MaybeText();
                List.Add(Identity);
            }
            return List;
        });
    return Info;
}

// The record holds no account of its own. WriteMembers takes the account it is keyed by, so a
// caller draws that one separately; the same holds for presences and invites.
template <typename RandomType> FOverlayFriendStatus RandomOverlayFriendStatus(RandomType& R)
{
    FOverlayFriendStatus Friend;
    Friend.DisplayName = R.MaybeText();
    Friend.Type = R.template MaybeEnum<EOverlayFriendStatus::Type>(5);
    // Elements of a braced list are evaluated from left to right, so the account is drawn before
    // the text with every compiler. Function arguments in parentheses would have no such order.
    Friend.Vell = R.template Maybe<FOverlayFriendAccount>([&] { return FOverlayFriendAccount{R.Account(), R.Text()}; });
    return Friend;
}

template <typename RandomType> FOverlayPresence RandomOverlayPresence(RandomType& R)
{
    FOverlayPresence Presence;
    Presence.Status = R.template MaybeEnum<EOverlayPresenceStatus::Type>(5);
    Presence.AppId = R.MaybeText();
    Presence.AppName = R.MaybeText();
    Presence.Joinable = R.MaybeBool();
    Presence.SameSession = R.MaybeBool();
    Presence.Platform = R.template MaybeEnum<EOverlayPlatform::Type>(7);
    Presence.IntegratedPlatform = R.MaybeText();
    // The cast comes before the subtraction, so it is done in signed numbers: draws of 0, 1 and 2
    // become -1, 0 and 1.
    Presence.OnlinePlatformType = R.template Maybe<int32>([&] { return int32(R.Below(3)) - 1; });
    Presence.DetailedStatus = R.MaybeText();
    Presence.LobbyId = R.MaybeText();
    return Presence;
}

template <typename RandomType> FOverlayGameInvite RandomOverlayGameInvite(RandomType& R)
{
    FOverlayGameInvite Invite;
    Invite.AppId = R.MaybeText();
    Invite.AppName = R.MaybeText();
    Invite.DisplayName = R.MaybeText();
    return Invite;
}

template <typename RandomType> FOverlayOutgoingGameInvite RandomOverlayOutgoingGameInvite(RandomType& R)
{
    FOverlayOutgoingGameInvite Invite;
    Invite.AppId = R.MaybeText();
    return Invite;
}

template <typename RandomType> FOverlayRequestToJoin RandomOverlayRequestToJoin(RandomType& R)
{
    FOverlayRequestToJoin Request;
    Request.AppId = R.MaybeText();
    Request.AppName = R.MaybeText();
    Request.FriendId = R.template Maybe<FVellAccountId>([&] { return R.Account(); });
    Request.LastUpdatedTime = R.template Maybe<FCalendarTime>([&] { return R.Time(); });
    return Request;
}

// Three of these flags are false in a default record and are written even then. MaybeBool can also
// leave them unset, a state the default never shows.
template <typename RandomType> FOverlayGameInfo RandomOverlayGameInfo(RandomType& R)
{
    FOverlayGameInfo Info;
    Info.AppId = R.MaybeText();
    Info.AppName = R.MaybeText();
    Info.InvitesAllowed = R.MaybeBool();
    Info.Active = R.MaybeBool();
    Info.IsLobby = R.MaybeBool();
    Info.IsLobbyOwner = R.MaybeBool();
    return Info;
}

template <typename RandomType> FOverlayAchievement RandomOverlayAchievement(RandomType& R)
{
    FOverlayAchievement Achievement;
    Achievement.Name = R.Text();
    Achievement.Description = R.Text();
    Achievement.CompletionDescription = R.MaybeText();
    Achievement.IconUrl = R.Text();
    // The status is a plain value, not an optional, so it is drawn directly. Below(5) gives 0 to
    // 4, and 4 is the byte that the table shows as an empty text.
    Achievement.Status = EOverlayAchievementStatus::Type(R.Below(5));
    Achievement.Progress = R.template Maybe<double>([&] { return R.Number(); });
    Achievement.UnlockTime = R.template Maybe<FCalendarTime>([&] { return R.Time(); });
    // An unset list and an empty one are different cases: the first leaves statInfo out and the
    // second writes it as [].
    Achievement.StatInfo = R.template Maybe<TArray<FOverlayStatInfo>>(
        [&]
        {
            TArray<FOverlayStatInfo> List;
            // In each entry the current value may be unset while the name and the threshold are
            // always drawn, in the order of the braces.
            for (uint32 Index = R.Below(3); Index > 0; --Index)
                List.Add(FOverlayStatInfo{R.Text(), R.template Maybe<double>([&] { return R.Number(); }), R.Number()});
            return List;
        });
    return Achievement;
}

template <typename RandomType> FOverlayApplicationInfo RandomOverlayApplicationInfo(RandomType& R)
{
    FOverlayApplicationInfo Info;
    Info.Locale = R.MaybeText();
    Info.Visible = R.MaybeBool();
    Info.ExclusiveInput = R.MaybeBool();
    Info.DisplayPreference = R.template MaybeEnum<EOverlayNotificationPosition::Type>(4);
    // The count of 2 gives 0 to 3. The table row with launch byte 2 shows that the first number
    // past the names is still written, as an empty text.
    Info.LaunchPlatform = R.template MaybeEnum<EOverlayLaunchPlatform::Type>(2);
    return Info;
}

template <typename RandomType> FOverlayHotKeyInfo RandomOverlayHotKeyInfo(RandomType& R)
{
    FOverlayHotKeyInfo HotKey;
    // Covers an unset list, an empty one, and one or two key names.
    HotKey.Name = R.template Maybe<TArray<FWideString>>(
        [&]
        {
            TArray<FWideString> Names;
            for (uint32 Index = R.Below(3); Index > 0; --Index)
                Names.Add(R.Text());
            return Names;
        });
    HotKey.Pressed = R.MaybeBool();
    return HotKey;
}

template <typename RandomType> FIntentStatus RandomIntentStatus(RandomType& R)
{
    FIntentStatus Status;
    Status.Id = R.MaybeText();
    Status.IntentName = R.MaybeText();
    Status.ErrorCode = R.MaybeText();
    Status.ErrorMessage = R.MaybeText();
    Status.Status = R.template MaybeEnum<EIntentStatus::Type>(3);
    return Status;
}

template <typename RandomType> FOverlayPlatformRequestParams RandomOverlayPlatformRequestParams(RandomType& R)
{
    FOverlayPlatformRequestParams Params;
    // The optionals are nested: the target may be missing, or be there with one, both or neither
    // of its members set.
    Params.Target = R.template Maybe<FOverlayPlatformRequestTarget>(
        [&]
        {
            FOverlayPlatformRequestTarget Target;
            Target.UserId = R.template Maybe<FVellAccountId>([&] { return R.Account(); });
            Target.DisplayName = R.MaybeText();
            return Target;
        });
    return Params;
}

inline std::string Utf8(const FWideString& Text)
{
    // The length is passed on explicitly, so the result does not depend on a terminator. The ""
    // replaces a null data pointer and holds no characters to read, so a null pointer has to come
    // with a length of 0.
    const TWideToUtf8Buffer Buffer(Text.GetText(), Text.Len(), 0);
    return std::string(Buffer.GetData() ? Buffer.GetData() : "", size_t(Buffer.GetLength()));
}

// The JSON text of a record's members, as the page gets it.
inline std::string JsonOf(FOverlayMemberMap&& Members)
{
    // The members are moved into the object, so the caller's map is used up; the rvalue parameter
    // makes callers pass a temporary or write std::move. Object is a named local because the
    // writer takes its address.
    const FJsBridgeOwnedValue Object = FJsBridgeOwnedValue::FromObject(std::move(Members));
    return Utf8(WriteJsBridgeJsonText(&Object));
}
inline std::string JsonOf(const FJsBridgeOwnedValue& Value)
{
    return Utf8(WriteJsBridgeJsonText(&Value));
}

// Infinities and NaN are not part of standard JSON and a plain parse refuses them. The records can
// hold such doubles, so every parse of written text has to use this flag. It is constexpr because
// Parse takes it as a template argument.
inline constexpr unsigned GParseFlags = rapidjson::kParseNanAndInfFlag;

// RapidJSON 1.1's schema loses some blocks it makes with the C runtime allocator; from a pool they stay reachable.
using FSchemaDocument = rapidjson::GenericSchemaDocument<rapidjson::Value, rapidjson::MemoryPoolAllocator<>>;

// Members by index and by name without iterator comparisons, which RapidJSON 1.1 makes ambiguous in C++20.
template <typename ValueType, typename VisitType> void ForEachMember(ValueType& Object, VisitType&& Visit)
{
    // Visits members in document order. Visit gets a reference into the object's own storage, so
    // it must not add or remove members of that object.
    for (rapidjson::SizeType Index = 0; Index < Object.MemberCount(); ++Index)
        Visit(*(Object.MemberBegin() + Index));
}
template <typename ValueType> auto* FindMemberValue(ValueType& Object, const std::string& Name)
{
    // Taking the type from MemberBegin keeps constness: a const object yields a pointer to a const
    // value. The search stops at the first match, so a repeated name gives its first value, and a
    // missing name gives null.
    decltype(&Object.MemberBegin()->value) Found = nullptr;
    for (rapidjson::SizeType Index = 0; Index < Object.MemberCount() && Found == nullptr; ++Index)
    {
        auto& Member = *(Object.MemberBegin() + Index);
        if (Name == Member.name.GetString())
            Found = &Member.value;
    }
    return Found;
}

// The schema file's definitions, each wrapped as a schema document of its own that can reach the shared ones.
class FSchemas
{
public:
    static const FSchemas& Get()
    {
        // Built once, on the first call, even if several threads make it. The object is never
        // deleted, so references to it stay valid through the destruction of other statics.
        static const FSchemas* Loaded = new FSchemas();
        return *Loaded;
    }

    // Error doubles as the state flag: the constructor sets it only on the path that leaves
    // Documents empty. Tests assert this first, as otherwise every Check would just report a
    // missing schema.
    bool IsLoaded() const { return Error.empty(); }
    const std::string& LoadError() const { return Error; }

    // Empty when the text parses and is valid against the named model's schema; otherwise what went wrong.
    std::string Check(const std::string& Model, const std::string& Json) const
    {
        const auto Found = Documents.find(Model);
        // An unknown model also gives a non-empty text, so a test that expects a refusal must
        // spell the definition's name exactly.
        if (Found == Documents.end())
            return "no schema named " + Model;
        // The text is parsed into a document before validation, so broken syntax is reported apart
        // from a broken schema rule.
        rapidjson::Document Parsed;
        Parsed.Parse<GParseFlags>(Json.c_str());
        if (Parsed.HasParseError())
            return std::string("does not parse: ") + rapidjson::GetParseError_En(Parsed.GetParseError());
        // A validator keeps the state and the error of one walk, so each call makes its own; the
        // compiled schema is only read and can be shared.
        rapidjson::GenericSchemaValidator<FSchemaDocument> Validator(*Found->second);
        if (Parsed.Accept(Validator))
            return {};
        // The pointer names the offending place inside the checked text, written as a fragment
        // such as #/status.
        rapidjson::StringBuffer Where;
        Validator.GetInvalidDocumentPointer().StringifyUriFragment(Where);
        return std::string("breaks ") + Validator.GetInvalidSchemaKeyword() + " at " + Where.GetString();
    }

private:
    FSchemas()
    {
        std::ifstream File(TavTest::SourceDir() + "/Tests/Sdk/Overlay/Model/overlay-model-schemas.json");
        std::stringstream Text;
        // If the file is missing or empty nothing is copied, Text stays empty, and the parse below
        // reports an error. No separate check of the stream is needed.
        Text << File.rdbuf();
        rapidjson::Document Root;
        Root.Parse(Text.str().c_str());
        // The order matters: after a failed parse Root is not an object, and HasMember may only be
        // called on one.
        if (Root.HasParseError() || !Root.HasMember("definitions"))
        {
            Error = "the schema file does not parse";
            return;
        }
        ForEachMember(Root["definitions"],
                      [&](auto& Entry)
                      {
                          rapidjson::Document Wrapper;
                          Wrapper.SetObject();
                          // A RapidJSON value belongs to the allocator it was made with, so the
                          // definitions are deep-copied into the wrapper's own. Every wrapper gets
                          // the full set, because one definition may refer to another.
                          rapidjson::Value Definitions(Root["definitions"], Wrapper.GetAllocator());
                          Wrapper.AddMember("definitions", Definitions, Wrapper.GetAllocator());
                          // For the definition "friend" this is #/definitions/friend, resolved
                          // inside the wrapper itself.
                          const std::string Reference = std::string("#/definitions/") + Entry.name.GetString();
                          // Passing the allocator copies the characters into the wrapper, so the
                          // value does not point into the local string.
                          Wrapper.AddMember("$ref", rapidjson::Value(Reference.c_str(), Wrapper.GetAllocator()),
                                            Wrapper.GetAllocator());
                          // The schema document is compiled from the wrapper here and does not
                          // need it afterwards, so the wrapper can end with this call. The
                          // unique_ptr lets the map hold a type that cannot be copied.
                          Documents.emplace(Entry.name.GetString(), std::make_unique<FSchemaDocument>(Wrapper));
                      });
    }

    std::map<std::string, std::unique_ptr<FSchemaDocument>> Documents;
    std::string Error;
};
} // namespace OverlayModelTesting
