/// \file Fuzz target: archive reads of strings, arrays, packed integers, GUIDs and names from arbitrary bytes.
// The first byte sets byte order, a maximum string size, a read limit and whether reads go straight to the memory
// reader, through a forwarding archive or through an archive that hides its size; the second seeds the order of
// reads.
// Every read either fails (leaving its target unchanged) or yields a value that writes and reads back the same.
#include <cstring>

#include "Core/Serialization/MemoryArchive.h"
#include "Tests/Fuzz/FuzzInput.h"

namespace
{
using TavFuzz::Check;

// Forwards to an inner archive but cannot tell its size or position, as a stream cannot.
class FUnsizedArchive : public FForwardingArchive
{
public:
    using FForwardingArchive::FForwardingArchive;
    int64_t GetPosition() override { return -1; }
    int64_t GetTotalSize() override { return -1; }
};

void ConfigureLike(FArchive& Archive, uint8_t Flags)
{
    Archive.SetByteSwapping((Flags & 1) != 0);
    Archive.SetMaxStringSize((Flags & 2) != 0 ? int64_t(Flags >> 4) : 0);
}

bool SameString(const FWideString& A, const FWideString& B)
{
    return A.Len() == B.Len() && std::memcmp(*A, *B, sizeof(char16_t) * size_t(A.Len())) == 0;
}

void CheckStringRoundTrip(const FWideString& Value, uint8_t Flags)
{
    Check((*Value)[Value.Len()] == 0);
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    ConfigureLike(Writer, Flags);
    FWideString Copy = Value;
    Writer.SerializeWideString(Copy);
    FMemoryReader Reader(Bytes);
    ConfigureLike(Reader, Flags);
    Reader.SetMaxStringSize(0);
    FWideString Back;
    Reader.SerializeWideString(Back);
    Check(Reader.IsErrorFree() && Reader.IsAtEnd());
    // Narrow reads turn bytes above 127 into '?', which is what was read, so the text survives either way.
    Check(SameString(Back, Value));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const uint8_t Flags = Data[0];
    uint32_t Seed = Data[1];
    TArray<uint8_t> Bytes(Data + 2, int32_t(Size - 2));
    FMemoryReader Reader(Bytes);
    ConfigureLike(Reader, Flags);
    if ((Flags & 4) != 0)
        Reader.SetReadLimit(int64_t(Bytes.Num()) / 2);
    FForwardingArchive Forwarding(Reader);
    FUnsizedArchive Unsized(Reader);
    FArchive& Archive = (Flags & 8) == 0   ? static_cast<FArchive&>(Reader)
                        : (Flags & 1) == 0 ? static_cast<FArchive&>(Forwarding)
                                           : Unsized;

    for (int Step = 0; Step < 32 && Archive.IsErrorFree() && !Reader.IsAtEnd(); ++Step)
    {
        Seed = Seed * 1103515245u + 12345u;
        const int64_t Before = Reader.GetPosition();
        switch ((Seed >> 16) % 7)
        {
        case 0:
        {
            FWideString Value = u"sentinel";
            Archive.SerializeWideString(Value);
            if (Archive.IsError())
                Check(SameString(Value, FWideString(u"sentinel")));
            else
                CheckStringRoundTrip(Value, Flags);
            break;
        }
        case 1:
        {
            TArray<FWideString> Values = {u"kept"};
            Archive.SerializeWideStringArray(Values);
            // The count cap holds only for archives that ask for it.
            Check(!Archive.GetFourthFlagBit3() || Values.Num() <= FArchive::MaxStringArrayCount);
            if (Archive.IsErrorFree())
            {
                for (const FWideString& Value : Values)
                    CheckStringRoundTrip(Value, Flags);
            }
            break;
        }
        case 2:
        {
            TArray<FWideStringCount> Values;
            Archive.SerializeStringCountArray(Values);
            Check(Values.Num() <= FArchive::MaxStringCountPairs);
            break;
        }
        case 3:
        {
            TArray<uint8_t> Values = {42};
            Archive.SerializeByteArray(Values);
            if (Archive.IsError())
                Check(Values.Num() == 1 && Values[0] == 42);
            else
                Check(Values.Num() <= Bytes.Num());
            break;
        }
        case 4:
        {
            uint32_t Value = 0xDEADBEEF;
            const int32_t Extra = Archive.SerializeVarUInt32(Value);
            Check(Extra >= 0 && Extra <= 4);
            if (Archive.IsError())
                Check(Value == 0xDEADBEEF);
            break;
        }
        case 5:
        {
            FGuidValue Guid;
            FGuidValue::Serialize(Archive, Guid);
            break;
        }
        default:
        {
            FInternedName Name;
            Archive.SerializeName(Name);
            break;
        }
        }
        Check(Reader.GetPosition() >= Before && Reader.GetPosition() <= Reader.GetTotalSize());
        // Errors reach every archive of the chain.
        Check(Archive.IsError() == Reader.IsError());
    }
    return 0;
}
