/// \file The account-id registry, the id types' operations and the six account-id exports.
#include "Sdk/Platform/AccountIds.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Text/ValueText.h"
#include "Sdk/Platform/SdkStringUtilities.h"

#include <new>

namespace
{
template <typename RecordType> struct TIdKind
{
    THashMap<FWideString, RecordType*> ByText;
    THashSet<RecordType*> Handles;

    RecordType* FindOrInsert(const FWideString& Id)
    {
        if (RecordType* const* Found = ByText.Find(Id))
            return *Found;
        void* Block = GetSdkAllocator().Allocate(sizeof(RecordType), 0);
        if (Block == nullptr)
            SdkOutOfMemory(sizeof(RecordType));
        RecordType* Record = ::new (Block) RecordType{Id};
        ByText.Add(Id, Record);
        Handles.Add(Record);
        return Record;
    }

    void FreeAll()
    {
        for (RecordType* Record : Handles)
        {
            Record->~RecordType();
            GetSdkAllocator().Free(Record);
        }
        Handles.Empty();
        ByText.Empty();
    }
};

struct FRegistryStorage
{
    std::atomic<int32> State{0};
    std::recursive_mutex Lock;
    TIdKind<TAV_VellAccountIdDetails> Accounts;
    TIdKind<TAV_ProductUserIdDetails> ProductUsers;
};

// Never destroyed: the library's unload handler may destroy the registry after static destructors have run.
// Destroy empties it, so nothing is left behind.
FRegistryStorage& Registry()
{
    alignas(FRegistryStorage) static unsigned char Storage[sizeof(FRegistryStorage)];
    static FRegistryStorage* const Instance = ::new (Storage) FRegistryStorage();
    return *Instance;
}

// Created and not destroyed, in the process it was made in: a forked child may find its lock held for good.
bool IsUsable(const FRegistryStorage& R)
{
    return R.State.load(std::memory_order_acquire) == 1 && !FForkedChild::IsForkedChild();
}

template <typename RecordType>
RecordType* FindOrInsert(TIdKind<RecordType> FRegistryStorage::*Kind, const FWideString& Id)
{
    FRegistryStorage& R = Registry();
    if (!IsUsable(R))
        return nullptr;
    std::lock_guard<std::recursive_mutex> Guard(R.Lock);
    // A shutdown may have emptied the maps while this thread waited for the lock.
    if (R.State.load(std::memory_order_acquire) != 1)
        return nullptr;
    return (R.*Kind).FindOrInsert(Id);
}

template <typename RecordType> bool Contains(TIdKind<RecordType> FRegistryStorage::*Kind, RecordType* Handle)
{
    FRegistryStorage& R = Registry();
    if (Handle == nullptr || !IsUsable(R))
        return false;
    std::lock_guard<std::recursive_mutex> Guard(R.Lock);
    return R.State.load(std::memory_order_acquire) == 1 && (R.*Kind).Handles.Contains(Handle);
}

template <typename RecordType>
bool GetText(TIdKind<RecordType> FRegistryStorage::*Kind, RecordType* Handle, FWideString& Out)
{
    FRegistryStorage& R = Registry();
    if (Handle == nullptr || !IsUsable(R))
        return false;
    std::lock_guard<std::recursive_mutex> Guard(R.Lock);
    if (R.State.load(std::memory_order_acquire) != 1 || !(R.*Kind).Handles.Contains(Handle))
        return false;
    Out = Handle->Id;
    return true;
}

FWideString TextOrEmpty(bool bFound, FWideString&& Text)
{
    return bFound ? std::move(Text) : FWideString();
}

template <typename RecordType>
TAV_EResult CopyIdToOutBuffer(TIdKind<RecordType> FRegistryStorage::*Kind, RecordType* Handle, char* OutBuffer,
                              int32_t* InOutBufferLength)
{
    if (!Contains(Kind, Handle))
        return TAV_InvalidUser;
    // Tested again: a handle that vanished in between copies as the empty text.
    FWideString Text;
    GetText(Kind, Handle, Text);
    return CopyUtf8ToOutBuffer(Text, OutBuffer, InOutBufferLength, 32);
}

template <typename RecordType> RecordType* FromUtf8(TIdKind<RecordType> FRegistryStorage::*Kind, const char* Text)
{
    if (Text == nullptr || Registry().State.load(std::memory_order_acquire) != 1)
        return nullptr;
    const TUtf8ToWideBuffer Wide(Text);
    if (Wide.GetData() == nullptr)
        return nullptr;
    return FindOrInsert(Kind, FWideString(Wide.GetLength(), Wide.GetData()));
}
} // namespace

// ---- Registry -----------------------------------------------------------------------------------------------

int32 FAccountIdRegistry::GetState()
{
    return Registry().State.load(std::memory_order_acquire);
}

bool FAccountIdRegistry::Create()
{
    FRegistryStorage& R = Registry();
    std::lock_guard<std::recursive_mutex> Guard(R.Lock);
    int32 Expected = 0;
    return R.State.compare_exchange_strong(Expected, 1, std::memory_order_acq_rel);
}

void FAccountIdRegistry::Destroy()
{
    FRegistryStorage& R = Registry();
    std::lock_guard<std::recursive_mutex> Guard(R.Lock);
    if (R.State.load(std::memory_order_acquire) != 1)
        return;
    R.State.store(2, std::memory_order_release);
    R.Accounts.FreeAll();
    R.ProductUsers.FreeAll();
}

TAV_VellAccountId FAccountIdRegistry::FindOrInsertVellAccountId(const FWideString& Id)
{
    return FindOrInsert(&FRegistryStorage::Accounts, Id);
}

TAV_ProductUserId FAccountIdRegistry::FindOrInsertProductUserId(const FWideString& Id)
{
    return FindOrInsert(&FRegistryStorage::ProductUsers, Id);
}

bool FAccountIdRegistry::ContainsVellAccountId(TAV_VellAccountId Handle)
{
    return Contains(&FRegistryStorage::Accounts, Handle);
}

bool FAccountIdRegistry::ContainsProductUserId(TAV_ProductUserId Handle)
{
    return Contains(&FRegistryStorage::ProductUsers, Handle);
}

bool FAccountIdRegistry::GetVellAccountIdText(TAV_VellAccountId Handle, FWideString& Out)
{
    return GetText(&FRegistryStorage::Accounts, Handle, Out);
}

bool FAccountIdRegistry::GetProductUserIdText(TAV_ProductUserId Handle, FWideString& Out)
{
    return GetText(&FRegistryStorage::ProductUsers, Handle, Out);
}

FWideString MakeRedactedIdText(const FWideString& Text)
{
    const int32 Length = Text.Len();
    const int32 Kept = Length >= 9 ? 3 : (Length >= 1 ? 1 : 0);
    const FWideString Head(Kept, *Text);
    const FWideString Tail(Kept, *Text + (Length - Kept));
    return FWideString::Sprintf(u"%s...%s", *Head, *Tail);
}

// ---- Handle types ---------------------------------------------------------------------------------------------

FVellAccountId FVellAccountId::FromString(const FWideString& Id)
{
    if (Id.IsEmpty())
    {
        TAV_LOG(LogTAV, Warning, u"Attempted to get TAV_VellAccountId from an empty string.");
        return GetInvalid();
    }
    return FVellAccountId{FAccountIdRegistry::FindOrInsertVellAccountId(Id)};
}

const FVellAccountId& FVellAccountId::GetInvalid()
{
    static constinit const FVellAccountId Invalid;
    return Invalid;
}

bool FVellAccountId::IsValid() const
{
    return FAccountIdRegistry::ContainsVellAccountId(Handle);
}

FWideString FVellAccountId::ToRedactedString() const
{
    FWideString Text;
    return MakeRedactedIdText(TextOrEmpty(FAccountIdRegistry::GetVellAccountIdText(Handle, Text), std::move(Text)));
}

FProductUserId FProductUserId::FromString(const FWideString& Id)
{
    if (Id.IsEmpty())
    {
        TAV_LOG(LogTAV, Warning, u"Attempted to get TAV_ProductUserId from an empty string.");
        return GetInvalid();
    }
    return FProductUserId{FAccountIdRegistry::FindOrInsertProductUserId(Id)};
}

const FProductUserId& FProductUserId::GetInvalid()
{
    static constinit const FProductUserId Invalid;
    return Invalid;
}

bool FProductUserId::IsValid() const
{
    return FAccountIdRegistry::ContainsProductUserId(Handle);
}

FWideString FProductUserId::ToRedactedString() const
{
    FWideString Text;
    return MakeRedactedIdText(TextOrEmpty(FAccountIdRegistry::GetProductUserIdText(Handle, Text), std::move(Text)));
}

// ---- Integrated-platform ids ----------------------------------------------------------------------------------

namespace
{
FInternedName SteamTypeName()
{
    static const FLazyName Steam(u"STEAM");
    return Steam.Resolve();
}
} // namespace

bool FIntegratedPlatformAccountId::TryParse(FValue& Value, const FInternedName& Type, const FWideString& Text)
{
    if (Type != SteamTypeName())
        return false;
    uint64 Number = 0;
    if (!FNumberParse::TryParseUInt64(&Number, *Text))
        return false;
    Value = FValue(TVariantIndex<1>(), Number);
    return true;
}

FIntegratedPlatformAccountId FIntegratedPlatformAccountId::FromString(FInternedName Type, const FWideString& Text)
{
    FIntegratedPlatformAccountId Id;
    Id.PlatformType = Type;
    if (!TryParse(Id.Value, Type, Text) || !Id.IsValid())
        return GetInvalid();
    return Id;
}

const FIntegratedPlatformAccountId& FIntegratedPlatformAccountId::GetInvalid()
{
    static const TNeverDestroyed<FIntegratedPlatformAccountId> Invalid;
    return Invalid.Get();
}

bool FIntegratedPlatformAccountId::IsValid() const
{
    const uint64* Number = Value.GetIf<1>();
    return PlatformType == SteamTypeName() && Number != nullptr && FSteamAccountId::IsValid(Number);
}

FWideString FIntegratedPlatformAccountId::ToRedactedString() const
{
    const uint64* Number = Value.GetIf<1>();
    return MakeRedactedIdText(Number != nullptr ? FWideString::Sprintf(u"%llu", (unsigned long long)*Number)
                                                : FWideString());
}

FWideString FIntegratedPlatformAccountId::ToLogString() const
{
    return FWideString::Sprintf(u"[%s]%s", *PlatformType.ToWideString(), *ToRedactedString());
}

bool FAccountIdVariant::IsValid() const
{
    switch (Value.GetIndex())
    {
    case 1:
        return IsValidVellCase(Value.Get<1>());
    case 2:
        return IsValidProductUserCase(Value.Get<2>());
    case 3:
        return IsValidPlatformCase(Value.Get<3>());
    default:
        return false;
    }
}

FAccountIdVariant FAccountIdVariant::FromSourceAndId(const FWideString& Source, const FWideString& Id)
{
    FAccountIdVariant Out;
    if (Source.EqualsIgnoreCase(u"VELL"))
    {
        const FVellAccountId Account = FVellAccountId::FromString(Id);
        if (Account.IsValid())
            Out.Value = Account;
        return Out;
    }
    if (Source.EqualsIgnoreCase(u"PUID"))
    {
        const FProductUserId User = FProductUserId::FromString(Id);
        if (User.IsValid())
            Out.Value = User;
        return Out;
    }
    // FromString keeps only a number that is a valid account of the type; other types never parse.
    return FromIntegratedPlatformAccountId(
        FIntegratedPlatformAccountId::FromString(FInternedName::FromWideCString(*Source), Id));
}

FAccountIdVariant FAccountIdVariant::FromIntegratedPlatformAccountId(const FIntegratedPlatformAccountId& Id)
{
    FAccountIdVariant Out;
    if (Id.IsValid())
        Out.Value = Id;
    return Out;
}

FWideString FAccountIdVariant::GetKindText() const
{
    switch (Value.GetIndex())
    {
    case 1:
        return FWideString(u"VELL");
    case 2:
        return FWideString(u"PUID");
    case 3:
        return Value.Get<3>().PlatformType.ToWideString();
    default:
        return FWideString(u"UNKNOWN");
    }
}

FWideString FAccountIdVariant::GetIdText() const
{
    FWideString Text;
    switch (Value.GetIndex())
    {
    case 1:
        FAccountIdRegistry::GetVellAccountIdText(Value.Get<1>().Handle, Text);
        break;
    case 2:
        FAccountIdRegistry::GetProductUserIdText(Value.Get<2>().Handle, Text);
        break;
    case 3:
        if (const uint64* Number = Value.Get<3>().Value.GetIf<1>())
            Text = FWideString::Sprintf(u"%llu", (unsigned long long)*Number);
        break;
    default:
        break;
    }
    return Text;
}

FWideString FAccountIdVariant::ToKeyString() const
{
    return FWideString::Sprintf(u"[%s]%s", *GetKindText(), *GetIdText());
}

FWideString FAccountIdVariant::ToLogString() const
{
    FWideString Id;
    switch (Value.GetIndex())
    {
    case 1:
        Id = Value.Get<1>().ToRedactedString();
        break;
    case 2:
        Id = Value.Get<2>().ToRedactedString();
        break;
    case 3:
        Id = Value.Get<3>().ToRedactedString();
        break;
    default:
        break;
    }
    return FWideString::Sprintf(u"[%s]%s", *GetKindText(), *Id);
}

uint32 FAccountIdVariant::Hash() const
{
    uint32 Own = 0;
    switch (Value.GetIndex())
    {
    case 1:
        Own = HashPointerAddress(Value.Get<1>().Handle);
        break;
    case 2:
        Own = HashPointerAddress(Value.Get<2>().Handle);
        break;
    case 3:
    {
        // Every invalid platform id equals every other, so all of them hash alike.
        const FIntegratedPlatformAccountId& Platform = Value.Get<3>();
        const uint64* Number = Platform.Value.GetIf<1>();
        if (Platform.IsValid())
            Own = MixHash32(HashNameKey64(Platform.PlatformType.ToBits()), Number ? HashUInt64(*Number) : 0u);
        break;
    }
    default:
        break;
    }
    return MixHash32(static_cast<uint32>(Value.GetIndex()), Own);
}

bool operator==(const FAccountIdVariant& A, const FAccountIdVariant& B)
{
    if (A.Value.GetIndex() != B.Value.GetIndex())
        return false;
    switch (A.Value.GetIndex())
    {
    case 1:
        return A.Value.Get<1>() == B.Value.Get<1>();
    case 2:
        return A.Value.Get<2>() == B.Value.Get<2>();
    case 3:
    {
        const FIntegratedPlatformAccountId& First = A.Value.Get<3>();
        const FIntegratedPlatformAccountId& Second = B.Value.Get<3>();
        if (!First.IsValid() && !Second.IsValid())
            return true;
        if (First.PlatformType != Second.PlatformType || First.Value.GetIndex() != Second.Value.GetIndex())
            return false;
        const uint64* Number = First.Value.GetIf<1>();
        return Number == nullptr || *Number == *Second.Value.GetIf<1>();
    }
    default:
        return true;
    }
}

// ---- Exports ------------------------------------------------------------------------------------------------

namespace TavHandWritten
{
TAV_Bool TAV_VellAccountId_IsValid(TAV_VellAccountId AccountId)
{
    return FAccountIdRegistry::ContainsVellAccountId(AccountId) ? TAV_TRUE : TAV_FALSE;
}

TAV_EResult TAV_VellAccountId_ToString(TAV_VellAccountId AccountId, char* OutBuffer, int32_t* InOutBufferLength)
{
    return CopyIdToOutBuffer(&FRegistryStorage::Accounts, AccountId, OutBuffer, InOutBufferLength);
}

TAV_VellAccountId TAV_VellAccountId_FromString(const char* AccountIdString)
{
    return FromUtf8(&FRegistryStorage::Accounts, AccountIdString);
}

TAV_Bool TAV_ProductUserId_IsValid(TAV_ProductUserId AccountId)
{
    return FAccountIdRegistry::ContainsProductUserId(AccountId) ? TAV_TRUE : TAV_FALSE;
}

TAV_EResult TAV_ProductUserId_ToString(TAV_ProductUserId AccountId, char* OutBuffer, int32_t* InOutBufferLength)
{
    return CopyIdToOutBuffer(&FRegistryStorage::ProductUsers, AccountId, OutBuffer, InOutBufferLength);
}

TAV_ProductUserId TAV_ProductUserId_FromString(const char* ProductUserIdString)
{
    return FromUtf8(&FRegistryStorage::ProductUsers, ProductUserIdString);
}
} // namespace TavHandWritten
