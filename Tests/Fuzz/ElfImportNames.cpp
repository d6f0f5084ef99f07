/// Fuzzes the ELF import reader and the path collapse: any bytes read safely, names stay inside the input.
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformProcess.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Data, std::size_t Size)
{
    if (Size > (1u << 16))
        return 0;
    TArray<FWideString> Names;
    FPortableExecutable::ReadImportNamesFromBytes(Data, Size, Names);
    for (const FWideString& Name : Names)
    {
        if (Name.Len() > static_cast<int32>(Size))
            std::abort();
    }

    // The same bytes as path text: collapsing never grows a path and a full path is never empty.
    std::vector<char16_t> Units(Size / 2 + 1, 0);
    std::memcpy(Units.data(), Data, (Size / 2) * 2);
    FWideString Path(Units.data());
    const int32 Before = Path.Len();
    FPathTool::CollapseRelativeDirectories(Path);
    if (Path.Len() > Before || FPathTool::ToFullPathFrom(FWideString(u"/base/"), FWideString(Units.data())).IsEmpty())
        std::abort();
    return 0;
}
