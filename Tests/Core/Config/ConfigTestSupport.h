/// \file A store with one default file filled from text, for the configuration tests.
#pragma once

#include "Core/Config/ConfigCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavTest
{
inline std::u16string Text(const FWideString& Value)
{
    return std::u16string(*Value, size_t(Value.Len()));
}

// For failure messages: units above 127 print as '?'.
inline std::string Narrow(const char16_t* Text)
{
    std::string Out;
    for (; Text && *Text; ++Text)
        Out.push_back(*Text < 128 ? char(*Text) : '?');
    return Out;
}

inline std::vector<std::u16string> Texts(const TArray<FWideString>& Values)
{
    std::vector<std::u16string> Out;
    for (int32 Index = 0; Index < Values.Num(); ++Index)
        Out.push_back(Text(Values[Index]));
    return Out;
}

// Installs a fresh store as GConfig with the default file "TestDefault.ini"; restores both afterwards.
class FConfigStoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousStore = GConfig;
        PreviousName = GDefaultConfigFile;
        GDefaultConfigFile = u"TestDefault.ini";
        GConfig = &Store;
        Default = Store.Find(GDefaultConfigFile, true);
    }
    void TearDown() override
    {
        GConfig = PreviousStore;
        GDefaultConfigFile = PreviousName;
    }
    void Plain(const char16_t* Text) { Default->ParseTextPlain(Text); }
    void WithOperators(const char16_t* Text) { Default->ParseText(Text); }
    std::vector<std::u16string> Values(const char16_t* Section, const char16_t* Key)
    {
        TArray<FWideString> Out;
        Store.GetArray(Section, Key, Out, GDefaultConfigFile);
        return Texts(Out);
    }
    std::u16string Value(const char16_t* Section, const char16_t* Key)
    {
        FWideString Out(u"<missing>");
        Store.GetString(Section, Key, Out, GDefaultConfigFile);
        return Text(Out);
    }

    FConfigStore Store;
    FConfigFileData* Default = nullptr;

private:
    FConfigStore* PreviousStore = nullptr;
    FWideString PreviousName;
};
} // namespace TavTest
