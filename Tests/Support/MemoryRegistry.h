/// \file A registry backend in memory for tests of registry readers: values set by the test, writes recorded.
#pragma once

#include "Core/Platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace TavTest
{
// Values set by the test; writes are recorded, or fail with a chosen error.
class FMemoryBackend final : public IRegistryBackend
{
public:
    using FKey = std::tuple<ERegistryRoot, std::u16string, std::u16string>;
    std::map<FKey, std::pair<uint32, std::vector<uint8>>> Values;
    int32 WriteError = 0;

    static std::u16string Lower(const FWideString& Text)
    {
        std::u16string Out;
        for (int32 Index = 0; Index < Text.Len(); ++Index)
            Out += ToLowerAscii(Text[Index]);
        return Out;
    }
    void Put(ERegistryRoot Root, const char16_t* SubKey, const char16_t* Name, uint32 Type, std::vector<uint8> Bytes)
    {
        Values[{Root, Lower(SubKey), Lower(Name)}] = {Type, std::move(Bytes)};
    }
    bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                   TArray<uint8>& OutBytes) override
    {
        const auto Found = Values.find({Root, Lower(SubKey), Lower(Name)});
        if (Found == Values.end())
            return false;
        OutType = Found->second.first;
        OutBytes.Reset();
        OutBytes.Append(Found->second.second.data(), static_cast<int32>(Found->second.second.size()));
        return true;
    }
    int32 WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32 Type,
                     const uint8* Data, int32 Size) override
    {
        if (WriteError != 0)
            return WriteError;
        Put(Root, *SubKey, *Name, Type, std::vector<uint8>(Data, Data + Size));
        return 0;
    }
};

inline std::vector<uint8> Utf16Bytes(const std::u16string& Text, bool bTerminate = true)
{
    std::vector<uint8> Bytes((Text.size() + (bTerminate ? 1 : 0)) * 2, 0);
    std::memcpy(Bytes.data(), Text.data(), Text.size() * 2);
    return Bytes;
}

// Installs a memory backend for each test and restores the default one afterwards.
class FMemoryRegistryTest : public testing::Test
{
protected:
    FMemoryBackend Backend;
    void SetUp() override { FRegistryStore::SetBackendForTesting(&Backend); }
    void TearDown() override { FRegistryStore::SetBackendForTesting(nullptr); }
};
} // namespace TavTest
