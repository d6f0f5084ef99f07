/// \file Definitions of the library's log categories.
#include "Core/Logging/LogCategories.h"

#include <cassert>

#define TAV_DEFINE_CHANNEL_CATEGORY(Name) FLogChannel Name(u## #Name, EVerbosity::Log, EVerbosity::VeryVerbose);
#define TAV_DEFINE_ENGINE_CATEGORY(Name, Default)                                                                      \
    FLogChannel Name(u## #Name, EVerbosity::Default, EVerbosity::VeryVerbose);
TAV_CHANNEL_LOG_CATEGORIES(TAV_DEFINE_CHANNEL_CATEGORY)
TAV_ENGINE_LOG_CATEGORIES(TAV_DEFINE_ENGINE_CATEGORY)
#undef TAV_DEFINE_CHANNEL_CATEGORY
#undef TAV_DEFINE_ENGINE_CATEGORY

FLogChannel& GetChannelLogCategory(int32 Channel)
{
#define TAV_CHANNEL_ADDRESS(Name) &Name,
    static FLogChannel* const Channels[NumChannelLogCategories] = {TAV_CHANNEL_LOG_CATEGORIES(TAV_CHANNEL_ADDRESS)};
#undef TAV_CHANNEL_ADDRESS
    assert(Channel >= 0 && Channel < NumChannelLogCategories);
    return *Channels[Channel];
}

void ResolveLibraryLogCategoryNames()
{
#define TAV_RESOLVE_CHANNEL_CATEGORY(Category) Category.Name.Resolve();
#define TAV_RESOLVE_ENGINE_CATEGORY(Category, Default) Category.Name.Resolve();
    TAV_CHANNEL_LOG_CATEGORIES(TAV_RESOLVE_CHANNEL_CATEGORY)
    TAV_ENGINE_LOG_CATEGORIES(TAV_RESOLVE_ENGINE_CATEGORY)
#undef TAV_RESOLVE_CHANNEL_CATEGORY
#undef TAV_RESOLVE_ENGINE_CATEGORY
}
