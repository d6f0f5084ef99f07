/// \file The registry emulated in files: a persistent user layer and a read-only machine layer.
#pragma once

#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/RegistryStore.h"

#include <mutex>

// Narrow text on the library allocator.
using FNativeString = FSdkStdString;

// The user layer (CurrentUser) keeps one file per key below UserRoot: each key component becomes a directory
// (ASCII lower-cased; units outside [a-z0-9_-] written as %XXXX, so no component can climb or hide), holding a file
// ".values" of lines "<name>\t<type>\t<hex bytes>" (no component can be named so: '.' is always escaped). Values
// files written under the earlier name "values" are still read, and moved to the current name on the key's next
// write. Directories are made 0700, files 0600, and a file is replaced whole through a temporary file and a rename,
// so a reader never sees half a write. Writers in several processes are serialised per key by an advisory lock on
// the key's directory, so none loses another's value. A values file is at most MaxValuesFileBytes: a write that
// would make it larger fails with EFBIG and changes nothing. The machine layer (LocalMachine) is read-only: it holds
// only MachineGuid under SOFTWARE\Microsoft\Cryptography, derived from the machine id file with an application-keyed
// hash (the raw machine id is never handed out). ClassesRoot is empty. Thread-safe.
class FFileRegistryBackend final : public IRegistryBackend
{
public:
    FFileRegistryBackend(FNativeString InUserRoot, FNativeString InMachineIdPath);

    bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                   TArray<uint8>& OutBytes) override;
    int32 WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32 Type,
                     const uint8* Data, int32 Size) override;
    // The user layer's key directory and its values files (where they exist) owned by this user and writable by
    // no group or other; the machine layer is always private (it is derived, not stored).
    bool IsKeyPrivate(ERegistryRoot Root, const FWideString& SubKey) override;

    // $XDG_CONFIG_HOME (absolute only), else $HOME/.config, followed by "/tavsdk/registry"; empty without either.
    static FNativeString DefaultUserRoot();
    static FNativeString DefaultMachineIdPath() { return "/etc/machine-id"; }
    // The MachineGuid text for the bytes of a machine id file; empty when they hold no 32-digit id.
    static FWideString MachineGuidFromMachineId(const FNativeString& Contents);
    // The directory of a key below the root, or false when the key has an empty or oversized component.
    static bool KeyDirectory(const FNativeString& Root, const FWideString& SubKey, FNativeString& OutDirectory);

    // The largest values file that is read or written.
    static constexpr int64 MaxValuesFileBytes = 1 << 20;
    // The value Name in the text of a values file (the first line for it); false when none. Malformed lines are
    // skipped.
    static bool FindValueInText(const FNativeString& Contents, const FWideString& Name, uint32& OutType,
                                TArray<uint8>& OutBytes);
    // The text of a values file with Name set to the value: the other well-formed lines kept in order, the value
    // last. 0, or EFBIG (OutText untouched) when the text would exceed MaxValuesFileBytes.
    static int32 ReplaceValueInText(const FNativeString& Existing, const FWideString& Name, uint32 Type,
                                    const uint8* Data, int32 Size, FNativeString& OutText);

private:
    FNativeString UserRoot;
    FNativeString MachineIdPath;
    std::mutex WriteLock;
};
