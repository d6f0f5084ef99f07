/// \file The modules the library registers by default until their own subsystems register them.
#include "Core/Platform/ModuleRegistry.h"

namespace
{
// TAV_Initialize loads "PlatformCrypto" by name; the transport's module list takes this registration over.
FModuleInterface* MakePlatformCryptoModule()
{
    return new FModuleInterface;
}

const FStaticLinkedModuleRegistrant PlatformCryptoRegistrant(u"PlatformCrypto", &MakePlatformCryptoModule);
} // namespace
