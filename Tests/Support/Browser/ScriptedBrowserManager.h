/// \file A browser manager for tests that plays the overlay's browser: each load fetches the page for real (so the
/// server sees the exact URL), and the test then plays the page's calls into bound objects, the browser's status
/// reports and the user closing it.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Sdk/Overlay/BrowserManagerStandIn.h"
#include "Tests/Support/Overlay/JsonBridgeValues.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Tests/Support/TestBackend.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TavTest
{
class FScriptedBrowserManager final : public FBrowserManager
{
public:
    struct FPage
    {
        std::string Url;
        std::string Body;
    };
    // What a page call got back: the reply's success flag, and the function's error code when it failed.
    struct FReply
    {
        bool bSent = false;
        bool bSuccess = false;
        TAV_EResult Code = TAV_Success;
    };

    // Tests set these before the load they should change.
    int32 NextLoadResult = 0;
    TAV_EResult RegisterResult = TAV_Success;
    bool bOverlay = true;

    std::vector<FPage> Pages;
    std::vector<uint64> Closed;

    bool HasOverlay(const TSharedPointer<FVaveRazidPlatform>&) const override { return bOverlay; }
    TAV_EResult RegisterBindings(const TSharedPointer<FVaveRazidPlatform>& InPlatform) override
    {
        Platform = InPlatform;
        return RegisterResult;
    }
    void LoadURL(const FWideString& Url, const TArray<FWideString>&, const TArray<FWideString>&,
                 const FOverlayDisplaySettings& Display, FStatusFunction&& Status, FLoadCompletion&& Completion) override
    {
        LastDisplay = Display;
        const std::string Narrow = ToNarrow(Url);
        Pages.push_back({Narrow, Fetch(Narrow)});
        StatusFunctions.push_back(std::move(Status));
        int32 Result = NextLoadResult;
        NextLoadResult = 0;
        if (Result != 0)
        {
            FBrowserInstance Temporary;
            Completion(Platform.Pin(), &Temporary, &Result);
            return;
        }
        const uint64 Id = ++LastId;
        auto Instance = std::make_unique<FBrowserInstance>();
        Instance->BrowserId = Id;
        Instance->Manager = GetWeakSelf();
        FBrowserInstance* Kept = Instance.get();
        Browsers[Id] = std::move(Instance);
        LoadedUrls[Id] = Narrow;
        Completion(Platform.Pin(), Kept, &Result);
    }
    FBrowserInstance* FindBrowser(uint64 Id) override
    {
        const auto Found = Browsers.find(Id);
        return Found == Browsers.end() ? nullptr : Found->second.get();
    }
    void CloseBrowser(FBrowserInstance& Instance, const TSharedPointer<FVaveRazidPlatform>&, bool) override
    {
        if (!Instance.BrowserId.IsSet())
            return;
        const uint64 Id = Instance.BrowserId.GetValue();
        Instance.BrowserId.Reset();
        Closed.push_back(Id);
        Browsers.erase(Id);
    }
    TArray<TWeakPointer<FBrowserContext>> CopyBrowserContexts() const override
    {
        TArray<TWeakPointer<FBrowserContext>> Copy;
        for (const auto& [Id, Instance] : Browsers)
            if (Instance->Context)
                Copy.Add(TWeakPointer<FBrowserContext>(Instance->Context));
        return Copy;
    }

    // The newest browser's id (0 when its load failed).
    uint64 LastBrowser() const { return LastId; }
    bool IsOpen(uint64 Id) const { return Browsers.count(Id) != 0; }
    const FOverlayDisplaySettings& GetLastDisplay() const { return LastDisplay; }

    // The page of browser Id calls Object.Function with the JSON array ArgsJson; Origin null means the origin of
    // the page the browser loaded.
    FReply Call(uint64 Id, const char16_t* Function, const char* ArgsJson = "[]", const char* Origin = nullptr,
                const char16_t* Object = u"auth")
    {
        FJsonVariant Parsed;
        TArray<FJsBridgeOwnedValue> Values;
        if (FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(ArgsJson), int32(std::strlen(ArgsJson)),
                                         Parsed) &&
            Parsed.IsArray())
        {
            for (const FJsonVariant& Element : *Parsed.GetArray())
                Values.Add(MakeBridgeValueFromJson(Element));
        }
        return CallValues(Id, Function, Values, Origin, Object);
    }
    // The page plays the script its load answered (a JSON list of {"call": name, "args": [...]} into Object and
    // {"status": n} reports), one entry at a time with Step run after each; the replies of its calls, in order.
    std::vector<FReply> PlayPage(uint64 Id, const char16_t* Object, const std::function<void()>& Step)
    {
        std::vector<FReply> Replies;
        const std::string& Body = Pages.back().Body;
        FJsonVariant Script;
        if (!FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Body.data()), int64(Body.size()), Script) ||
            !Script.IsArray())
            return Replies;
        for (const FJsonVariant& Entry : *Script.GetArray())
        {
            int32 Status = 0;
            if (Entry.GetMember(u"status").TryGetInt32(Status))
                ReportStatus(Id, Status);
            else if (const FWideString* Function = Entry.GetMember(u"call").GetString())
            {
                TArray<FJsBridgeOwnedValue> Values;
                if (const auto* Args = Entry.GetMember(u"args").GetArray())
                    for (const FJsonVariant& Element : *Args)
                        Values.Add(MakeBridgeValueFromJson(Element));
                Replies.push_back(CallValues(Id, **Function, Values, nullptr, Object));
            }
            Step();
        }
        return Replies;
    }
    FReply CallValues(uint64 Id, const char16_t* Function, const TArray<FJsBridgeOwnedValue>& Values, const char* Origin,
                      const char16_t* Object)
    {
        FReply Reply;
        FJsBridgeCall Call;
        Call.ObjectName = Object;
        Call.FunctionName = Function;
        Call.BrowserId = Id;
        for (const FJsBridgeOwnedValue& Value : Values)
            Call.Args.Add(&Value);
        const std::string PageOrigin = Origin ? std::string(Origin) : OriginOfPage(Id);
        Call.PageOrigin = ToWide(PageOrigin);
        FJsBridgeResult Result{TVariantIndex<0>{}, TAV_EResult(TAV_NotFound)};
        FBrowserInstance* Instance = FindBrowser(Id);
        FJsBridgeObject* Bound = FindObject(Call.ObjectName);
        FJsBridgeFunction* Target = Bound ? Bound->Find(Call.FunctionName) : nullptr;
        if (Instance && Target)
            (*Target)(Result, Platform.Pin(), Instance, Call);
        if (Result.GetIndex() == 2)
            return Reply;
        Reply.bSent = true;
        Reply.bSuccess = Result.GetIndex() == 1;
        if (Result.GetIndex() == 0)
            Reply.Code = Result.Get<0>();
        return Reply;
    }
    // The browser reports Status to every status function of this manager.
    void ReportStatus(uint64 Id, int32 Status)
    {
        for (auto& Function : StatusFunctions)
        {
            FBrowserInstance* Instance = FindBrowser(Id);
            if (Instance && Function)
                Function(Platform.Pin(), Instance, Status);
        }
    }

private:
    static std::string ToNarrow(const FWideString& Text)
    {
        std::string Out;
        for (int32 Index = 0; Index < Text.Len(); ++Index)
            Out.push_back(char(Text[Index]));
        return Out;
    }
    static FWideString ToWide(const std::string& Text)
    {
        FWideString Out;
        for (char Unit : Text)
            Out.AppendChar(char16_t(uint8(Unit)));
        return Out;
    }
    std::string OriginOfPage(uint64 Id) const
    {
        const auto Found = LoadedUrls.find(Id);
        if (Found == LoadedUrls.end())
            return std::string();
        const std::string& Url = Found->second;
        const size_t Scheme = Url.find("://");
        const size_t End = Scheme == std::string::npos ? std::string::npos : Url.find_first_of("/?#", Scheme + 3);
        return Url.substr(0, End);
    }
    static std::string Fetch(const std::string& Url)
    {
        if (Url.find('\'') != std::string::npos)
            return std::string();
        const char* Ca = getenv("SSL_CERT_FILE");
        const std::string Command =
            "curl -s " + (Ca ? "--cacert '" + std::string(Ca) + "' " : std::string()) + "'" + Url + "'";
        return CommandOutput(Command);
    }

    uint64 LastId = 0;
    std::map<uint64, std::unique_ptr<FBrowserInstance>> Browsers;
    std::map<uint64, std::string> LoadedUrls;
    std::vector<FStatusFunction> StatusFunctions;
    FOverlayDisplaySettings LastDisplay;
};
} // namespace TavTest
