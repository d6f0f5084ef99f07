/// \file FPlatformScope: a library scope opened for a block and closed on every way out of it.
#pragma once

#include "Sdk/Platform/ScopeEvents.h"

class FPlatformScope
{
public:
    explicit FPlatformScope(const char* InName) : Name(InName) { BeginScopeEvent(Name); }
    ~FPlatformScope() { EndScopeEvent(Name); }
    FPlatformScope(const FPlatformScope&) = delete;
    FPlatformScope& operator=(const FPlatformScope&) = delete;

private:
    const char* Name;
};
