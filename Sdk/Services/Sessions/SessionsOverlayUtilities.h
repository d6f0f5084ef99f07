/// \file Small operations kept with the Sessions code for the social overlay: the overlay's account-id pair parsed
/// into a variant and that variant's hash, the tick of a list of pending requests, an embedded status turned into
/// an error outcome, and a lobby member state's name. Game thread, like their callers.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
// Kind "VELL" or "PUID" (ASCII case ignored) interns the id; any other kind is a platform type, of which only
// "STEAM" reads a number. An id that is not valid leaves the variant empty; the variant is always overwritten.
void ParseAccountIdVariant(FAccountIdVariant& Out, const FWideString& Kind, FWideString&& Id);
// Equal variants hash equally: the alternative's index mixed with its own hash (handles by address).
uint32 HashVariantValue(const FAccountIdVariant& Variant);

// Ticks every element once and drops the ones done at once (the last element takes a dropped one's place, so the
// order of the rest is not kept). ElementType has Tick(float) and IsDone().
template <typename ElementType> void TickPendingList(float DeltaSeconds, TArray<TSharedPointer<ElementType>>& List)
{
    for (int32 Index = 0; Index < List.Num();)
    {
        List[Index]->Tick(DeltaSeconds);
        if (!List[Index]->IsDone())
        {
            ++Index;
            continue;
        }
        List.SwapRemoveAt(Index);
    }
}

// A successful outcome whose response carries the status Field becomes the error of that status; any other
// outcome stays. The overlay's lookups call it for the later field (A), then the earlier one (B).
template <typename ResponseType>
void ApplyEmbeddedStatus(TWebResult<ResponseType>& Outcome, TOptionalValue<int32> ResponseType::*Field)
{
    if (!Outcome.IsValue() || !(Outcome.GetValue().*Field).IsSet())
        return;
    const int32 Status = (Outcome.GetValue().*Field).GetValue();
    Outcome = TWebResult<ResponseType>::FromResultCode(static_cast<TAV_EResult>(Status));
}

// "Joining", "Joined", "Leaving", "Left", else "Unknown".
FWideString MemberStateName(int32 State);
} // namespace Vell::Tarnwick
