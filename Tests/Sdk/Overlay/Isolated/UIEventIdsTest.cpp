/// \file UI event ids come from one counter for the whole process, so the first ids are seen only in a process of
/// their own.
#include "Sdk/Overlay/UI/UIClient.h"

#include <gtest/gtest.h>

TEST(UIEventIds, TheFirstEventIdsOfAProcessAreOneAndTwo)
{
    const auto First = MakeShared<Vell::Tarnwick::FUIClient>();
    const auto Second = MakeShared<Vell::Tarnwick::FUIClient>();
    EXPECT_EQ(First->CreateUiEvent(u"a"), 1u);
    EXPECT_EQ(Second->CreateUiEvent(u"b"), 2u);
    EXPECT_EQ(First->CreateUiEvent(u"c"), 3u);
    EXPECT_FALSE(Second->GetUiEventPayload(1).IsSet());
}
