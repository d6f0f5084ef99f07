/// \file The credential store's front: entry names, the stored document and the persistent login's operations.
#include "Sdk/Services/Auth/PersistentCredentialStore.h"

#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

namespace Vell::Tarnwick
{
// Packs each secret into a JSON document with one member and passes it to the active back end
// under a key made of the slot and the store's name. A write goes from the value through
// MakeDocument to the back end; a read comes back the same way and is parsed and checked before
// the caller's text is touched. The persistent-login functions ask CheckAvailable first, then work
// on PersistentAuthSlot and log the outcome. SetName has to come before the first access, because
// the name is part of the target: "abc" with slot 1 gives "tav-sdk:abc:1".
FWideString MakeCredentialTargetName(const FWideString& Name, int32 Slot)
{
    FWideString Target(u"tav-sdk:");
    Target += Name;
    Target += u":";
    Target.AppendDecimal(Slot);
    return Target;
}

FWideString FPersistentCredentialStore::MakeDocument(const FWideString& Value)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    Writer.WriteKey(u"accessToken", 11);
    Writer.WriteString(*Value, Value.Len());
    Writer.EndObject();
    return Writer.TakeText();
}

TAV_EResult FPersistentCredentialStore::CheckAvailable()
{
    return ActiveBackend->CheckAvailable();
}

TAV_EResult FPersistentCredentialStore::Read(int32 Slot, FWideString& OutValue)
{
    FCredentialKey Key{Slot, FWideString(), Name};
    FWideString Text;
    const TAV_EResult Result = ActiveBackend->Read(Key, Text);
    if (Result != TAV_Success)
        return Result;
    FJsonVariant Root;
    // Text that does not parse, or whose top level is something else such as an array, ends here
    // with OutValue unchanged.
    if (!FJsonVariant::ParseWideText(Text, Root) || !Root.IsObject())
        return TAV_UnexpectedError;
    const FWideString* Value = Root.GetMember(u"accessToken").GetString();
    if (Value == nullptr)
        return TAV_UnexpectedError;
    // An empty token sits in a well-formed document, so it gets a code of its own, apart from the
    // malformed ones.
    if (Value->IsEmpty())
        return TAV_InvalidState;
    OutValue = *Value;
    return TAV_Success;
}

TAV_EResult FPersistentCredentialStore::Write(int32 Slot, const FWideString& Value)
{
    FCredentialKey Key{Slot, Value, Name};
    return ActiveBackend->Write(Key, MakeDocument(Value));
}

TAV_EResult FPersistentCredentialStore::Delete(int32 Slot)
{
    FCredentialKey Key{Slot, FWideString(), Name};
    return ActiveBackend->Delete(Key);
}

TAV_EResult LoadPersistentAuth(FPersistentCredentialStore& Store, FWideString& OutRefreshToken)
{
    // On Linux this check also makes the credentials folder when it is missing, so a TAV_NotFound
    // from the read below speaks of the entry, not of the folder.
    const TAV_EResult Available = Store.CheckAvailable();
    if (Available != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Persistent auth attempted to be used with a platform not supporting the local keychain.");
        return Available;
    }
    const TAV_EResult Result = Store.Read(PersistentAuthSlot, OutRefreshToken);
    if (Result == TAV_NotFound)
    {
        TAV_LOG(LogTAVAuth, Warning, u"No existing persistent auth credentials were found for automatic login.");
        return TAV_InvalidAuth;
    }
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Error, u"Failed to load persistent auth credentials from the local keychain. Result: %d.",
                Result);
    }
    // Failures other than a missing entry keep the store's own code, TAV_InvalidState for an empty
    // token among them.
    return Result;
}

TAV_EResult DeletePersistentAuth(FPersistentCredentialStore& Store)
{
    const TAV_EResult Available = Store.CheckAvailable();
    if (Available != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Persistent auth attempted to be used with a platform not supporting the local keychain.");
        return Available;
    }
    const TAV_EResult Result = Store.Delete(PersistentAuthSlot);
    if (Result == TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Verbose, u"Persistent auth credentials successfully deleted from the local keychain.");
    }
    else if (Result != TAV_NotFound)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Failed to delete existing persistent auth credentials in the local keychain. Result: %d.", Result);
    }
    // A missing entry comes back as TAV_NotFound without a log line, since there was nothing to
    // delete.
    return Result;
}
} // namespace Vell::Tarnwick
