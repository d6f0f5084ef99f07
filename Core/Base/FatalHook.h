/// \file The bottom layer's way to report a condition it cannot handle: one handler that a higher layer installs.
///
/// Policy: the library never ends the game's process, with three exceptions that have no safe value to go on
/// with: an element count past the int32 limit, an allocator failure where the caller has no failure path, and a
/// calendar time made from invalid fields. Those report one line through the handler and abort. Every other fatal
/// report is recorded and turned into an exit request by the installed handler, and the caller carries on.
#pragma once

#include "Core/Base/CoreTypes.h"

enum class ECoreReport : uint8
{
    // Informational: logged at Log by the installed handler, dropped by the default one.
    Note,
    // A fatal condition: recorded by the installed handler; the caller carries on unless it aborts itself.
    Fatal,
};

// Called with a terminated text. Any thread, any time; must not allocate from the library allocator on the Fatal
// path of an allocator failure. The default writes fatal reports to stderr as one line.
using FCoreReportHandler = void (*)(ECoreReport Kind, const char* File, int32 Line, const char16_t* Text);

// Installs Handler for the whole process; null restores the default. Safe from any thread.
void SetCoreReportHandler(FCoreReportHandler Handler);
FCoreReportHandler GetCoreReportHandler();

// Hands Text to the installed handler.
void CoreReport(ECoreReport Kind, const char* File, int32 Line, const char16_t* Text);

// Reports Text as fatal, then ends the process. For the three conditions of the policy above only.
[[noreturn]] void CoreAbort(const char* File, int32 Line, const char16_t* Text);

// Writes Text (UTF-16, non-ASCII units as '?') and a line end to stderr with no allocation.
void WriteCoreReportToStderr(const char16_t* Text);

// Appends the decimal text of Value to Out at Used, keeping room for the terminator; no allocation.
void AppendCoreReportNumber(char16_t* Out, int32 Capacity, int32& Used, int64 Value);
void AppendCoreReportText(char16_t* Out, int32 Capacity, int32& Used, const char16_t* Text);
