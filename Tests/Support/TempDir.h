/// \file A fresh temporary directory per test, removed afterwards, with helpers to write and read raw files.
#pragma once

#include "Core/Containers/WideString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace TavTest
{
// Each byte as one unit: paths and texts of these tests are ASCII.
inline FWideString WidenBytes(const std::string& Text)
{
    FWideString Out;
    for (char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}

class FTempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char Template[] = "/tmp/tav_files_XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Root = Template;
    }
    void TearDown() override
    {
        std::error_code Ignored;
        // Read-only files and directories left by a test must not stop the clean-up.
        for (auto& Entry : std::filesystem::recursive_directory_iterator(Root, Ignored))
            std::filesystem::permissions(Entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, Ignored);
        std::filesystem::remove_all(Root, Ignored);
    }

    std::string Native(const std::string& Relative) const { return Root + "/" + Relative; }
    FWideString Path(const std::string& Relative) const { return WidenBytes(Native(Relative)); }
    void WriteRaw(const std::string& Relative, const std::string& Bytes) const
    {
        std::ofstream Out(Native(Relative), std::ios::binary);
        Out << Bytes;
    }
    std::string ReadRaw(const std::string& Relative) const
    {
        std::ifstream In(Native(Relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    bool Exists(const std::string& Relative) const { return std::filesystem::exists(Native(Relative)); }

    std::string Root;
};
} // namespace TavTest
