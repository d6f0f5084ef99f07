/// \file The UI event keys' hashing and the presence events' key texts.
#include "Sdk/Overlay/Model/OverlayUiEvents.h"

#include "Core/Containers/ContainerHashes.h"

uint32 THashKeyTraits<Vell::Tarnwick::FUiEventKey>::Hash(const Vell::Tarnwick::FUiEventKey& Key)
{
    return MixHash32(uint32(Key.Kind), THashKeyTraits<FWideString>::Hash(Key.Text));
}

bool THashKeyTraits<Vell::Tarnwick::FUiEventKey>::Equals(const Vell::Tarnwick::FUiEventKey& A,
                                                         const Vell::Tarnwick::FUiEventKey& B)
{
    return A.Kind == B.Kind && THashKeyTraits<FWideString>::Equals(A.Text, B.Text);
}

namespace Vell::Tarnwick
{
FWideString PresenceUiEventTypeToText(int32 Type)
{
    static constexpr const char16_t* Texts[] = {u"JoinPresenceSession", u"LeavePresenceSession", u"JoinPresenceLobby",
                                                u"LeavePresenceLobby"};
    return FWideString(Type >= 0 && Type < 4 ? Texts[Type] : u"Unknown");
}

FWideString MakePresenceUiEventKeyText(const FWideString& Text, int32 Type)
{
    return Text + u"_" + PresenceUiEventTypeToText(Type);
}
} // namespace Vell::Tarnwick
