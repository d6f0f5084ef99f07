/// \file What the platform layer asks of the layers above it: configuration reads and the error log's record.
///
/// The platform sits below configuration and log output, so it calls them through these hooks, which those layers
/// install while the library loads. Before then (or without them) each hook answers as if the layer were absent.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// Reads Key of Section of the default configuration file into Out; false (Out untouched) while the configuration
// is not ready for use.
using FConfigArrayReader = bool (*)(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out);
void SetConfigArrayReader(FConfigArrayReader Reader);
bool ReadConfigArray(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out);

// The error log's side: the error history, whether a critical error was raised, and a flush of queued lines.
struct FErrorLogHooks
{
    void (*AppendErrorHistory)(const char16_t* Text) = nullptr;
    bool (*IsCriticalErrorRaised)() = nullptr;
    void (*FlushLog)() = nullptr;
};
void SetErrorLogHooks(const FErrorLogHooks& Hooks);
void AppendErrorHistoryThroughHook(const char16_t* Text);
bool IsCriticalErrorRaisedThroughHook();
void FlushLogThroughHook();
