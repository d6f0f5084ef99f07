/// \file The two process-wide type counters.
#include "Core/Containers/StaticTypeId.h"

namespace TypeIdDetail
{
constinit FIdCounter GStaticTypeIds;
constinit std::atomic<int32> GComponentTypeIndexes{0};
} // namespace TypeIdDetail
