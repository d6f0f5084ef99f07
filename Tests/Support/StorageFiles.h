/// \file Helpers of the storage file tests: raw file bytes, the independent Python reader and writer, and an
/// in-memory source archive.
#pragma once

#include "Core/Serialization/Archive.h"
#include "Support/HexText.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
using FBytes = std::vector<uint8_t>;

inline FBytes ReadBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return FBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& Path, const FBytes& Bytes)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

inline FBytes RandomBytes(size_t Count, uint32_t Seed)
{
    std::mt19937 Engine(Seed);
    FBytes Out(Count);
    for (uint8_t& Byte : Out)
        Byte = uint8_t(Engine());
    return Out;
}

// The oracle's exit code: 0 success, 2 a file it refuses.
inline int RunStorageOracle(const std::string& Arguments)
{
    const std::string Command =
        "/usr/bin/python3 " + SourceDir() + "/Tests/Scripts/storage_file_oracle.py " + Arguments + " 2>/dev/null";
    const int Status = std::system(Command.c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// A file made by the oracle from Plain: the same layout the library writes.
inline void MakeWithOracle(const std::string& KeyHex, const std::string& IvHex, const FBytes& Plain,
                           const std::string& OutPath, const std::string& Extra = "")
{
    const std::string PlainPath = OutPath + ".plain";
    WriteBytes(PlainPath, Plain);
    ASSERT_EQ(RunStorageOracle("make " + KeyHex + " " + IvHex + " " + PlainPath + " " + OutPath + " " + Extra), 0)
        << "python3 with the cryptography package (scripts/install-deps.sh)";
    std::remove(PlainPath.c_str());
}

// A source archive over bytes in memory; each read may wait first, and the source may fail at a position.
class FMemorySourceArchive : public FArchive
{
public:
    explicit FMemorySourceArchive(FBytes InBytes, std::string InName = "memory/source.bin")
        : Bytes(std::move(InBytes)), Name(std::move(InName))
    {
        SetIsLoading(true);
    }
    FWideString ArchiveDisplayName() const override
    {
        FWideString Out;
        for (char Unit : Name)
            Out.AppendChar(char16_t(Unit));
        return Out;
    }
    int64_t GetPosition() override { return Position; }
    int64_t GetTotalSize() override { return int64_t(Bytes.size()); }
    void SerializeBytes(void* Data, int64_t Length) override
    {
        if (DelayPerRead.count() > 0)
            std::this_thread::sleep_for(DelayPerRead);
        if (Position + Length > int64_t(Bytes.size()) || (FailAt >= 0 && Position + Length > FailAt))
        {
            SetError();
            return;
        }
        std::memcpy(Data, Bytes.data() + Position, size_t(Length));
        Position += Length;
        Reads.fetch_add(1);
    }

    FBytes Bytes;
    std::string Name;
    int64_t Position = 0;
    int64_t FailAt = -1;
    std::chrono::milliseconds DelayPerRead{0};
    std::atomic<int> Reads{0};
};
} // namespace TavTest
