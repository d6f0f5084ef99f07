/// \file Account ids: the process-wide registry that interns platform-account and product-user id texts into
/// handles, the two handle types, the integrated-platform (Steam) account id and the variant holding any of them.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"

#include "tav_account_ids.h"

#include <atomic>
#include <mutex>

// The interned record behind a handle: the id text as it was first seen. Never changes while the registry lives.
struct TAV_VellAccountIdDetails
{
    FWideString Id;
};
struct TAV_ProductUserIdDetails
{
    FWideString Id;
};

// One per process, created by TAV_Initialize and destroyed by the library shutdown (states 0 none, 1 ready,
// 2 destroyed; never back to 0). Id texts that differ only in ASCII case give one handle, which keeps the spelling
// seen first; the two kinds have separate maps and sets. Every operation is safe on any thread: lookups and
// insertions run under the registry's lock, and the state word is read without it (and checked again under it).
// Handles from before the destruction dangle; nothing here dereferences a handle without finding it in its set.
class FAccountIdRegistry
{
public:
    static int32 GetState();
    static bool IsReady() { return GetState() == 1; }
    // Library start and shutdown (game thread). Create fails when a registry was ever made in this process.
    static bool Create();
    static void Destroy();

    // The handle of the text (added when new), or null when the registry is not ready.
    static TAV_VellAccountId FindOrInsertVellAccountId(const FWideString& Id);
    static TAV_ProductUserId FindOrInsertProductUserId(const FWideString& Id);
    static bool ContainsVellAccountId(TAV_VellAccountId Handle);
    static bool ContainsProductUserId(TAV_ProductUserId Handle);
    // The handle's text, or false (Out untouched) when the handle is not in its kind's set.
    static bool GetVellAccountIdText(TAV_VellAccountId Handle, FWideString& Out);
    static bool GetProductUserIdText(TAV_ProductUserId Handle, FWideString& Out);
};

// The "%s...%s" log form of an id text: 9 or more units keep 3 at each end, 1 to 8 keep one (a single unit shows on
// both sides), the empty text is "...".
FWideString MakeRedactedIdText(const FWideString& Text);

// A platform account: an interned handle (null is invalid). Copying and comparing are pointer operations.
struct FVellAccountId
{
    TAV_VellAccountId Handle = nullptr;

    // Empty text logs a warning in LogTAV; empty text or a registry that is not ready give the invalid handle.
    // Any other text is interned as it is.
    static FVellAccountId FromString(const FWideString& Id);
    static const FVellAccountId& GetInvalid();
    bool IsValid() const;
    FWideString ToRedactedString() const;

    friend bool operator==(FVellAccountId A, FVellAccountId B) { return A.Handle == B.Handle; }
};

// A product user: the same rules with the registry's second map and set.
struct FProductUserId
{
    TAV_ProductUserId Handle = nullptr;

    static FProductUserId FromString(const FWideString& Id);
    static const FProductUserId& GetInvalid();
    bool IsValid() const;
    FWideString ToRedactedString() const;

    friend bool operator==(FProductUserId A, FProductUserId B) { return A.Handle == B.Handle; }
};

// An account on an integrated platform; "STEAM" is the only type this system accepts. The value is empty
// (alternative 0) or the unsigned 64-bit account number (alternative 1).
struct FIntegratedPlatformAccountId
{
    TAV_BITWISE_RELOCATABLE;
    struct FEmpty
    {
    };
    using FValue = TVariantValue<FEmpty, uint64>;

    FInternedName PlatformType;
    FValue Value;

    // Type and number, valid only when the number passes the Steam account-id test; otherwise the invalid id.
    static FIntegratedPlatformAccountId FromString(FInternedName Type, const FWideString& Text);
    // The number read leniently (automatic base, as the C runtime reads it) into Value; false, Value untouched, for
    // a type other than "STEAM" or text that is not a number. The number itself is not checked here.
    static bool TryParse(FValue& Value, const FInternedName& Type, const FWideString& Text);
    static const FIntegratedPlatformAccountId& GetInvalid();
    bool IsValid() const;
    // The number as "%llu" (empty for the empty value) in its redacted form.
    FWideString ToRedactedString() const;
    // "[%s]%s": the type name and the redacted value.
    FWideString ToLogString() const;
};

// No id (alternative 0), or one id of the three kinds. The texts name the kind ("UNKNOWN", "VELL", "PUID" or the
// platform type name) and the id (the registry's text while it holds the handle, the platform number as "%llu";
// else empty). Reading them takes the registry's lock; nothing else does.
struct FAccountIdVariant
{
    TAV_BITWISE_RELOCATABLE;
    struct FNone
    {
    };
    TVariantValue<FNone, FVellAccountId, FProductUserId, FIntegratedPlatformAccountId> Value;

    bool IsValid() const;
    static bool IsValidVellCase(const FVellAccountId& Id) { return Id.IsValid(); }
    static bool IsValidProductUserCase(const FProductUserId& Id) { return Id.IsValid(); }
    static bool IsValidPlatformCase(const FIntegratedPlatformAccountId& Id) { return Id.IsValid(); }

    // The page's pair: "VELL" and "PUID" (ASCII case ignored) intern the id text, any other source is a platform
    // type whose number is read from it. A result that is not valid is the empty variant.
    static FAccountIdVariant FromSourceAndId(const FWideString& Source, const FWideString& Id);
    // Kind 3 holding a copy of a valid id; the empty variant otherwise.
    static FAccountIdVariant FromIntegratedPlatformAccountId(const FIntegratedPlatformAccountId& Id);

    FWideString GetKindText() const;
    FWideString GetIdText() const;
    // "[%s]%s" of the kind and id texts: the collections' key text.
    FWideString ToKeyString() const;
    // "[%s]%s" of the kind text and the redacted id: the only form of a variant a log line may show.
    FWideString ToLogString() const;
    // Equal variants hash equally (an invalid platform id hashes as every other invalid one).
    uint32 Hash() const;

    // Same kind, and: always for kind 0, the same handle for kinds 1 and 2, for kind 3 both ids invalid or the
    // same type with values of the same kind and equal.
    friend bool operator==(const FAccountIdVariant& A, const FAccountIdVariant& B);
};

template <> struct THashKeyTraits<FAccountIdVariant>
{
    static uint32 Hash(const FAccountIdVariant& Key) { return Key.Hash(); }
    static bool Equals(const FAccountIdVariant& A, const FAccountIdVariant& B) { return A == B; }
};
