/// \file The integrated-platform options container's checks, and the names of privileges and permissions.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"

namespace Vell::Tarnwick
{
FWideString PrivilegeToString(EIntegratedPrivilege Privilege)
{
    switch (Privilege)
    {
    case EIntegratedPrivilege::CanPlay:
        return u"CanPlay";
    case EIntegratedPrivilege::CanPlayOnline:
        return u"CanPlayOnline";
    case EIntegratedPrivilege::CanCommunicateVoiceOnline:
        return u"CanCommunicateVoiceOnline";
    case EIntegratedPrivilege::CanCommunicateTextOnline:
        return u"CanCommunicateTextOnline";
    case EIntegratedPrivilege::CanCommunicateCrossPlay:
        return u"CanCommunicateCrossPlay";
    case EIntegratedPrivilege::CanUseUserGeneratedContent:
        return u"CanUseUserGeneratedContent";
    case EIntegratedPrivilege::CanPlayCrossPlay:
        return u"CanPlayCrossPlay";
    }
    return u"Unknown";
}

FWideString PermissionToString(EIntegratedPermission Permission)
{
    switch (Permission)
    {
    case EIntegratedPermission::CanCommunicateVoiceOnline:
        return u"CanCommunicateVoiceOnline";
    case EIntegratedPermission::CanCommunicateTextOnline:
        return u"CanCommunicateTextOnline";
    case EIntegratedPermission::CanUseUserGeneratedContent:
        return u"CanUseUserGeneratedContent";
    }
    return u"Unknown";
}

bool IsKnownPrivilege(EIntegratedPrivilege Privilege)
{
    return uint8(Privilege) <= uint8(EIntegratedPrivilege::CanPlayCrossPlay);
}

bool IsKnownPermission(EIntegratedPermission Permission)
{
    return uint8(Permission) <= uint8(EIntegratedPermission::CanUseUserGeneratedContent);
}

TAV_EResult FIntegratedPlatformOptionsContainer::Add(const TAV_IntegratedPlatformOptionsContainer_AddOptions* Options)
{
    if (Options == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"TAV_IntegratedPlatformOptionsContainer_Add - One or more parameters are null");
        return TAV_InvalidParameters;
    }
    if (const TAV_EResult Version = CheckApiVersion(u"TAV_IntegratedPlatformOptionsContainer_Add", Options->ApiVersion,
                                                    1, 1, LogTAVIntegratedPlatform);
        Version != TAV_Success)
        return Version;
    const TAV_IntegratedPlatform_Options* Record = Options->Options;
    if (Record == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Invalid parameter Options reason: cannot be NULL.");
        return TAV_InvalidParameters;
    }
    if (Record->Type == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Invalid parameter Options->Type reason: cannot be NULL.");
        return TAV_InvalidParameters;
    }
    const uint32 Library =
        IntegratedPlatformFlagLibraryAttachedByApplication | IntegratedPlatformFlagLibraryManagedBySDK;
    if ((Record->Flags & IntegratedPlatformFlagDisabled) && (Record->Flags & Library))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Invalid parameter Options->Flags reason: Disabled flag not allowed with either ManagedBy flag");
        return TAV_InvalidParameters;
    }
    if ((Record->Flags & Library) == Library)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Invalid parameter Options->Flags reason: Conflicting ManagedBy flags were provided");
        return TAV_InvalidParameters;
    }
    const FWideString TypeText = WideFromUtf8(Record->Type);
    const FInternedName Type = FInternedName::FromWideCString(*TypeText);
    const FIntegratedPlatformTypeSupport* Support = nullptr;
    for (const FIntegratedPlatformTypeSupport& Candidate : SupportedTypes)
    {
        if (FInternedName::FromWideCString(Candidate.TypeName) == Type)
        {
            Support = &Candidate;
            break;
        }
    }
    const TAV_EResult Validation = Support ? Support->Validate(*Record) : TAV_InvalidParameters;
    if (Validation != TAV_Success)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Invalid parameter Options reason: failed validation: %s",
                *ResultCodeToWideString(Validation));
        return Validation;
    }
    for (const TSharedPointer<const FIntegratedPlatformOptionsRecord>& Stored : Entries)
    {
        if (Stored->Type == Type)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"Invalid parameter Options->Type reason: Duplicate type (%s).",
                    *FInternedName::ToWideString(Type));
            return TAV_InvalidParameters;
        }
    }
    TSharedPointer<FIntegratedPlatformOptionsRecord> Copy = Support->Copy(*Record);
    if (!Copy)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Failed to copy options: %s", *FInternedName::ToWideString(Type));
        return TAV_UnexpectedError;
    }
    Entries.Add(TSharedPointer<const FIntegratedPlatformOptionsRecord>(std::move(Copy)));
    return TAV_Success;
}

TSharedPointer<const FIntegratedPlatformOptionsRecord>
MakeIntegratedPlatformRecord(FInternedName Type, int32 OnlinePlatformType, uint32 Flags)
{
    TSharedPointer<FIntegratedPlatformOptionsRecord> Record = MakeShared<FIntegratedPlatformOptionsRecord>();
    Record->Type = Type;
    Record->OnlinePlatformType = OnlinePlatformType;
    Record->Flags = Flags;
    return TSharedPointer<const FIntegratedPlatformOptionsRecord>(std::move(Record));
}
} // namespace Vell::Tarnwick
