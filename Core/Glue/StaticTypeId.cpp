/// The two process-wide type counters.
#include "Core/Glue/StaticTypeId.h"

namespace TypeIdDetail
{
constinit FIdCounter GStaticTypeIds;
constinit std::atomic<std::int32_t> GComponentTypeIndexes{0};
} // namespace TypeIdDetail
