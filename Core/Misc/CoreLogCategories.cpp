/// \file The table of the engine core's log categories.
#include "Core/Misc/CoreLogCategories.h"

#include <cstring>

namespace
{
#define TAV_CORE_CATEGORY(Name) {#Name, ELogVerbosity::Log, ELogVerbosity::VeryVerbose}
constexpr FCoreLogCategory GCoreLogCategories[] = {
    TAV_CORE_CATEGORY(LogTAV),           TAV_CORE_CATEGORY(LogTAVKeychain),      TAV_CORE_CATEGORY(LogTaskGraph),
    TAV_CORE_CATEGORY(LogLockFreeList),  TAV_CORE_CATEGORY(LogStackTracker),     TAV_CORE_CATEGORY(LogUnion),
    TAV_CORE_CATEGORY(LogColorList),     TAV_CORE_CATEGORY(LogFloatPacker),      TAV_CORE_CATEGORY(LogGenericOctree),
    TAV_CORE_CATEGORY(LogTransform),     TAV_CORE_CATEGORY(LogAmbralMath),       TAV_CORE_CATEGORY(LogCompression),
    TAV_CORE_CATEGORY(LogNetVersion),    TAV_CORE_CATEGORY(LogSecureHash),       TAV_CORE_CATEGORY(LogStringUtility),
    TAV_CORE_CATEGORY(LogMemoryImage),   TAV_CORE_CATEGORY(LogDevObjectVersion), TAV_CORE_CATEGORY(LogAmbralNames),
};
#undef TAV_CORE_CATEGORY
} // namespace

const FCoreLogCategory* GetCoreLogCategories(int32_t& OutCount)
{
    OutCount = int32_t(sizeof(GCoreLogCategories) / sizeof(GCoreLogCategories[0]));
    return GCoreLogCategories;
}

const FCoreLogCategory* FindCoreLogCategory(const char* Name)
{
    if (Name == nullptr)
        return nullptr;
    for (const FCoreLogCategory& Category : GCoreLogCategories)
        if (std::strcmp(Category.Name, Name) == 0)
            return &Category;
    return nullptr;
}
