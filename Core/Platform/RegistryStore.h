/// \file The emulated registry: roots, value types, the backend interface and the process-wide store.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

enum class ERegistryRoot : uint8
{
    ClassesRoot,
    CurrentUser,
    LocalMachine,
};

// Value types with the registry's numbers.
namespace ERegistryType
{
inline constexpr uint32 String = 1;       // REG_SZ
inline constexpr uint32 ExpandString = 2; // REG_EXPAND_SZ
inline constexpr uint32 Binary = 3;       // REG_BINARY
inline constexpr uint32 Dword = 4;        // REG_DWORD
} // namespace ERegistryType

// Where values live. Sub-keys use '\' between components and, like value names, match without regard to ASCII
// case. Implementations must be safe on any thread.
class IRegistryBackend
{
public:
    virtual ~IRegistryBackend() = default;
    // The type and bytes of a value; false (outputs untouched) when the key or the value is absent.
    virtual bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                           TArray<uint8>& OutBytes) = 0;
    // Creates the key as needed and stores the value. 0 on success, else an errno value (EROFS for a read-only
    // layer).
    virtual int32 WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32 Type,
                             const uint8* Data, int32 Size) = 0;
    // Whether only the current user can have written the key's values (its storage is the user's own and not
    // writable by others); values that name a program to run are trusted only then.
    virtual bool IsKeyPrivate(ERegistryRoot Root, const FWideString& SubKey)
    {
        (void)Root;
        (void)SubKey;
        return true;
    }
};

// The backend every registry reader of the library goes through. The default is the platform's own (on Linux the
// user layer persists under $XDG_CONFIG_HOME; the machine layer is read-only). Tests install their own backend
// before the code under test runs; SetBackendForTesting is not synchronised with readers.
class FRegistryStore
{
public:
    static IRegistryBackend& Get();
#if TAV_TEST_SEAMS
    // Null restores the default backend. The caller keeps ownership and keeps the backend alive while installed.
    static void SetBackendForTesting(IRegistryBackend* Backend);
#endif
    static IRegistryBackend& GetDefaultBackend();
    // Gives the default backend back at the library's shutdown; a later Get makes it again.
    static void ReleaseDefaultBackend();
};

// The platform's default backend, made anew for the store, which owns it; the platform's folder defines it.
IRegistryBackend* MakeDefaultRegistryBackend();
