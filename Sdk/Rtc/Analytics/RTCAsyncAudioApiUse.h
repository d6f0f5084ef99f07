/// \file The process-wide record that an asynchronous RTCAudio call was made: the delegate the calls broadcast and the
/// rooms' analytics listen to, alive while an initialised RTC client holds it.
#pragma once

#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"

namespace Vell::Tarnwick
{
// The process-wide delegate that the asynchronous RTCAudio calls broadcast; it exists while at least one RTC client
// is initialised. Null otherwise.
using FAsyncAudioApiDelegate = TMultiDelegate<void()>;
FAsyncAudioApiDelegate* GetAsyncAudioApiDelegate();
// Broadcasts the delegate, then removes every subscription, so each subscriber hears at most one broadcast.
void MarkAsyncAudioApiUsed();

class FAsyncAudioApiDelegateToken;
// An initialised RTC client's hold on the delegate: the first hold makes it empty, the last release destroys it.
TSharedPointer<FAsyncAudioApiDelegateToken> HoldAsyncAudioApiDelegate();
void ReleaseAsyncAudioApiDelegate(TSharedPointer<FAsyncAudioApiDelegateToken>& Token);
} // namespace Vell::Tarnwick
