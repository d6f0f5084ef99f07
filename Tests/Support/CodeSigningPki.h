/// \file A throw-away code-signing PKI made with the openssl command for one test suite: a root that
/// TAV_CODE_SIGNING_ROOTS trusts, a stranger root it does not, signers under them, and detached CMS signatures of
/// copied libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace TavTest
{
inline void RunSigningCommand(const std::string& Command)
{
    ASSERT_EQ(std::system((Command + " >/dev/null 2>&1").c_str()), 0) << Command;
}

class FCodeSigningPki
{
public:
    std::string Dir;

    // Makes the folder, the roots "root" (trusted) and "stranger", and trusts "root" through TAV_CODE_SIGNING_ROOTS.
    void Create()
    {
        char Template[] = "/tmp/tav_signing_XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Dir = Template;
        std::ofstream(Dir + "/code.ext") << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                            "extendedKeyUsage=codeSigning\n";
        std::ofstream(Dir + "/server.ext") << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                              "extendedKeyUsage=serverAuth\n";
        MakeRoot("root", "TAV Test Root");
        MakeRoot("stranger", "Unknown Root");
        setenv("TAV_CODE_SIGNING_ROOTS", (Dir + "/root.pem").c_str(), 1);
    }
    void Remove()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Dir, Ignored);
    }

    void MakeRoot(const std::string& Name, const std::string& CommonName)
    {
        RunSigningCommand(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -keyout " + Dir + "/" +
            Name + ".key -out " + Dir + "/" + Name + ".pem -subj '/CN=" + CommonName +
            "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    }
    // Extensions: "code.ext" (may sign code) or "server.ext".
    void MakeSigner(const std::string& Name, const std::string& CommonName, const std::string& Issuer,
                    const std::string& Extensions = "code.ext")
    {
        const std::string Base = Dir + "/" + Name;
        RunSigningCommand("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Base +
                          ".key -out " + Base + ".csr -subj '/O=Vell Games/CN=" + CommonName + "'");
        RunSigningCommand("openssl x509 -req -days 30 -set_serial 0x" +
                          std::to_string(std::hash<std::string>()(Name) % 100000) + " -in " + Base + ".csr -CA " + Dir +
                          "/" + Issuer + ".pem -CAkey " + Dir + "/" + Issuer + ".key -out " + Base + ".pem -extfile " +
                          Dir + "/" + Extensions);
    }
    // Copies Module to File and signs it with Signer into File.p7s, unless Signer is empty.
    void SignedCopyAt(const std::string& File, const std::string& Signer, const char* Module)
    {
        std::filesystem::create_directories(std::filesystem::path(File).parent_path());
        std::filesystem::copy_file(Module, File, std::filesystem::copy_options::overwrite_existing);
        if (!Signer.empty())
            RunSigningCommand("openssl cms -sign -binary -md sha256 -outform DER -in " + File + " -signer " + Dir +
                              "/" + Signer + ".pem -inkey " + Dir + "/" + Signer + ".key -out " + File + ".p7s");
    }
};
} // namespace TavTest
