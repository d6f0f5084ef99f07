/// \file What device-layer tests read of the process's layer: the ids it lists, and an endpoint event sink that keeps
/// what the layer told it, one line per event.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Support/TestText.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace TavTest
{
// The ids the layer lists for one flow; none when it cannot list.
inline std::set<std::string> Listed(EDeviceFlow Flow)
{
    TArray<FAudioEndpoint> Endpoints;
    std::set<std::string> Ids;
    if (GetAudioDeviceLayer().EnumerateEndpoints(Flow, Endpoints) == S_OK)
    {
        for (const FAudioEndpoint& Endpoint : Endpoints)
            Ids.insert(Narrow(Endpoint.Id));
    }
    return Ids;
}

// What the layer tells one sink, each event as a line: "+id", "-id", "default sink id", "default source id".
class FEventLog final : public IEndpointEventSink
{
public:
    void OnDeviceStateChanged(const FWideString& Id, uint32 State) override
    {
        Add("state " + Narrow(Id) + " " + std::to_string(State));
    }
    void OnDeviceAdded(const FWideString& Id) override { Add("+" + Narrow(Id)); }
    void OnDeviceRemoved(const FWideString& Id) override { Add("-" + Narrow(Id)); }
    void OnDefaultDeviceChanged(EDeviceFlow Flow, int32, const FWideString& Id) override
    {
        Add((Flow == EDeviceFlow::Render ? "default sink " : "default source ") + Narrow(Id));
    }
    void OnPropertyValueChanged(const FWideString& Id, const FPropertySetId&, uint32) override
    {
        Add("format " + Narrow(Id));
    }

    // Whether every one of Events came since the last Forget.
    bool Told(const std::set<std::string>& Events)
    {
        std::lock_guard Guard(Lock);
        return std::all_of(Events.begin(), Events.end(), [&](const std::string& Event) { return Lines.count(Event); });
    }
    std::string Text()
    {
        std::lock_guard Guard(Lock);
        std::string Out;
        for (const std::string& Line : Lines)
            Out += "[" + Line + "] ";
        return Out;
    }
    void Forget()
    {
        std::lock_guard Guard(Lock);
        Lines.clear();
    }

private:
    void Add(std::string&& Line)
    {
        std::lock_guard Guard(Lock);
        Lines.insert(std::move(Line));
    }
    std::mutex Lock;
    std::multiset<std::string> Lines;
};
} // namespace TavTest
