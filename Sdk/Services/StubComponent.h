/// \file The generic stub component that holds the slot of every service whose subsystem is not built yet.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

#include <type_traits>

namespace Vell::Tarnwick
{
// The services still stood in by a stub, one class each so that each has its own component index. A service whose
// real class takes its row in the registration table loses its kind here.
enum class EStubComponent : int32
{
    SdkConfig,
    Connect,
    Sessions,
    PlayerDataStorage,
    TitleStorage,
    Lobby,
    Count
};

struct FStubComponentInfo
{
    const char16_t* Name;
    bool bHasHttpPart;
};

// Name and HTTP-part flag of each kind, as the real component reports them.
inline constexpr FStubComponentInfo GStubComponentInfos[] = {
    {u"SDKConfigClient", true},   {u"ConnectClient", true},      {u"SessionsClient", true},
    {u"DataStorageClient", true}, {u"TitleStorageClient", true}, {u"LobbyClient", true},
};
static_assert(sizeof(GStubComponentInfos) / sizeof(GStubComponentInfos[0]) == size_t(EStubComponent::Count));

constexpr const FStubComponentInfo& GetStubComponentInfo(EStubComponent Kind)
{
    return GStubComponentInfos[int32(Kind)];
}

// Offers no services and does nothing; it only reports its name and counts its ticks.
class FStubComponent : public virtual FSdkComponent
{
public:
    explicit FStubComponent(EStubComponent InKind) : Kind(InKind) {}

    bool Init(TSharedPointer<FVaveRazidPlatform>) override { return true; }
    void PreShutdown() override {}
    void Shutdown() override {}
    void Tick(float) override { ++Ticks; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return GetStubComponentInfo(Kind).Name; }

    EStubComponent GetKind() const { return Kind; }
    uint64 Ticks = 0;

private:
    EStubComponent Kind;
};

struct FNoHttpPart
{
};

template <EStubComponent KindValue>
class TStubComponent final
    : public FStubComponent,
      public std::conditional_t<GetStubComponentInfo(KindValue).bHasHttpPart, FHttpCompomentCommon, FNoHttpPart>
{
public:
    TStubComponent() : FStubComponent(KindValue) {}
};
} // namespace Vell::Tarnwick
