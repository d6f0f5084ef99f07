/// \file The headless overlay host as the owners' tests use it: signed for the suite under a code-signing root,
/// found through OverlayPath, and driven through its control API as the page and the user (page calls and their
/// replies, the browser's status reports, the backend's page scripts).
#pragma once

#include "Core/Json/JsonVariant.h"
#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/ServerProcesses.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace TavTest
{
// The signing root Root vouches for the suite's hosts; the TLS trust store (SSL_CERT_FILE) stays as it is.
inline void TrustSigningRoot(const std::string& Root)
{
    setenv("TAV_CODE_SIGNING_ROOTS", Root.c_str(), 1);
}

class FHeadlessOverlay
{
public:
    struct FReply
    {
        bool bSent = false;
        bool bSuccess = false;
        // The reply's values as a JSON array.
        std::string Values;
    };

    // Signs the hosts under a code-signing root of their own.
    void Create()
    {
        Hosts.Create();
        TrustSigningRoot(Hosts.Pki.Dir + "/root.pem");
    }
    void Remove()
    {
        Detach();
        Hosts.Remove();
    }
    void PointAt(FMemoryBackend& Registry) const { Hosts.PointAt(Registry, "good"); }
    // The control API of the host a platform loaded (call after the platform's Init); false when none is loaded.
    bool Attach()
    {
        if (!Host.Attach(Hosts.LibraryIn("good").c_str()))
            return false;
        Get<TAVHeadless_Reset_Fn>("TAVHeadless_Reset")();
        return true;
    }
    void Detach() { Host.Detach(); }

    template <typename FnType> FnType Get(const char* Name) const { return Host.Get<FnType>(Name); }
    void WaitIdle() const { Get<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")(); }
    uint64 LastBrowser() const { return Get<TAVHeadless_GetLastBrowserId_Fn>("TAVHeadless_GetLastBrowserId")(); }
    // The URL browser Id was loaded with (also once closed); empty for a browser the host never had.
    std::string Url(uint64 Id) const
    {
        char Buffer[4096] = {};
        return Get<TAVHeadless_GetUrl_Fn>("TAVHeadless_GetUrl")(Id, Buffer, sizeof(Buffer)) < 0 ? std::string()
                                                                                                : Buffer;
    }
    // The URLs of every load since the host was attached, failed ones too.
    std::vector<std::string> Loads() const
    {
        std::vector<std::string> Out;
        char Buffer[4096] = {};
        while (Get<TAVHeadless_GetLoadedUrl_Fn>("TAVHeadless_GetLoadedUrl")(int32(Out.size()), Buffer,
                                                                            sizeof(Buffer)) >= 0)
            Out.emplace_back(Buffer);
        return Out;
    }
    bool IsOpen(uint64 Id) const { return Get<TAVHeadless_IsOpen_Fn>("TAVHeadless_IsOpen")(Id) != 0; }
    // The next load fails with Result.
    void FailNextLoad(int32 Result) const { Get<TAVHeadless_FailNextLoads_Fn>("TAVHeadless_FailNextLoads")(Result, 1); }
    void HoldLoads(bool bHold) const { Get<TAVHeadless_HoldLoads_Fn>("TAVHeadless_HoldLoads")(bHold ? 1 : 0); }

    // The page of browser Id calls Object.Function with the JSON array ArgsJson (Origin null: the page's own); Tick
    // runs once after the host posted it. The reply, if one came.
    FReply Call(uint64 Id, const char* Object, const char* Function, const std::function<void()>& Tick,
                const char* ArgsJson = "[]", const char* Origin = nullptr) const
    {
        const int64 Callback =
            Get<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall")(Id, Object, Function, ArgsJson, Origin);
        if (Callback < 0)
            return FReply{};
        WaitIdle();
        Tick();
        return Reply(Callback);
    }
    FReply Reply(int64 Callback) const
    {
        char Buffer[4096] = {};
        int32 Success = 0;
        FReply Out;
        Out.bSent =
            Get<TAVHeadless_GetReply_Fn>("TAVHeadless_GetReply")(Callback, &Success, Buffer, sizeof(Buffer)) >= 0;
        Out.bSuccess = Out.bSent && Success != 0;
        Out.Values = Buffer;
        return Out;
    }
    // The browser reports Status to every observer; Tick runs once after it was posted.
    void Status(uint64 Id, int32 Value, const std::function<void()>& Tick) const
    {
        Get<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Id, Value);
        WaitIdle();
        Tick();
    }

    // How many of the overlay's log lines refused a page call with Code ("TAV_NotFound").
    static int32 CountRefusals(const std::vector<std::u16string>& Lines, const char16_t* Code)
    {
        int32 Count = 0;
        const std::u16string Line = std::u16string(u"Error(") + Code + u") processing javascript bridge call";
        for (const std::u16string& Text : Lines)
            Count += Text.find(Line) != std::u16string::npos ? 1 : 0;
        return Count;
    }

    // The page's body as the browser would fetch it (bPost: its form submitted without fields).
    static std::string Fetch(const std::string& Url, bool bPost = false)
    {
        if (Url.find('\'') != std::string::npos)
            return std::string();
        const char* Ca = getenv("SSL_CERT_FILE");
        return CommandOutput("curl -s " + std::string(bPost ? "-X POST -d '' " : "") +
                             (Ca ? "--cacert '" + std::string(Ca) + "' " : std::string()) + "'" + Url + "'");
    }
    // Plays the steps of a backend page (the JSON list in its element "tav-steps": {"call": name, "args": [...]}
    // into Object, {"status": n} from the browser), ticking after each; the replies of its calls, in order.
    std::vector<FReply> PlayPage(uint64 Id, const char* Object, const std::string& Body,
                                 const std::function<void()>& Tick) const
    {
        std::vector<FReply> Replies;
        const size_t Element = Body.find("id=\"tav-steps\"");
        const size_t Start = Element == std::string::npos ? Element : Body.find('>', Element);
        const size_t End = Start == std::string::npos ? Start : Body.find("</script>", Start);
        if (End == std::string::npos)
            return Replies;
        const std::string Steps = Body.substr(Start + 1, End - Start - 1);
        FJsonVariant Script;
        if (!FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Steps.data()), int64(Steps.size()), Script) ||
            !Script.IsArray())
            return Replies;
        for (const FJsonVariant& Entry : *Script.GetArray())
        {
            int32 Value = 0;
            if (Entry.GetMember(u"status").TryGetInt32(Value))
            {
                Status(Id, Value, Tick);
            }
            else if (const FWideString* Function = Entry.GetMember(u"call").GetString())
            {
                std::string Name;
                for (int32 Index = 0; Index < Function->Len(); ++Index)
                    Name.push_back(char((*Function)[Index]));
                const FWideString Args = Entry.GetMember(u"args").ToJsonText();
                std::string ArgsText;
                for (int32 Index = 0; Index < Args.Len(); ++Index)
                    ArgsText.push_back(char(Args[Index]));
                Replies.push_back(Call(Id, Object, Name.c_str(), Tick, ArgsText.c_str()));
            }
        }
        return Replies;
    }

    FSignedHeadlessHosts Hosts;
    FHeadlessHostHandle Host;
};
} // namespace TavTest
