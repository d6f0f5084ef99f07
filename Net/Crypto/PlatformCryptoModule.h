/// \file EnsurePlatformCryptoModuleLoaded: the on-demand load of the platform crypto module.
#pragma once

// Makes sure the module "PlatformCrypto" is loaded before its interface is asked for. It is loaded only on the
// game thread (or before TAV_Initialize has recorded it); on any other thread it is only looked up, never loaded.
// A failed load is logged by the module registry; callers ask the registry for the module afterwards.
void EnsurePlatformCryptoModuleLoaded();
