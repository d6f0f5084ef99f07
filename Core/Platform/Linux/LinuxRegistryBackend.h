/// \file The registry emulated in files: a persistent user layer and a read-only machine layer.
#pragma once

#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/RegistryStore.h"

#include <mutex>
#include <string>

// Narrow text on the library allocator.
using FNativeString = std::basic_string<char, std::char_traits<char>, TSdkStlAllocator<char>>;

// The user layer (CurrentUser) keeps one file per key below UserRoot: each key component becomes a directory
// (ASCII lower-cased; units outside [a-z0-9_-] written as %XXXX, so no component can climb or hide), holding a file
// "values" of lines "<name>\t<type>\t<hex bytes>". Directories are made 0700, files 0600, and a file is replaced
// whole through a temporary file and a rename, so a reader never sees half a write. The machine layer
// (LocalMachine) is read-only: it holds only MachineGuid under SOFTWARE\Microsoft\Cryptography, derived from the
// machine id file with an application-keyed hash (the raw machine id is never handed out). ClassesRoot is empty.
// Thread-safe: writes of one backend are serialised.
class FFileRegistryBackend final : public IRegistryBackend
{
public:
    FFileRegistryBackend(FNativeString InUserRoot, FNativeString InMachineIdPath);

    bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                   TArray<uint8>& OutBytes) override;
    int32 WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32 Type,
                     const uint8* Data, int32 Size) override;

    // $XDG_CONFIG_HOME (absolute only), else $HOME/.config, followed by "/tavsdk/registry"; empty without either.
    static FNativeString DefaultUserRoot();
    static FNativeString DefaultMachineIdPath() { return "/etc/machine-id"; }
    // The MachineGuid text for the bytes of a machine id file; empty when they hold no 32-digit id.
    static FWideString MachineGuidFromMachineId(const FNativeString& Contents);
    // The directory of a key below the root, or false when the key has an empty or oversized component.
    static bool KeyDirectory(const FNativeString& Root, const FWideString& SubKey, FNativeString& OutDirectory);

private:
    FNativeString UserRoot;
    FNativeString MachineIdPath;
    std::mutex WriteLock;
};
