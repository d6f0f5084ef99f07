/// \file FPersistentCredentialStore: small secrets kept across runs (the persistent login's refresh token, the
/// device-id credentials), a JSON document per entry over an operating-system back end.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

#include "tav_result.h"

namespace Vell::Tarnwick
{
// Slots in use: the persistent login (Auth) and the device-id access credentials (Connect).
inline constexpr int32 PersistentAuthSlot = 0;
inline constexpr int32 DeviceIdCredentialSlot = 1;

// The largest stored document, in UTF-8 bytes.
inline constexpr int32 MaxCredentialDocumentBytes = 2560;

struct FCredentialKey
{
    int32 Slot = 0;
    // Used by writes only.
    FWideString Value;
    FWideString Name;
};

// "tav-sdk:" + name + ":" + the slot in decimal.
FWideString MakeCredentialTargetName(const FWideString& Name, int32 Slot);

// The operating system's side. On Linux one file per entry under $XDG_DATA_HOME/tavsdk/credentials/ (0700, files
// 0600, replaced atomically); see Linux/LinuxCredentialBackend.cpp. Game thread only; every call is synchronous.
class FCredentialManagerBackend
{
public:
    virtual ~FCredentialManagerBackend() = default;
    // TAV_NotConfigured when no safe writable location exists.
    virtual TAV_EResult CheckAvailable();
    // TAV_Success with the stored text, TAV_NotFound without an entry, TAV_UnexpectedError otherwise (an empty
    // entry, one refused for its kind, owner or size, or an operating-system failure).
    virtual TAV_EResult Read(const FCredentialKey& Key, FWideString& OutText);
    // Replaces any existing entry. TAV_InvalidParameters above MaxCredentialDocumentBytes, before anything is
    // touched; TAV_UnexpectedError when the operating system fails (the old entry then stays).
    virtual TAV_EResult Write(const FCredentialKey& Key, const FWideString& Text);
    // TAV_NotFound when there was no entry.
    virtual TAV_EResult Delete(const FCredentialKey& Key);
};

// One per owning component (Auth, Connect). The front never logs; it holds no open handle, so entries are shared
// by every store of one product id for the same user.
class FPersistentCredentialStore
{
public:
    virtual ~FPersistentCredentialStore() = default;

    virtual TAV_EResult CheckAvailable();
    // TAV_Success with the value; TAV_NotFound without an entry; TAV_InvalidState for an empty value;
    // TAV_UnexpectedError when the document is not an object with a string "accessToken".
    virtual TAV_EResult Read(int32 Slot, FWideString& OutValue);
    virtual TAV_EResult Write(int32 Slot, const FWideString& Value);
    virtual TAV_EResult Delete(int32 Slot);
    virtual FCredentialManagerBackend& GetBackend() { return *ActiveBackend; }

    // The owner's Init sets the platform's product id.
    void SetName(const FWideString& InName) { Name = InName; }
    const FWideString& GetName() const { return Name; }

#if TAV_TEST_SEAMS
    // A replacement back end that outlives the store (null restores the embedded one).
    void SetBackendForTesting(FCredentialManagerBackend* Replacement)
    {
        ActiveBackend = Replacement ? Replacement : &Backend;
    }
#endif

    // {"accessToken":"<value>"} as compact JSON.
    static FWideString MakeDocument(const FWideString& Value);

private:
    FWideString Name;
    FCredentialManagerBackend Backend;
    FCredentialManagerBackend* ActiveBackend = &Backend;
};

// The Auth component's persistent login on slot 0, with its log lines. Load answers TAV_InvalidAuth when there
// is no entry.
TAV_EResult LoadPersistentAuth(FPersistentCredentialStore& Store, FWideString& OutRefreshToken);
TAV_EResult DeletePersistentAuth(FPersistentCredentialStore& Store);
} // namespace Vell::Tarnwick
