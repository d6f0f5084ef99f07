/// \file The display-string registry's two built-in text sources; their loading belongs to the localization
/// resources, so here they only stand in the list with their priorities.
#pragma once

#include "Core/Internationalization/TextRegistry.h"

class FLocResTextSource final : public FLocalizedTextSource
{
public:
    int32 GetPriority() const override { return 0; }
};

class FRuntimeTextSource final : public FLocalizedTextSource
{
public:
    int32 GetPriority() const override { return 1000; }
};
