/// \file A configuration store of the test's own in place of the library's while it lives.
#pragma once

#include "Core/Config/ConfigCache.h"

namespace TavTest
{
// Installs itself as GConfig with an empty default file named FileName, and puts back the store and name it found
// when it goes. Game thread; one at a time.
class FTestConfigStore
{
public:
    explicit FTestConfigStore(const char16_t* FileName) : PreviousStore(GConfig), PreviousName(GDefaultConfigFile)
    {
        GDefaultConfigFile = FileName;
        GConfig = &Store;
        Store.Find(GDefaultConfigFile, true);
    }
    ~FTestConfigStore()
    {
        GConfig = PreviousStore;
        GDefaultConfigFile = PreviousName;
    }
    FTestConfigStore(const FTestConfigStore&) = delete;
    FTestConfigStore& operator=(const FTestConfigStore&) = delete;

    FConfigFileData& DefaultFile() { return *Store.Find(GDefaultConfigFile, true); }
    // Adds configuration text ("[Section]" and "Key=Value" lines, every value kept) to the default file.
    void Add(const char16_t* Text) { DefaultFile().ParseTextPlain(Text); }

    FConfigStore Store;

private:
    FConfigStore* PreviousStore;
    FWideString PreviousName;
};
} // namespace TavTest
