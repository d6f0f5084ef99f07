/// \file Registration numbers of the type-keyed notification registry.
#include "Core/Containers/NotificationRegistry.h"

namespace NotificationRegistryDetail
{
constinit FIdCounter GHandleIds;
} // namespace NotificationRegistryDetail
