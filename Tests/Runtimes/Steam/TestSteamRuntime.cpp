// The test Steam runtime: the flat exports and the four interfaces over a scripted state. Built from the library's
// own boundary header only.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"
#include "tav_test_steam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define TAV_STEAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
using namespace SteamAbi;

struct FScriptedFriend
{
    int32_t Relationship = 0;
    int32_t PersonaState = 0;
    std::string Name;
    std::map<std::string, std::string> RichPresence;
};

struct FQueued
{
    int32_t Id = 0;
    std::vector<uint8_t> Payload;
};

struct FRuntimeState
{
    bool bInitResult = true;
    int32_t Pipe = 1;
    int32_t User = 1;
    bool bClient = true;
    std::vector<std::string> Refused;
    bool bLoggedOn = false;
    uint64_t SteamId = 0;
    std::map<uint64_t, FScriptedFriend> Friends;
    bool bInviteResult = true;
    bool bFilterInitResult = true;
    // Filtered text: every occurrence of a word becomes its replacement, in the order they were scripted.
    std::vector<std::pair<std::string, std::string>> FilterReplacements;
    std::string LaunchCommandLine;
    std::vector<FQueued> Queue;
    std::vector<FCallbackObject*> Registered;
    std::map<std::string, int32_t> Counts;
    // Calls into the friends interface; a plain counter, so that counting costs no more than the call.
    int32_t FriendsCalls = 0;
    // The ids of the last flags asked for, in index order; dropped when a friend changes.
    int32_t MatchedFlags = -1;
    std::vector<uint64_t> Matched;
    // A script's own persona changes: every AnnounceEvery-th run queues one for the logged-on user.
    int32_t AnnounceFlags = 0;
    int32_t AnnounceEvery = 0;
    std::string Log;
    std::string LastAnswer;
};

// Set once exit (or the unload) has run this runtime's finalisers. A real runtime's static state is gone then: a call
// after that is the caller's fault, and fails the process here.
bool GFinalised = false;
struct FFinaliser
{
    ~FFinaliser() { GFinalised = true; }
};

FRuntimeState& State()
{
    // Destroyed when the library is unloaded; made before the finaliser, so that it is marked gone first.
    static FRuntimeState Instance;
    static FFinaliser Finaliser;
    if (GFinalised)
    {
        std::fputs("test Steam runtime: called after its finalisers ran\n", stderr);
        std::abort();
    }
    return Instance;
}

void Note(const std::string& Line)
{
    State().Log += Line;
    State().Log += '\n';
}

bool MatchesFlags(int32_t Relationship, int32_t Flags)
{
    if ((Flags & 0x1) && Relationship == 1)
        return true;
    if ((Flags & 0x4) && Relationship == 3)
        return true;
    if ((Flags & 0x200) && Relationship == 5)
        return true;
    if ((Flags & 0x400) && Relationship == 6)
        return true;
    return false;
}

const std::vector<uint64_t>& Matching(int32_t Flags)
{
    FRuntimeState& Runtime = State();
    if (Runtime.MatchedFlags != Flags)
    {
        Runtime.Matched.clear();
        for (const auto& [Id, Friend] : Runtime.Friends)
        {
            if (MatchesFlags(Friend.Relationship, Flags))
                Runtime.Matched.push_back(Id);
        }
        Runtime.MatchedFlags = Flags;
    }
    return Runtime.Matched;
}

const FScriptedFriend* FindFriend(uint64_t Id)
{
    ++State().FriendsCalls;
    const auto Found = State().Friends.find(Id);
    return Found == State().Friends.end() ? nullptr : &Found->second;
}

bool UserLoggedOn(FInterface*)
{
    return State().bLoggedOn;
}
uint64_t UserGetSteamId(FInterface*)
{
    return State().SteamId;
}

int32_t FriendsGetFriendCount(FInterface*, int32_t Flags)
{
    ++State().FriendsCalls;
    Note("GetFriendCount " + std::to_string(Flags));
    return int32_t(Matching(Flags).size());
}
uint64_t FriendsGetFriendByIndex(FInterface*, int32_t Index, int32_t Flags)
{
    ++State().FriendsCalls;
    const std::vector<uint64_t>& Ids = Matching(Flags);
    return Index >= 0 && size_t(Index) < Ids.size() ? Ids[size_t(Index)] : 0;
}
int32_t FriendsGetFriendRelationship(FInterface*, uint64_t Id)
{
    const FScriptedFriend* Friend = FindFriend(Id);
    return Friend ? Friend->Relationship : 0;
}
int32_t FriendsGetFriendPersonaState(FInterface*, uint64_t Id)
{
    const FScriptedFriend* Friend = FindFriend(Id);
    return Friend ? Friend->PersonaState : 0;
}
const char* FriendsGetFriendPersonaName(FInterface*, uint64_t Id)
{
    const FScriptedFriend* Friend = FindFriend(Id);
    return Friend ? Friend->Name.c_str() : "";
}
bool FriendsHasFriend(FInterface*, uint64_t Id, int32_t Flags)
{
    const FScriptedFriend* Friend = FindFriend(Id);
    return Friend && MatchesFlags(Friend->Relationship, Flags);
}
void FriendsActivateGameOverlayToUser(FInterface*, const char* Dialog, uint64_t Id)
{
    Note(std::string("ActivateGameOverlayToUser ") + (Dialog ? Dialog : "null") + " " + std::to_string(Id));
}
bool FriendsSetRichPresence(FInterface*, const char* Key, const char* Value)
{
    ++State().FriendsCalls;
    // Null and "" apart: a null value clears the key.
    std::string Line = "SetRichPresence ";
    Line.append(Key ? Key : "null").append("=");
    if (Value)
        Line.append("\"").append(Value).append("\"");
    else
        Line.append("null");
    Note(Line);
    return true;
}
const char* FriendsGetFriendRichPresence(FInterface*, uint64_t Id, const char* Key)
{
    const FScriptedFriend* Friend = FindFriend(Id);
    if (!Friend || !Key)
        return "";
    const auto Found = Friend->RichPresence.find(Key);
    return Found == Friend->RichPresence.end() ? "" : Found->second.c_str();
}
bool FriendsInviteUserToGame(FInterface*, uint64_t Id, const char* Text)
{
    Note("InviteUserToGame " + std::to_string(Id) + " " + (Text ? Text : "null"));
    return State().bInviteResult;
}

int32_t AppsGetLaunchCommandLine(FInterface*, char* Buffer, int32_t Size)
{
    const std::string& Text = State().LaunchCommandLine;
    if (!Buffer || Size <= 0)
        return 0;
    const size_t Copied = std::min(Text.size(), size_t(Size - 1));
    std::memcpy(Buffer, Text.data(), Copied);
    Buffer[Copied] = 0;
    return int32_t(Copied);
}

bool UtilsInitFilterText(FInterface*)
{
    Note("InitFilterText");
    return State().bFilterInitResult;
}
int32_t UtilsFilterText(FInterface*, char* Out, int32_t OutSize, const char* In, bool)
{
    ++State().Counts["filter"];
    Note(std::string("FilterText ") + (In ? In : "null"));
    if (!In || !Out || OutSize <= 0)
        return 0;
    std::string Text = In;
    for (const auto& [Word, Replacement] : State().FilterReplacements)
    {
        if (Word.empty())
            continue;
        for (size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + Replacement.size()))
            Text.replace(At, Word.size(), Replacement);
    }
    // As Steam: the output is cut to the buffer, terminator included.
    const size_t Copied = std::min(Text.size(), size_t(OutSize - 1));
    std::memcpy(Out, Text.data(), Copied);
    Out[Copied] = 0;
    return int32_t(Copied);
}

template <int Count> struct FTable
{
    void* Slots[Count] = {};
};

FTable<UserSlotCount> UserTable = []
{
    FTable<UserSlotCount> T;
    T.Slots[UserSlotLoggedOn] = reinterpret_cast<void*>(&UserLoggedOn);
    T.Slots[UserSlotGetSteamId] = reinterpret_cast<void*>(&UserGetSteamId);
    return T;
}();
FTable<FriendsSlotCount> FriendsTable = []
{
    FTable<FriendsSlotCount> T;
    T.Slots[FriendsSlotGetFriendCount] = reinterpret_cast<void*>(&FriendsGetFriendCount);
    T.Slots[FriendsSlotGetFriendByIndex] = reinterpret_cast<void*>(&FriendsGetFriendByIndex);
    T.Slots[FriendsSlotGetFriendRelationship] = reinterpret_cast<void*>(&FriendsGetFriendRelationship);
    T.Slots[FriendsSlotGetFriendPersonaState] = reinterpret_cast<void*>(&FriendsGetFriendPersonaState);
    T.Slots[FriendsSlotGetFriendPersonaName] = reinterpret_cast<void*>(&FriendsGetFriendPersonaName);
    T.Slots[FriendsSlotHasFriend] = reinterpret_cast<void*>(&FriendsHasFriend);
    T.Slots[FriendsSlotActivateGameOverlayToUser] = reinterpret_cast<void*>(&FriendsActivateGameOverlayToUser);
    T.Slots[FriendsSlotSetRichPresence] = reinterpret_cast<void*>(&FriendsSetRichPresence);
    T.Slots[FriendsSlotGetFriendRichPresence] = reinterpret_cast<void*>(&FriendsGetFriendRichPresence);
    T.Slots[FriendsSlotInviteUserToGame] = reinterpret_cast<void*>(&FriendsInviteUserToGame);
    return T;
}();
FTable<AppsSlotCount> AppsTable = []
{
    FTable<AppsSlotCount> T;
    T.Slots[AppsSlotGetLaunchCommandLine] = reinterpret_cast<void*>(&AppsGetLaunchCommandLine);
    return T;
}();
FTable<UtilsSlotCount> UtilsTable = []
{
    FTable<UtilsSlotCount> T;
    T.Slots[UtilsSlotInitFilterText] = reinterpret_cast<void*>(&UtilsInitFilterText);
    T.Slots[UtilsSlotFilterText] = reinterpret_cast<void*>(&UtilsFilterText);
    return T;
}();

FInterface UserObject{UserTable.Slots};
FInterface FriendsObject{FriendsTable.Slots};
FInterface AppsObject{AppsTable.Slots};
FInterface UtilsObject{UtilsTable.Slots};

bool IsRefused(const char* Version)
{
    for (const std::string& Refused : State().Refused)
    {
        if (Version && Refused == Version)
            return true;
    }
    return false;
}

// Null for a version this runtime does not speak, a refused one, or handles that do not match.
FInterface* Answer(const char* Version, int32_t User, int32_t Pipe, bool bNeedsUser)
{
    Note(std::string("GetInterface ") + (Version ? Version : "null"));
    if (!Version || IsRefused(Version) || Pipe != State().Pipe || (bNeedsUser && User != State().User))
        return nullptr;
    if (std::strcmp(Version, UserVersion) == 0 && bNeedsUser)
        return &UserObject;
    if (std::strcmp(Version, FriendsVersion) == 0 && bNeedsUser)
        return &FriendsObject;
    if (std::strcmp(Version, AppsVersion) == 0 && bNeedsUser)
        return &AppsObject;
    if (std::strcmp(Version, UtilsVersion) == 0 && !bNeedsUser)
        return &UtilsObject;
    return nullptr;
}

FInterface* ClientGetUser(FInterface*, int32_t User, int32_t Pipe, const char* Version)
{
    return Answer(Version, User, Pipe, true);
}
FInterface* ClientGetUtils(FInterface*, int32_t Pipe, const char* Version)
{
    return Answer(Version, 0, Pipe, false);
}

FTable<ClientSlotCount> ClientTable = []
{
    FTable<ClientSlotCount> T;
    T.Slots[ClientSlotGetUser] = reinterpret_cast<void*>(&ClientGetUser);
    T.Slots[ClientSlotGetFriends] = reinterpret_cast<void*>(&ClientGetUser);
    T.Slots[ClientSlotGetUtils] = reinterpret_cast<void*>(&ClientGetUtils);
    T.Slots[ClientSlotGetApps] = reinterpret_cast<void*>(&ClientGetUser);
    return T;
}();
FInterface ClientObject{ClientTable.Slots};
} // namespace

TAV_STEAM_EXPORT FInterface* SteamClient()
{
    ++State().Counts["client"];
    return State().bClient ? &ClientObject : nullptr;
}

namespace
{
// A process that cannot reach the control API (the sample, run from a script) names a script file in
// TAV_TEST_STEAM_SCRIPT, read at the first SteamAPI_Init: "user <steam id>" logs that user on, "friend <steam id>
// <relationship> <persona state> <name>" adds a friend, "presence <steam id> <key> <value>" sets its rich presence,
// "announce <change flags> <runs>" has the logged-on user's persona change with those flags arrive every <runs> runs
// (as the client tells of the user coming online), "filter <word> <replacement>" scripts the text filter.
void ReadScriptOnce()
{
    static bool bRead = false;
    const char* Path = std::getenv("TAV_TEST_STEAM_SCRIPT");
    if (bRead || !Path)
        return;
    bRead = true;
    FILE* File = std::fopen(Path, "r");
    if (!File)
        return;
    char Line[512];
    while (std::fgets(Line, sizeof(Line), File))
    {
        Line[std::strcspn(Line, "\r\n")] = 0;
        unsigned long long Id = 0;
        int Relationship = 0, Persona = 0, Used = 0;
        char Key[128] = {};
        if (std::sscanf(Line, "user %llu", &Id) == 1)
        {
            State().bLoggedOn = true;
            State().SteamId = Id;
        }
        else if (std::sscanf(Line, "friend %llu %d %d %n", &Id, &Relationship, &Persona, &Used) == 3 && Used > 0)
        {
            FScriptedFriend& Friend = State().Friends[Id];
            Friend.Relationship = Relationship;
            Friend.PersonaState = Persona;
            Friend.Name = Line + Used;
        }
        else if (std::sscanf(Line, "announce %d %d", &Relationship, &Persona) == 2 && Persona > 0)
        {
            State().AnnounceFlags = Relationship;
            State().AnnounceEvery = Persona;
        }
        else if (std::sscanf(Line, "filter %127s %n", Key, &Used) == 1 && Used > 0)
        {
            State().FilterReplacements.emplace_back(Key, Line + Used);
        }
        else if (std::sscanf(Line, "presence %llu %127s %n", &Id, Key, &Used) == 2 && Used > 0)
        {
            State().Friends[Id].RichPresence[Key] = Line + Used;
        }
    }
    std::fclose(File);
    State().MatchedFlags = -1;
}
} // namespace

TAV_STEAM_EXPORT bool SteamAPI_Init()
{
    ReadScriptOnce();
    ++State().Counts["init"];
    Note("SteamAPI_Init");
    return State().bInitResult;
}

TAV_STEAM_EXPORT void SteamAPI_Shutdown()
{
    ++State().Counts["shutdown"];
    Note("SteamAPI_Shutdown");
}

TAV_STEAM_EXPORT int32_t SteamAPI_GetHSteamPipe()
{
    return State().Pipe;
}

TAV_STEAM_EXPORT int32_t SteamAPI_GetHSteamUser()
{
    return State().User;
}

TAV_STEAM_EXPORT void SteamAPI_RunCallbacks()
{
    const int32_t Runs = ++State().Counts["run"];
    if (State().AnnounceEvery > 0 && State().bLoggedOn && Runs % State().AnnounceEvery == 0)
    {
        uint8_t Payload[16] = {};
        std::memcpy(Payload, &State().SteamId, 8);
        std::memcpy(Payload + 8, &State().AnnounceFlags, 4);
        TavTestSteam_QueueCallback(CallbackPersonaStateChange, Payload, 16);
    }
    std::vector<FQueued> Due;
    Due.swap(State().Queue);
    for (FQueued& Item : Due)
    {
        // A copy: a handler may register or unregister objects.
        const std::vector<FCallbackObject*> Targets = State().Registered;
        for (FCallbackObject* Object : Targets)
        {
            bool bStill = false;
            for (FCallbackObject* Live : State().Registered)
                bStill = bStill || Live == Object;
            if (!bStill || Object->CallbackId != Item.Id)
                continue;
            std::vector<uint8_t> Payload = Item.Payload;
            Payload.resize(size_t(std::max<int32_t>(Object->Ops->GetCallbackSizeBytes(Object), 1)));
            Object->Ops->Run(Object, Payload.data());
        }
    }
}

TAV_STEAM_EXPORT void SteamAPI_RegisterCallback(FCallbackObject* Object, int32_t CallbackId)
{
    ++State().Counts["register"];
    Note("Register " + std::to_string(CallbackId));
    Object->Flags |= CallbackFlagRegistered;
    Object->CallbackId = CallbackId;
    State().Registered.push_back(Object);
}

#ifndef TAV_TEST_STEAM_NO_UNREGISTER
TAV_STEAM_EXPORT void SteamAPI_UnregisterCallback(FCallbackObject* Object)
{
    ++State().Counts["unregister"];
    Note("Unregister " + std::to_string(Object->CallbackId));
    Object->Flags &= uint8_t(~CallbackFlagRegistered);
    std::vector<FCallbackObject*>& Registered = State().Registered;
    for (size_t Index = 0; Index < Registered.size(); ++Index)
    {
        if (Registered[Index] == Object)
        {
            Registered.erase(Registered.begin() + std::ptrdiff_t(Index));
            break;
        }
    }
}
#endif

TAV_STEAM_EXPORT void TavTestSteam_Reset(void)
{
    State() = FRuntimeState();
}

TAV_STEAM_EXPORT void TavTestSteam_SetInitResult(int32_t bResult)
{
    State().bInitResult = bResult != 0;
}

TAV_STEAM_EXPORT void TavTestSteam_SetHandles(int32_t Pipe, int32_t User, int32_t bClient)
{
    State().Pipe = Pipe;
    State().User = User;
    State().bClient = bClient != 0;
}

TAV_STEAM_EXPORT void TavTestSteam_SetInterfaceRefused(const char* Version, int32_t bRefused)
{
    std::vector<std::string>& Refused = State().Refused;
    std::erase(Refused, std::string(Version));
    if (bRefused)
        Refused.emplace_back(Version);
}

TAV_STEAM_EXPORT void TavTestSteam_SetLoggedOn(int32_t bLoggedOn, uint64_t SteamId)
{
    State().bLoggedOn = bLoggedOn != 0;
    State().SteamId = SteamId;
}

TAV_STEAM_EXPORT void TavTestSteam_SetFriend(uint64_t SteamId, int32_t Relationship, int32_t PersonaState,
                                             const char* Name)
{
    State().MatchedFlags = -1;
    FScriptedFriend& Friend = State().Friends[SteamId];
    Friend.Relationship = Relationship;
    Friend.PersonaState = PersonaState;
    Friend.Name = Name ? Name : "";
}

TAV_STEAM_EXPORT void TavTestSteam_RemoveFriend(uint64_t SteamId)
{
    State().MatchedFlags = -1;
    State().Friends.erase(SteamId);
}

TAV_STEAM_EXPORT void TavTestSteam_SetFriendRichPresence(uint64_t SteamId, const char* Key, const char* Value)
{
    State().Friends[SteamId].RichPresence[Key] = Value ? Value : "";
}

TAV_STEAM_EXPORT void TavTestSteam_SetInviteResult(int32_t bResult)
{
    State().bInviteResult = bResult != 0;
}

TAV_STEAM_EXPORT void TavTestSteam_SetFilterInitResult(int32_t bResult)
{
    State().bFilterInitResult = bResult != 0;
}

TAV_STEAM_EXPORT void TavTestSteam_AddFilterReplacement(const char* Word, const char* Replacement)
{
    State().FilterReplacements.emplace_back(Word ? Word : "", Replacement ? Replacement : "");
}

TAV_STEAM_EXPORT void TavTestSteam_SetLaunchCommandLine(const char* Text)
{
    State().LaunchCommandLine = Text ? Text : "";
}

TAV_STEAM_EXPORT void TavTestSteam_QueueCallback(int32_t CallbackId, const void* Payload, int32_t Size)
{
    FQueued Item;
    Item.Id = CallbackId;
    if (Payload && Size > 0)
        Item.Payload.assign(static_cast<const uint8_t*>(Payload), static_cast<const uint8_t*>(Payload) + Size);
    State().Queue.push_back(std::move(Item));
}

TAV_STEAM_EXPORT int32_t TavTestSteam_RegisteredCount(int32_t CallbackId)
{
    int32_t Count = 0;
    for (FCallbackObject* Object : State().Registered)
        Count += Object->CallbackId == CallbackId ? 1 : 0;
    return Count;
}

TAV_STEAM_EXPORT int32_t TavTestSteam_Count(const char* Name)
{
    if (Name && std::strcmp(Name, "friends") == 0)
        return State().FriendsCalls;
    const auto Found = State().Counts.find(Name ? Name : "");
    return Found == State().Counts.end() ? 0 : Found->second;
}

TAV_STEAM_EXPORT int32_t TavTestSteam_GetLog(char* Buffer, int32_t Size)
{
    const std::string& Log = State().Log;
    if (Buffer && Size > 0)
    {
        const size_t Copied = std::min(Log.size(), size_t(Size - 1));
        std::memcpy(Buffer, Log.data(), Copied);
        Buffer[Copied] = 0;
    }
    return int32_t(Log.size());
}

TAV_STEAM_EXPORT void TavTestSteam_ClearLog(void)
{
    State().Log.clear();
}
