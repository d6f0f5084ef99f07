/// \file NAT type detection: the server addresses, the prober's run on the network thread and the one completion.
#include "Sdk/Services/P2P/P2PNatDetection.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"

namespace Vell::Tarnwick
{
using namespace LibRtc;

namespace
{
FRtcString Narrow(const FWideString& Text)
{
    TArray<char> Utf8;
    Utf8FromWide(Text, Utf8);
    return Utf8.Num() > 0 ? FRtcString(Utf8.GetData()) : FRtcString();
}

uint16 ParsePort(const FWideString& Text)
{
    // Decimal digits; anything else gives 0, as a text that is not a number does.
    uint32 Value = 0;
    if (Text.IsEmpty())
        return 0;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit < u'0' || Unit > u'9')
            return 0;
        Value = Value * 10 + uint32(Unit - u'0');
        if (Value > 65535)
            return 0;
    }
    return uint16(Value);
}
} // namespace

bool ParseStunServerAddress(const FWideString& Text, FRtcSocketAddress& Out)
{
    FWideString Rest = Text;
    if (Rest.Len() >= 5 && FWideString(5, *Rest).EqualsIgnoreCase(u"stun:"))
        Rest = FWideString(Rest.Len() - 5, *Rest + 5);
    FWideString Host;
    uint16 Port = 3478;
    if (Rest.Len() > 0 && Rest[0] == u'[')
    {
        // A bracketed IPv6 literal: the brackets are address syntax, not part of the host a resolver takes.
        int32 Close = -1;
        for (int32 Index = 1; Index < Rest.Len() && Close < 0; ++Index)
            Close = Rest[Index] == u']' ? Index : -1;
        if (Close < 0)
            return false;
        Host = FWideString(Close - 1, *Rest + 1);
        if (Close + 1 < Rest.Len())
            Port = Rest[Close + 1] == u':' ? ParsePort(FWideString(Rest.Len() - Close - 2, *Rest + Close + 2)) : 0;
    }
    else
    {
        int32 Colon = -1;
        for (int32 Index = 0; Index < Rest.Len(); ++Index)
            Colon = Rest[Index] == u':' ? Index : Colon;
        if (Colon >= 0)
        {
            Host = FWideString(Colon, *Rest);
            Port = ParsePort(FWideString(Rest.Len() - Colon - 1, *Rest + Colon + 1));
        }
        else
        {
            Host = Rest;
        }
    }
    if (Host.IsEmpty())
        return false;
    Out.Host = Narrow(Host);
    Out.Port = Port;
    return true;
}

TAV_ENatType NatTypeFromProber(EStunNatType Type)
{
    switch (Type)
    {
    case EStunNatType::None:
        return TAV_NAT_Open;
    case EStunNatType::NonSymmetric:
        return TAV_NAT_Moderate;
    case EStunNatType::Symmetric:
        return TAV_NAT_Strict;
    default:
        return TAV_NAT_Unknown;
    }
}

TAV_EResult NatResultFromStatus(EStunProberStatus Status)
{
    switch (Status)
    {
    case EStunProberStatus::Success:
        return TAV_Success;
    case EStunProberStatus::ResolveFailed:
    case EStunProberStatus::WriteFailed:
        return TAV_NoConnection;
    case EStunProberStatus::ReadFailed:
        return TAV_UnrecognizedResponse;
    default:
        return TAV_UnexpectedError;
    }
}

FNatTypeDetection::FNatTypeDetection(std::shared_ptr<FRtcThread> InNetwork, std::shared_ptr<FRtcThread> InResolver,
                                     TRtcVector<FRtcString> InAllowList, FNatDetectionCompletion&& InCompletion)
    : Network(std::move(InNetwork)), Resolver(std::move(InResolver)), AllowList(std::move(InAllowList)),
      Completion(std::move(InCompletion))
{
}

FNatTypeDetection::~FNatTypeDetection()
{
    // Normally gone already; what is left belongs to a thread that no longer runs.
    Prober.reset();
    NetworkManager.reset();
}

void FNatTypeDetection::RunPrepare(const TRtcVector<FRtcSocketAddress>& Servers)
{
    if (IsCompleted())
        return;
    NetworkManager = MakeRtcShared<FNetworkManager>(AllowList);
    if (NetworkManager && Resolver)
    {
        NetworkManager->StartUpdating();
        Prober = std::make_unique<FStunProber>(*Network, *Resolver, NetworkManager);
    }
    if (!Prober || !Prober->Prepare(Servers, true, 35, 10, 3500, this))
        Complete(TAV_UnexpectedError, TOptionalValue<int32>(), true);
}

void FNatTypeDetection::OnPrepared(FStunProber* Which, EStunProberStatus Status)
{
    if (Status == EStunProberStatus::Success)
    {
        if (Which->Start(this))
            return;
        Complete(TAV_UnexpectedError, TOptionalValue<int32>(), false);
        return;
    }
    Complete(NatResultFromStatus(Status), TOptionalValue<int32>(), false);
}

void FNatTypeDetection::OnFinished(FStunProber* Which, EStunProberStatus Status)
{
    if (Status != EStunProberStatus::Success)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Failed to determine NAT Type.");
        Complete(NatResultFromStatus(Status), TOptionalValue<int32>(int32(TAV_NAT_Unknown)), false);
        return;
    }
    FStunProberStats Stats;
    if (!Which->GetStats(Stats))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Unable to accurately determine NAT type due to unusual network characteristics.");
        Complete(TAV_Success, TOptionalValue<int32>(int32(TAV_NAT_Unknown)), false);
        return;
    }
    switch (Stats.NatType)
    {
    case EStunNatType::None:
        TAV_LOG(LogTAVP2P, Log, u"NAT Type was None");
        break;
    case EStunNatType::NonSymmetric:
        TAV_LOG(LogTAVP2P, Log, u"NAT Type was Non-Symmetric");
        break;
    case EStunNatType::Symmetric:
        TAV_LOG(LogTAVP2P, Log, u"NAT Type was Symmetric");
        break;
    case EStunNatType::Unknown:
        TAV_LOG(LogTAVP2P, Warning, u"NAT Type was Unknown");
        break;
    default:
        TAV_LOG(LogTAVP2P, Warning, u"NAT Type was Invalid");
        break;
    }
    Complete(TAV_Success, TOptionalValue<int32>(int32(NatTypeFromProber(Stats.NatType))), false);
}

void FNatTypeDetection::Complete(TAV_EResult Result, TOptionalValue<int32> Type, bool bDestroyNow)
{
    if (bCompleted.exchange(1, std::memory_order_acq_rel) != 0)
        return;
    if (Completion.IsBound())
        Completion(Result, Type);
    if (bCleanupScheduled.exchange(1, std::memory_order_acq_rel) != 0)
        return;
    const TSharedPointer<FNatTypeDetection> Pinned = GetWeakSelf().Pin();
    if (bDestroyNow || !Network || !Pinned || !Network->PostTask([Pinned]() { Pinned->DestroyProberObjects(); }))
        DestroyProberObjects();
}

void FNatTypeDetection::DestroyProberObjects()
{
    Prober.reset();
    NetworkManager.reset();
    bCleanupScheduled.store(0, std::memory_order_release);
}

void FNatTypeDetection::Cancel(bool bBlocking)
{
    if (IsCompleted())
        return;
    const TSharedPointer<FNatTypeDetection> Pinned = GetWeakSelf().Pin();
    const auto Task = [Pinned, bBlocking]() { Pinned->Complete(TAV_Canceled, TOptionalValue<int32>(), bBlocking); };
    const bool bRan = Network && Pinned && (bBlocking ? Network->BlockingCall(Task) : Network->PostTask(Task));
    if (!bRan && Pinned)
    {
        // A thread that takes no more work would drop the task and the waiting queries with it.
        Pinned->Complete(TAV_Canceled, TOptionalValue<int32>(), true);
    }
}

TSharedPointer<FNatTypeDetection> StartNatTypeDetection(const std::shared_ptr<FRtcThread>& Network,
                                                        const std::shared_ptr<FRtcThread>& Resolver,
                                                        const TRtcVector<FRtcString>& AllowList,
                                                        const TArray<FWideString>& StunServers,
                                                        FNatDetectionCompletion&& Completion)
{
    if (!Network || Network->IsQuitting())
    {
        Completion(TAV_InvalidState, TOptionalValue<int32>());
        return TSharedPointer<FNatTypeDetection>();
    }
    TRtcVector<FRtcSocketAddress> Servers;
    for (const FWideString& Text : StunServers)
    {
        FRtcSocketAddress Address;
        if (ParseStunServerAddress(Text, Address))
            Servers.push_back(std::move(Address));
    }
    if (Servers.empty())
    {
        Completion(TAV_InvalidParameters, TOptionalValue<int32>());
        return TSharedPointer<FNatTypeDetection>();
    }
    TAV_LOG(LogTAVP2P, Log, u"Starting NAT Detection");
    const TSharedPointer<FNatTypeDetection> Detection =
        MakeShared<FNatTypeDetection>(Network, Resolver, AllowList, std::move(Completion));
    if (!Detection)
        return Detection;
    if (!Network->PostTask([Detection, Servers = std::move(Servers)]() { Detection->RunPrepare(Servers); }))
        Detection->Cancel(false);
    return Detection;
}
} // namespace Vell::Tarnwick
