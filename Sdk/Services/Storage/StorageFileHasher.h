/// \file The MD5 of a whole local storage file, read a slice per tick.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Hash/Md5.h"

#include <memory>

class FArchive;

namespace Vell::Tarnwick
{
// Hashes Reader from its position to its end, at most 64 KiB per Step. An empty file hashes as the empty input when
// bEmptyIsValid, else fails (an encrypted cache file is never empty).
class FStorageFileHasher
{
public:
    enum class EStep
    {
        More,
        Done,
        Failed
    };

    void Start(std::unique_ptr<FArchive> InReader, bool bInEmptyIsValid);
    // Failed when there is no reader or it refused a read; Done once the digest is in GetHash.
    EStep Step();
    // 32 upper-case hexadecimal digits.
    const FWideString& GetHash() const { return Hash; }
    FArchive* GetReader() const { return Reader.get(); }
    void Release() { Reader.reset(); }

private:
    std::unique_ptr<FArchive> Reader;
    TArray<uint8> Buffer;
    int64 BytesHashed = 0;
    bool bEmptyIsValid = false;
    FMd5Digest Digest;
    FWideString Hash;
};
} // namespace Vell::Tarnwick
