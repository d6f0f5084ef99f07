/// \file Fuzz target: an encrypted storage cache file as the storage reads find it on disk: the 44-byte header read
/// and checked against the file's size the way the read tasks do, then the body decrypted with the cache key in
/// reads of the sizes the input picks, a verification pass first for a long body. Nothing unauthenticated is handed
/// out: a read either fails or its bytes come from a body whose tag held.
#include "Core/Serialization/MemoryArchive.h"
#include "Net/Crypto/PlatformCrypto.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <algorithm>
#include <cstdint>
#include <memory>

using namespace Vell::Tarnwick;

namespace
{
// The key the seed files were written with (bytes 0x00 to 0x1F).
const uint8 StorageFuzzKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TArray<uint8> Bytes;
    Bytes.Append(Data, int32(Size));
    auto FileReader = std::make_unique<FMemoryReader>(Bytes);
    FEncryptedFileHeader Header;
    FEncryptedFileHeader::Serialize(*FileReader, Header);
    if (FileReader->IsError())
        return 0;
    TavFuzz::Check(Header.Magic == FEncryptedFileHeader::FileMagic &&
                   Header.Version <= FEncryptedFileHeader::CurrentVersion);
    if (!Header.HasZeroIvPadding() || Header.Length < 0 || Header.Length > FEncryptedFileHeader::MaxFileSize ||
        int64(Size) != FEncryptedFileHeader::HeaderSize + Header.Length)
        return 0;
    const FCryptoBytesView Key(StorageFuzzKey, int32(sizeof(StorageFuzzKey)));
    const FCryptoBytesView Iv(Header.IvSlot, FEncryptedFileHeader::IvSize);
    const FCryptoBytesView Tag(Header.Tag, FEncryptedFileHeader::TagSize);
    FStorageBodyVerifierPtr Verifier;
    if (Header.Length > 1000)
        Verifier = FStorageBodyVerifier::Create(Key, Iv, Tag);
    std::unique_ptr<FDecryptingArchive> Body = CreateDecryptingArchive(
        std::move(FileReader), FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(Key, Iv, Tag), Header.Length,
        std::move(Verifier));
    TavFuzz::Check(Body != nullptr);
    // Read sizes from the tag's first byte: 1 to 256 bytes, or the whole body at once.
    const int64 Step = Header.Tag[0] == 0 ? std::max<int64>(Header.Length, 1) : Header.Tag[0];
    TArray<uint8> Plain;
    Plain.SetNumZeroed(int32(std::min<int64>(Step, Header.Length) + 1));
    int64 Read = 0;
    while (Read < Header.Length && !Body->IsError())
    {
        const int64 Take = std::min<int64>(Step, Header.Length - Read);
        Body->SerializeBytes(Plain.GetData(), Take);
        if (!Body->IsError())
            Read += Take;
    }
    const bool bClosed = Body->Close();
    // A body handed out whole and closed cleanly was authenticated.
    if (Read == Header.Length && bClosed)
        TavFuzz::Check(!Body->HasFailedAuthentication());
    if (Body->HasFailedAuthentication())
        TavFuzz::Check(!bClosed);
    return 0;
}
