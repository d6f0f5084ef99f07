/// \file Fuzz target: what the Mods client reads from outside: the first byte picks a launcher manifest (the file's
/// bytes, decoded by their byte-order mark and parsed), one page of the available-mods answer (the "data" object), or
/// the ModSdk argument text split by the Windows rules. A manifest that reads has every key; a page is read whole or
/// not at all; no argument holds a blank or a tab unless the text quoted one.
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/FileContents.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Services/Mods/ModEnumeration.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "tav_result.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0 || Size > (1u << 20))
        return 0;
    FWideString Text;
    FFileContents::BytesToString(Text, Data + 1, int64(Size - 1));
    switch (Data[0] % 3)
    {
    case 0:
    {
        FJsonVariant Value;
        Vell::Tarnwick::FAppManifest Manifest;
        if (FJsonVariant::ParseWideText(Text, Value) && Vell::Tarnwick::ReadAppManifestJson(Value, Manifest))
        {
            TavFuzz::Check(Value.IsObject() && Value.GetMember(u"AppCategories").IsArray());
            FWideString Location = Manifest.InstallLocation;
            Location.ReplaceAllInPlace(u"\\", u"/");
            // A location holds itself, and never a sibling whose name only begins like it.
            TavFuzz::Check(Location.IsEmpty() || Vell::Tarnwick::IsGameUnderLocation(Location, Location));
            if (!Location.IsEmpty() && Location[Location.Len() - 1] != u'/')
                TavFuzz::Check(!Vell::Tarnwick::IsGameUnderLocation(Location + u"x/game", Location));
        }
        break;
    }
    case 1:
    {
        FJsonVariant Value;
        if (!FJsonVariant::ParseWideText(Text, Value))
            break;
        int32 Page = -1;
        int32 Total = -1;
        TArray<Vell::Tarnwick::FModRecord> Elements;
        const TAV_EResult Code = Vell::Tarnwick::ParseAllModsResponse(Value, Page, Elements, Total);
        TavFuzz::Check(Code == TAV_Success || Code == TAV_UnrecognizedResponse);
        if (Code != TAV_Success)
        {
            TavFuzz::Check(Elements.IsEmpty());
            break;
        }
        const FJsonElementArray* Listed = Value.GetMember(u"Mod")
                                              .GetMember(u"sandbox")
                                              .GetMember(u"product")
                                              .GetMember(u"mods")
                                              .GetMember(u"elements")
                                              .GetArray();
        TavFuzz::Check(Listed && Listed->Num() == Elements.Num());
        break;
    }
    default:
    {
        bool bQuoted = false;
        for (int32 Index = 0; Index < Text.Len(); ++Index)
            bQuoted = bQuoted || Text[Index] == u'"';
        for (const FWideString& Argument : FPlatformProcess::SplitArguments(*Text))
        {
            if (!bQuoted)
                TavFuzz::Check(Argument.FindChar(u' ') == IndexNone && Argument.FindChar(u'\t') == IndexNone);
        }
        break;
    }
    }
    return 0;
}
