/// \file The integrated platforms' notifications on the platform's registry.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
class IIntegratedPlatform;

// A platform user's linked account logged in: its provider's friends can be followed for that account now.
struct FIntegratedPlatformUserResolvedEvent
{
    using FSignature = void(FVellAccountId Account, const TSharedPointer<IIntegratedPlatform>& Provider);
};
} // namespace Vell::Tarnwick
