/// \file Strings handed to the game: UTF-8 copies, the out-string contract of the exports and process-scoped ids.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

#include "tav_result.h"

// All of these are safe on any thread; they share no state but the process id of MakeProcessScopedUniqueId.

// A NUL-terminated UTF-8 copy of the text (surrogate pairs joined) in a block of the library allocator, which the
// caller frees with GetSdkAllocator().Free. An empty string gives a block holding only the terminator.
char* WideStringToNewUtf8(const FWideString& Text);

// The text's bytes with its terminator (Num = length + 1); a null text gives an empty array.
void MakeCharArrayFromCString(TArray<char>& Out, const char* Text);

// The out-string contract: the UTF-8 text (length L) and a 0 byte go to OutBuffer when it is given and L is below
// *InOutLength (TAV_Success); otherwise nothing is copied and the result is TAV_LimitExceeded, so a call without a
// buffer asks for the size. Either way *InOutLength becomes L + 1. A missing InOutLength is TAV_InvalidParameters.
// Text longer than WarnLength bytes logs a warning with its length only: tokens pass through here.
TAV_EResult CopyUtf8ToOutBuffer(const FWideString& Text, char* OutBuffer, int32* InOutLength, int32 WarnLength);

// "TAV-" + the process's id + "-" + a fresh id, each a random GUID as 22 URL-safe Base64 characters (49 in all).
// The process part is made once per process.
void MakeProcessScopedUniqueId(FWideString& Out);

// The process's live continuance-token handles (the address of a login's continuance token text), so that a
// used-up or foreign handle is refused instead of read. Any thread.
void RegisterContinuanceToken(const FWideString* Handle);
void UnregisterContinuanceToken(const FWideString* Handle);
// A copy of the token text while the handle is live; false, Out untouched, otherwise.
bool CopyLiveContinuanceToken(const void* Handle, FWideString& Out);
