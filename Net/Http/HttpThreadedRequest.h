/// \file FHttpThreadedRequest, the base of request classes whose exchange runs on the HTTP worker thread, and the
/// received-header list that their responses share.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/NodeQueue.h"
#include "Net/Http/HttpRequestInterface.h"

// A request that the HTTP manager hands to its worker. The four operations after the interface's are used only by
// the worker thread (the first three) and the manager's game-thread tick (the last).
class FHttpThreadedRequest : public FHttpRequestImpl
{
public:
    // Worker thread: the attempt begins; false hands it straight back as finished.
    virtual bool BeginOnWorker() = 0;
    // Worker thread, every pass: true once the attempt is over (done, cancelled or timed out).
    virtual bool IsWorkerPhaseDone() = 0;
    // Worker thread, every pass while running.
    virtual void AdvanceOnWorker(float DeltaSeconds) = 0;
    // Game thread: the completion, which fires the complete delegate.
    virtual void CompleteOnGameThread() = 0;

protected:
    // A start that failed before reaching the worker: on the game thread (or before one is known) completes at once
    // and returns false; on another thread posts the completion, holding a reference, and returns true.
    bool FinishFailedStart();
};

// The headers of a response: lines queued by the worker thread as they arrive, and the map the game thread builds
// from them. A repeated name joins its values with ", " in the map; each drained line keeps its own value.
class FHttpReceivedHeaders
{
public:
    struct FLine
    {
        FWideString Name;
        FWideString Value;
    };

    // Worker thread (one producer).
    bool Push(FWideString Name, FWideString Value) { return Lines.Enqueue(FLine{std::move(Name), std::move(Value)}); }

    // Game thread: moves every queued line into the map in arrival order and calls OnLine(name, value) for each.
    template <typename LineFunction> int32 Drain(LineFunction&& OnLine)
    {
        int32 Count = 0;
        FLine Line;
        while (Lines.Dequeue(Line))
        {
            FWideString* Existing = Map.Find(Line.Name);
            if (Existing && !Existing->IsEmpty())
            {
                *Existing += u", ";
                *Existing += Line.Value;
            }
            else
            {
                Map.Add(Line.Name, Line.Value);
            }
            OnLine(Line.Name, Line.Value);
            ++Count;
        }
        return Count;
    }

    // Game thread.
    FWideString Get(const FWideString& Name) const
    {
        const FWideString* Value = Map.Find(Name);
        return Value ? *Value : FWideString();
    }
    TArray<FWideString> GetAll() const;

private:
    TNodeQueue<FLine> Lines;
    THashMap<FWideString, FWideString> Map;
};
