/// \file The protection runtime's connection and the calls into its function table.
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace ProtectionRuntimeLookup
{
// The platform layer: the entry's address in the process, or null (Linux/ProtectionRuntimeLookup.cpp).
FProtectionRuntimeEntry LookUpEntry();
FProtectionRuntimeEntry FindKeptEntry();
void ForgetKeptEntry();
} // namespace ProtectionRuntimeLookup

FProtectionRuntimeEntry FProtectionRuntime::FindEntry()
{
    return ProtectionRuntimeLookup::FindKeptEntry();
}

#if TAV_TEST_SEAMS
void FProtectionRuntime::ResetEntryForTesting()
{
    ProtectionRuntimeLookup::ForgetKeptEntry();
}
#endif

TAV_EResult FProtectionRuntime::Connect(const FTexts& Texts)
{
    std::memset(&Table, 0, sizeof Table);
    ReportedMissing = 0;
    bConnected = false;
    const FProtectionRuntimeEntry Entry = FindEntry();
    if (!Entry)
        return TAV_AntiCheat_ClientProtectionNotAvailable;
    const char* const TextList[6] = {Texts.ProductId,      Texts.SandboxId,    Texts.ProductName,
                                     Texts.ProductVersion, Texts.DeploymentId, Texts.EnvironmentName};
    FProtectionRuntimeConnectParams Params;
    Params.CodeAddress = reinterpret_cast<const void*>(&FProtectionRuntime::FindEntry);
    Params.Texts = TextList;
    const TAV_EResult Result = TAV_EResult(Entry(&Params, &Table));
    bConnected = Result == TAV_Success;
    return Result;
}

template <typename FunctionType> FunctionType FProtectionRuntime::EntryAt(int32 Index) const
{
    // At process exit the runtime is finalised: nothing is called in it.
    if (FPlatformProcess::IsExiting())
        return nullptr;
    FunctionType Function = reinterpret_cast<FunctionType>(Table.Entries[Index]);
    const uint32 Bit = 1u << Index;
    if (!Function && (ReportedMissing & Bit) == 0)
    {
        ReportedMissing |= Bit;
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] The protection runtime has no entry %d", Index);
    }
    return Function;
}

void FProtectionRuntime::Pump()
{
    if (const auto Function = EntryAt<void (*)()>(FProtectionRuntimeTable::Pump))
        Function();
}

TAV_EResult FProtectionRuntime::BeginSession(const void* Options, const FProtectionSessionParams* Params)
{
    using FFunction = int32 (*)(const void*, const FProtectionSessionParams*);
    const auto Function = EntryAt<FFunction>(FProtectionRuntimeTable::BeginSession);
    return Function ? TAV_EResult(Function(Options, Params)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::EndSession(const void* Options)
{
    const auto Function = EntryAt<int32 (*)(const void*)>(FProtectionRuntimeTable::EndSession);
    return Function ? TAV_EResult(Function(Options)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::PollStatus(const FProtectionPollStatusOptions* Options, uint32* OutType,
                                           char* Buffer512)
{
    using FFunction = int32 (*)(const void*, uint32*, char*);
    const auto Function = EntryAt<FFunction>(FProtectionRuntimeTable::PollStatus);
    return Function ? TAV_EResult(Function(Options, OutType, Buffer512)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::AddExternalIntegrityCatalog(const void* Options)
{
    const auto Function = EntryAt<int32 (*)(const void*)>(FProtectionRuntimeTable::AddExternalIntegrityCatalog);
    return Function ? TAV_EResult(Function(Options)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::ReceiveMessageFromServer(const void* Options)
{
    const auto Function = EntryAt<int32 (*)(const void*)>(FProtectionRuntimeTable::ReceiveMessageFromServer);
    return Function ? TAV_EResult(Function(Options)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::GetProtectMessageOutputLength(const void* Options, uint32* OutLength)
{
    using FFunction = int32 (*)(const void*, uint32*);
    const auto Function = EntryAt<FFunction>(FProtectionRuntimeTable::GetProtectMessageOutputLength);
    return Function ? TAV_EResult(Function(Options, OutLength)) : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::ProtectMessage(const void* Options, void* OutBuffer, uint32* OutWritten)
{
    using FFunction = int32 (*)(const void*, void*, uint32*);
    const auto Function = EntryAt<FFunction>(FProtectionRuntimeTable::ProtectMessage);
    return Function ? TAV_EResult(Function(Options, OutBuffer, OutWritten))
                    : TAV_AntiCheat_ClientProtectionNotAvailable;
}

TAV_EResult FProtectionRuntime::UnprotectMessage(const void* Options, void* OutBuffer, uint32* OutWritten)
{
    using FFunction = int32 (*)(const void*, void*, uint32*);
    const auto Function = EntryAt<FFunction>(FProtectionRuntimeTable::UnprotectMessage);
    return Function ? TAV_EResult(Function(Options, OutBuffer, OutWritten))
                    : TAV_AntiCheat_ClientProtectionNotAvailable;
}
} // namespace Vell::Tarnwick
