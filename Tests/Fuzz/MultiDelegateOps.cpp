/// \file Fuzzes multicast delegates with handlers that add, remove, clear and fire again while the list fires.
#include "Core/Containers/MultiDelegate.h"
#include "FuzzInput.h"

#include <map>
#include <memory>
#include <vector>

namespace
{
// Random bytes drive one delegate and a map of live subscriptions side by side, and the two must
// agree on what each removal takes. The entry point loops over Step until the input or the step
// budget is spent. A Step may broadcast, and a fired lambda calls Step again, so changes land in
// the middle of a firing. At the end the bound slots are counted against the map.
struct FObject
{
    int Calls = 0;
    void OnEvent(int) { ++Calls; }
};

struct FState
{
    TavFuzz::FInput Input;
    TMultiDelegate<void(int)> Event;
    FObject Objects[3];
    // Every handle that is subscribed, with its object (null for lambdas).
    std::map<uint64, const FObject*> Live;
    int Depth = 0;
    int Steps = 0;

    void Step();

    void Add(uint8 Kind)
    {
        uint64 Handle;
        if (Kind % 3 == 0)
        {
            // Kind / 3 picks the object: 12 gives 4, and 4 % 3 is Objects[1]. The same object may
            // be subscribed several times.
            FObject* Object = &Objects[(Kind / 3) % 3];
            Handle = Event.AddRaw(Object, &FObject::OnEvent);
            TavFuzz::Check(Handle != 0 && Live.count(Handle) == 0);
            Live[Handle] = Object;
            return;
        }
        // The captured block makes use after destruction visible to the sanitizers.
        auto Token = std::make_shared<int>(Kind);
        Handle = Event.AddLambda(
            [this, Token](int)
            {
                TavFuzz::Check(*Token >= 0);
                // Nested firings stop at depth three, which bounds the recursion.
                if (Depth < 3)
                {
                    ++Depth;
                    Step();
                    --Depth;
                }
                // The nested step may have removed this very handler, so its captures must outlive
                // the running call.
                TavFuzz::Check(*Token >= 0);
            });
        TavFuzz::Check(Handle != 0 && Live.count(Handle) == 0);
        Live[Handle] = nullptr;
    }

    uint64 PickHandle(uint8 Choice) const
    {
        if (Live.empty() || Choice % 5 == 0)
        {
            return Choice; // usually unknown
        }
        auto It = Live.begin();
        std::advance(It, Choice % Live.size());
        return It->first;
    }
};

void FState::Step()
{
    // Nested steps count too, so the budget covers the whole recursion.
    if (++Steps > 2000 || Input.Size == 0)
        return;
    const uint8 Op = Input.Byte();
    const uint8 Arg = Input.Byte();
    switch (Op % 6)
    {
    case 0:
    case 1:
        Add(Arg);
        break;
    case 2:
    {
        const uint64 Handle = PickHandle(Arg);
        // The map decides the expected answer, so a made-up handle that happens to be live is
        // still judged rightly.
        const bool bExpected = Live.erase(Handle) > 0;
        TavFuzz::Check(Event.Remove(Handle) == bExpected);
        break;
    }
    case 3:
    {
        const FObject* Object = &Objects[Arg % 3];
        int Expected = 0;
        for (auto It = Live.begin(); It != Live.end();)
            It = It->second == Object ? (++Expected, Live.erase(It)) : std::next(It);
        const int32 Taken = Event.RemoveAll(Object);
        // Outside a firing slots left unbound by earlier removals are taken and counted as well.
        TavFuzz::Check(Depth > 0 ? Taken == Expected : Taken >= Expected);
        break;
    }
    case 4:
        if (Arg % 8 == 0)
        {
            Event.Clear();
            Live.clear();
        }
        break;
    default:
        Event.Broadcast(Arg);
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FState State;
    State.Input = TavFuzz::FInput{Data, Size};
    while (State.Input.Size > 0 && State.Steps <= 2000)
        State.Step();
    // Input or budget is spent here, so Step returns at once and this firing changes no
    // subscription.
    State.Event.Broadcast(0);
    int32 Bound = 0;
    for (int32 Index = 0; Index < State.Event.Num(); ++Index)
        Bound += State.Event.GetSlot(Index).IsBound() ? 1 : 0;
    TavFuzz::Check(Bound == static_cast<int32>(State.Live.size()));
    return 0;
}
