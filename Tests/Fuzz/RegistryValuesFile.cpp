/// \file Fuzzes the registry emulation's values-file text: looking values up in any text, then setting one. The value
/// set reads back exactly, the others read as before, and no text over the size limit is ever made.
#include "Core/Platform/Linux/LinuxRegistryBackend.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cerrno>
#include <vector>

using TavFuzz::Check;

namespace
{
bool SameBytes(const TArray<uint8>& A, const TArray<uint8>& B)
{
    if (A.Num() != B.Num())
        return false;
    for (int32 Index = 0; Index < A.Num(); ++Index)
    {
        if (A[Index] != B[Index])
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TavFuzz::FInput Input{Data, Size};
    // A name to set, a name to probe (each up to 8 units from the input), a type; the rest is the file's text.
    FWideString Names[2];
    for (FWideString& Name : Names)
    {
        const int Count = Input.Byte() % 9;
        for (int Index = 0; Index < Count; ++Index)
            Name.AppendChar(char16_t(Input.Byte()));
    }
    const uint32 Type = Input.Byte();
    const size_t ValueSize = Input.Byte();
    std::vector<uint8_t> Value;
    for (size_t Index = 0; Index < ValueSize && Input.Size > 0; ++Index)
        Value.push_back(Input.Byte());
    const FNativeString Contents(reinterpret_cast<const char*>(Input.Data), Input.Size);

    uint32 ProbeType = 0;
    TArray<uint8> ProbeBytes;
    const bool bProbed = FFileRegistryBackend::FindValueInText(Contents, Names[1], ProbeType, ProbeBytes);

    FNativeString Text;
    const int32 Error =
        FFileRegistryBackend::ReplaceValueInText(Contents, Names[0], Type, Value.data(), int32(Value.size()), Text);
    if (Error != 0)
    {
        Check(Error == EFBIG);
        return 0;
    }
    Check(int64(Text.size()) <= FFileRegistryBackend::MaxValuesFileBytes);
    uint32 ReadType = 0;
    TArray<uint8> ReadBytes;
    Check(FFileRegistryBackend::FindValueInText(Text, Names[0], ReadType, ReadBytes));
    Check(ReadType == Type);
    Check(SameBytes(ReadBytes, TArray<uint8>(Value.data(), int32(Value.size()))));
    if (!Names[0].EqualsIgnoreCase(Names[1]))
    {
        uint32 AfterType = 0;
        TArray<uint8> AfterBytes;
        Check(FFileRegistryBackend::FindValueInText(Text, Names[1], AfterType, AfterBytes) == bProbed);
        if (bProbed)
            Check(AfterType == ProbeType && SameBytes(AfterBytes, ProbeBytes));
    }
    return 0;
}
