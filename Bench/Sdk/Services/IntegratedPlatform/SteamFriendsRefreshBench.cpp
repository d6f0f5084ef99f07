/// \file One Steam friends refresh of 500 scripted friends through the friends service (queued query, the platform
/// tick that runs it, the records, the relationship cache and its notifications) against a plain loop over the
/// test runtime's friends table building the same records. Counts Steam calls and library allocations per refresh.
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamFriends.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Tests/Support/PlatformOptions.h"
#include "tav_test_steam.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

const bool GCounting = TavBench::InstallCountingAllocator();

constexpr int32 GFriends = 500;
constexpr uint64 GSteamBase = 76561197960265728ull;

// The test runtime's control API, reached through the handle the benchmark holds.
struct FRuntime
{
    void* Handle = dlopen(TAV_TEST_STEAM_RUNTIME, RTLD_NOW | RTLD_LOCAL);
    template <typename Fn> Fn Get(const char* Name) const { return reinterpret_cast<Fn>(dlsym(Handle, Name)); }
    int32_t Count(const char* Name) const { return Get<int32_t (*)(const char*)>("TavTestSteam_Count")(Name); }
};

// The logged-on Steam user, its 500 friends with their rich presence, and the library attached to it.
struct FSteamFixture
{
    FRuntime Runtime;
    TSharedPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FIntegratedSteam> Provider;
    TSharedPointer<FIntegratedSteamFriends> Friends;
    FVellAccountId Local;

    bool Start()
    {
        if (!Runtime.Handle)
            return false;
        if (!FAccountIdRegistry::IsReady())
            FAccountIdRegistry::Create();
        Runtime.Get<void (*)()>("TavTestSteam_Reset")();
        Runtime.Get<void (*)(int32_t, uint64_t)>("TavTestSteam_SetLoggedOn")(1, GSteamBase + 1);
        const auto SetFriend = Runtime.Get<void (*)(uint64_t, int32_t, int32_t, const char*)>("TavTestSteam_SetFriend");
        const auto SetRichPresence =
            Runtime.Get<void (*)(uint64_t, const char*, const char*)>("TavTestSteam_SetFriendRichPresence");
        SetFriend(GSteamBase + 1, 0, 1, "Me");
        for (int32 Index = 0; Index < GFriends; ++Index)
        {
            const uint64 Id = GSteamBase + 100 + uint64(Index);
            const std::string Number = std::to_string(Index);
            SetFriend(Id, 3, 1 + Index % 6, ("Friend number " + Number).c_str());
            SetRichPresence(Id, "TAV_SDK_PLATFORM", "WIN");
            SetRichPresence(Id, "TAV_SDK_PRODUCT_NAME", "Bench Game");
            SetRichPresence(Id, "TAV_SDK_PRODUCT_ID", Index % 2 ? "product-1" : "other-product");
            SetRichPresence(Id, "connect", Index % 3 ? ("-TAVInvite=01Llobby-" + Number).c_str() : "");
            SetRichPresence(Id, "status", ("Level " + Number).c_str());
        }
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
        const TAV_IntegratedPlatform_Steam_Options Steam{1, TAV_TEST_STEAM_RUNTIME, 0, 0};
        TAV_IntegratedPlatform_Options Record{};
        Record.ApiVersion = 1;
        Record.Type = "STEAM";
        Record.Flags = 0x4;
        Record.InitOptions = &Steam;
        Provider = MakeShared<FIntegratedSteam>();
        if (!Platform || !Provider->Init(Platform) ||
            Provider->Initialize(MakeSteamOptionsRecord(Record)) != TAV_Success)
            return false;
        Friends = StaticCastSharedPointer<FIntegratedSteamFriends>(Provider->GetFriendsService());
        const TSharedPointer<FLocalPlatformUser> User = Provider->GetIdentityService()->FindLocalUser(
            FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), u"76561197960265729"));
        if (!User)
            return false;
        Local = FVellAccountId::FromString(u"bench-steam-user");
        User->SetVellAccountId(Local);
        User->SetVellLoginStatus(2);
        return true;
    }
    ~FSteamFixture()
    {
        if (Provider)
        {
            Provider->PreShutdown();
            Provider->Shutdown();
        }
        if (Platform)
            Platform->Shutdown();
        if (Runtime.Handle)
            dlclose(Runtime.Handle);
    }
};

void Report(benchmark::State& State, const FRuntime& Runtime, int32_t CallsBefore, int64_t AllocationsBefore,
            int32 Records)
{
    const double Runs = double(State.iterations());
    State.counters["steam_calls"] = double(Runtime.Count("friends") - CallsBefore) / Runs;
    State.counters["allocations"] = double(TavBench::Allocations.load() - AllocationsBefore) / Runs;
    State.counters["records"] = Records;
}

void Tav_FriendsRefresh(benchmark::State& State)
{
    FSteamFixture Fixture;
    if (!GCounting || !Fixture.Start())
    {
        State.SkipWithError("the test Steam runtime did not start");
        return;
    }
    int32 Records = 0;
    const auto Completion = [&Records](const IIntegratedFriends::FFriendsResult& Result)
    {
        const TArray<IIntegratedFriends::FFriendInfo>* List = Result.GetIf<0>();
        Records = List ? List->Num() : -1;
    };
    // The first refresh fills the relationship cache; the timed ones find it.
    Fixture.Friends->QueryFriends(Fixture.Local, Completion);
    Fixture.Platform->Tick();
    const int32_t Calls = Fixture.Runtime.Count("friends");
    const int64_t Allocations = TavBench::Allocations.load();
    int64_t Listed = 0;
    for (auto _ : State)
    {
        Records = 0;
        Fixture.Friends->QueryFriends(Fixture.Local, Completion);
        Fixture.Platform->Tick();
        Listed += Records;
    }
    Report(State, Fixture.Runtime, Calls, Allocations, Records);
    TavBench::RequireEvery(State, Listed, GFriends, "a refresh did not list every friend");
}

// The record a plain loop builds: the same fields from the same Steam calls.
struct FPlainFriend
{
    uint64 SteamId = 0;
    FWideString DisplayName;
    int32 Status = 0;
    FWideString StatusText;
    FWideString Connect;
    FWideString ProductId;
    FWideString ProductName;
    FWideString Platform;
};

void Ref_FriendsRefresh(benchmark::State& State)
{
    FSteamFixture Fixture;
    if (!GCounting || !Fixture.Start())
    {
        State.SkipWithError("the test Steam runtime did not start");
        return;
    }
    SteamAbi::FInterface* Steam = Fixture.Provider->GetSteamFriends();
    const auto Count = SteamAbi::Slot<SteamAbi::FFriendsGetFriendCount>(Steam, SteamAbi::FriendsSlotGetFriendCount);
    const auto ByIndex =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendByIndex>(Steam, SteamAbi::FriendsSlotGetFriendByIndex);
    const auto Relationship =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendRelationship>(Steam, SteamAbi::FriendsSlotGetFriendRelationship);
    const auto Persona =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendPersonaState>(Steam, SteamAbi::FriendsSlotGetFriendPersonaState);
    const auto Name =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendPersonaName>(Steam, SteamAbi::FriendsSlotGetFriendPersonaName);
    const auto RichPresence =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendRichPresence>(Steam, SteamAbi::FriendsSlotGetFriendRichPresence);
    const int32_t Calls = Fixture.Runtime.Count("friends");
    const int64_t Allocations = TavBench::Allocations.load();
    int32 Records = 0;
    int64_t Listed = 0;
    for (auto _ : State)
    {
        std::vector<TSharedPointer<FPlainFriend>> Out;
        const int32 Friends = Count(Steam, 4);
        Out.reserve(size_t(Friends));
        for (int32 Index = 0; Index < Friends; ++Index)
        {
            const uint64 Id = ByIndex(Steam, Index, 4);
            if (Relationship(Steam, Id) != 3)
                continue;
            TSharedPointer<FPlainFriend> Record = MakeShared<FPlainFriend>();
            Record->SteamId = Id;
            Record->Platform = WideFromUtf8(RichPresence(Steam, Id, "TAV_SDK_PLATFORM"));
            Record->ProductName = WideFromUtf8(RichPresence(Steam, Id, "TAV_SDK_PRODUCT_NAME"));
            Record->ProductId = WideFromUtf8(RichPresence(Steam, Id, "TAV_SDK_PRODUCT_ID"));
            Record->Connect = WideFromUtf8(RichPresence(Steam, Id, "connect"));
            Record->StatusText = WideFromUtf8(RichPresence(Steam, Id, "status"));
            Record->Status = Persona(Steam, Id);
            Record->DisplayName = WideFromUtf8(Name(Steam, Id));
            Out.push_back(std::move(Record));
        }
        Records = int32(Out.size());
        benchmark::DoNotOptimize(Out.data());
        Listed += Records;
    }
    Report(State, Fixture.Runtime, Calls, Allocations, Records);
    TavBench::RequireEvery(State, Listed, GFriends, "a refresh did not list every friend");
}
} // namespace

BENCHMARK(Tav_FriendsRefresh);
BENCHMARK(Ref_FriendsRefresh);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"FriendsRefresh", 1.8}});
}
