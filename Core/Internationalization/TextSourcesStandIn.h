/// \file The display-string registry's built-in text sources: the LocRes source, and the runtime source, which
/// only stands in the list with its priority until its loading is built.
#pragma once

#include "Core/Internationalization/LocResTextSource.h"

class FRuntimeTextSource final : public FLocalizedTextSource
{
public:
    int32 GetPriority() const override { return 1000; }
};
