/// \file The library-wide notification-id counter.
#include "Core/Containers/SortedMap.h"

namespace SortedMapDetail
{
constinit FIdCounter GNotificationIds;
} // namespace SortedMapDetail
