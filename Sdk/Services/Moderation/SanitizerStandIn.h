/// \file The platform's display-text sanitizer until the moderation subsystem builds it: SanitizeStrings answers on
/// a later tick with the texts unchanged and TAV_Success, as the generic sanitizer does on this platform.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

class FSanitizerStandIn final : public FStubComponent, public FHttpCompomentCommon
{
public:
    using FCompletion = TCallable<void(TAV_EResult Result, const TArray<FWideString>& Sanitized)>;

    FSanitizerStandIn() : FStubComponent(EStubComponent::Sanitizer) {}

    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    // Posts the answer (one sanitized text per text, in order) to a later tick of the game thread.
    void SanitizeStrings(TArray<FWideString> Texts, FCompletion&& Completion);

    // Tests: the codes the next call answers with, in order, each on its own later tick (the texts go with every
    // answer), and a prefix put before every text.
    TArray<TAV_EResult> ScriptedAnswersForTesting;
    FWideString PrefixForTesting;
    int32 CallsForTesting = 0;

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
};

// The platform's sanitizer; empty when it has none.
TSharedPointer<FSanitizerStandIn> GetSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform);
