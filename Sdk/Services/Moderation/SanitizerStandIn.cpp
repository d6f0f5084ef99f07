/// \file The sanitizer stand-in's posted answers.
#include "Sdk/Services/Moderation/SanitizerStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

// Hands back every requested text, with the test prefix in front, through the platform's callback
// queue instead of inside the call. Init keeps a weak reference that SanitizeStrings pins; when
// the platform is gone the call is still counted, but its completion never runs.
bool FSanitizerStandIn::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    Platform = InPlatform;
    return true;
}

void FSanitizerStandIn::SanitizeStrings(TArray<FWideString> Texts, FCompletion&& Completion)
{
    ++CallsForTesting;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    for (FWideString& Text : Texts)
    {
        Text = PrefixForTesting + Text;
    }
    // A script serves one call. It is emptied after the move, so the next call falls back to the
    // single TAV_Success.
    TArray<TAV_EResult> Answers = std::move(ScriptedAnswersForTesting);
    ScriptedAnswersForTesting.Empty();
    if (Answers.Num() == 0)
    {
        Answers.Add(TAV_Success);
    }
    // One shared completion for every answer: the last one may be final.
    const TSharedPointer<FCompletion> Shared = MakeShared<FCompletion>(std::move(Completion));
    // Each code gets its own queued callback and copy of the texts: two scripted codes run the
    // completion twice.
    for (const TAV_EResult Code : Answers)
    {
        Pinned->EnqueueCallback([Shared, Code, Texts]() { (*Shared)(Code, Texts); });
    }
}

TSharedPointer<FSanitizerStandIn> GetSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return Platform ? Platform->GetComponent<FSanitizerStandIn>() : TSharedPointer<FSanitizerStandIn>();
}
