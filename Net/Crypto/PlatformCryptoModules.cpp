/// \file The three platform crypto modules: registrations only, each making a module object whose hooks do nothing.
#include "Core/Platform/ModuleRegistry.h"

namespace
{
FModuleInterface* MakeDefaultModule()
{
    return new FModuleInterface;
}
} // namespace

const FStaticLinkedModuleRegistrant GPlatformCryptoTypesRegistrant(u"PlatformCryptoTypes", &MakeDefaultModule);
const FStaticLinkedModuleRegistrant GPlatformCryptoOpenSSLRegistrant(u"PlatformCryptoOpenSSL", &MakeDefaultModule);
const FStaticLinkedModuleRegistrant GPlatformCryptoRegistrant(u"PlatformCrypto", &MakeDefaultModule);
