/// \file FBuildVersion: this build's version stamp and its text form.
#include "Core/Version/BuildVersion.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Version/LibraryVersion.h"

namespace
{
struct FBuildVersionPair
{
    FBuildVersion First;
    FBuildVersion Second;
};

FBuildVersion MakeThisBuild()
{
    FBuildVersion Version;
    Version.Major = 4;
    Version.Minor = 28;
    Version.Patch = 0;
    Version.Changelist = TAV_CHANGELIST;
    Version.Branch = TAV_BRANCH_TEXT;
    return Version;
}
} // namespace

const FBuildVersion& FBuildVersion::Current()
{
    // Made on first use rather than at load, so no static allocates before the game's allocator is installed.
    static const TNeverDestroyed<FBuildVersionPair> Pair(MakeThisBuild(), MakeThisBuild());
    return Pair.Get().First;
}

FWideString FBuildVersion::ToString(int32_t Components) const
{
    FWideString Text = FWideString::Sprintf(u"%u", unsigned(Major));
    if (Components >= 1)
        Text.AppendFormatted(u".%u", unsigned(Minor));
    if (Components >= 2)
        Text.AppendFormatted(u".%u", unsigned(Patch));
    if (Components >= 3)
        Text.AppendFormatted(u"-%u", unsigned(Changelist & 0x7FFFFFFFu));
    if (Components >= 4 && !Branch.IsEmpty())
        Text.AppendFormatted(u"+%s", *Branch);
    return Text;
}
