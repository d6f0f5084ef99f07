/// \file The headless host libraries signed for a test suite (good, refused and stripped copies, one folder each)
/// and OverlayPath pointed at one of them through an in-memory registry.
#pragma once

#include "Tests/Support/CodeSigningPki.h"
#include "Tests/Support/MemoryRegistry.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace TavTest
{
class FSignedHeadlessHosts
{
public:
    FCodeSigningPki Pki;

    void Create()
    {
        Pki.Create();
        Pki.MakeSigner("maker", "Vell Games", "root");
        Pki.MakeSigner("other", "Other", "root");
        Pki.MakeSigner("rogue", "Vell Games", "stranger");
        Pki.SignedCopyAt(LibraryIn("good"), "maker", TAV_HEADLESS_HOST);
        Pki.SignedCopyAt(LibraryIn("noclose"), "maker", TAV_HEADLESS_HOST_NO_CLOSE_BROWSER);
        Pki.SignedCopyAt(LibraryIn("noeval"), "maker", TAV_HEADLESS_HOST_NO_EVALUATE_JS);
        Pki.SignedCopyAt(LibraryIn("nokeys"), "maker", TAV_HEADLESS_HOST_NO_KEY_LISTENER);
        Pki.SignedCopyAt(LibraryIn("other"), "other", TAV_HEADLESS_HOST);
        Pki.SignedCopyAt(LibraryIn("rogue"), "rogue", TAV_HEADLESS_HOST);
        Pki.SignedCopyAt(LibraryIn("unsigned"), "", TAV_HEADLESS_HOST);
        Pki.SignedCopyAt(LibraryIn("altered"), "maker", TAV_HEADLESS_HOST);
        std::ofstream(LibraryIn("altered"), std::ios::app) << '\0';
        std::filesystem::create_directories(Folder("empty"));
    }
    void Remove() { Pki.Remove(); }

    std::string Folder(const std::string& Name) const { return Pki.Dir + "/" + Name; }
    std::string LibraryIn(const std::string& Name) const { return Folder(Name) + "/ZERUDI-Win64-Shipping.dll"; }

    void PointAt(FMemoryBackend& Registry, const std::string& Name,
                 ERegistryRoot Root = ERegistryRoot::CurrentUser) const
    {
        const std::string Path = Folder(Name);
        Registry.Put(Root, u"SOFTWARE\\Vell Games\\TAV", u"OverlayPath", ERegistryType::String,
                     Utf16Bytes(std::u16string(Path.begin(), Path.end())));
    }
};
} // namespace TavTest
