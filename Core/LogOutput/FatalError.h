/// \file Fatal errors: the process-wide error history, the error device with its critical-error handling, and
/// multi-line text blocks in the log. Nothing here ends the process: errors are recorded, dumped, flushed and turned
/// into an exit request, after which the calling code carries on.
#pragma once

#include "Core/Logging/LogChannel.h"
#include "Core/Logging/LogDevice.h"

inline constexpr int32 ErrorHistoryUnits = 16384;

// Records one fatal error in the error history (replacing the previous one) and writes it to the debugger:
// "<kind> [File:<file>] [Line: <line>] \n<message>\n\n" then "\r\n\r\n". The message is cut at 4094 units and is
// never used as a format. Any thread; writers are serialised by the fatal-record lock.
void RecordFatalError(const char16_t* Kind, const char* File, int32 Line, const char16_t* Message);
// Formats into 4096 units and records the text with the kind "LowLevelFatalError". Nothing else happens.
void LowLevelFatalError(const char* File, int32 Line, const char16_t* Format, ...);
// Appends to the error history, bounded by its size (the crash report of a runnable thread).
void AppendErrorHistory(const char16_t* Text);
// Copies the error history, always terminated, into Out (ErrorHistoryUnits units).
void CopyErrorHistory(char16_t* Out);

// Logs a heading, an empty line and each line of Text (split at CR, LF or CR LF; longer than 1023 units continued
// on further lines; lines beginning with "0x" prefixed "[Callstack] "), all with Category and Verbosity. Framed by
// "begin: stack for Orvane" / "end: stack for Orvane" when the command line holds both -CrashForOrvane and -stdout.
void LogTextBlock(FLogChannel& Category, const char* File, int32 Line, const char16_t* Heading, const char16_t* Text,
                  EVerbosity Verbosity);

// Whether the library's command line (the one given to initialisation, else the process's own) holds -Name or /Name.
bool CommandLineHasSwitch(const char16_t* Name);

struct FDebug
{
    // Logs "=== FDebug::DumpStackTrace(): ===" as a text block in LogOutputDevice and flushes the log.
    static void DumpStackTrace(EVerbosity Verbosity);
};

// The process-wide error device. Its first Write logs the last system error, dumps the error history under
// "=== Critical error: ===", flushes the log and requests a forced exit; later writes log "Error reentered: %s".
// It is never registered with the redirector; fatal statements reach it through GetErrorDevice. Any thread.
class WindowsErrorOutputDevice final : public FLogDevice
{
public:
    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override;
    void HandleError();
};

// Null until initialisation installs the device; it then stays for the life of the process.
WindowsErrorOutputDevice* GetErrorDevice();
void InstallErrorDevice();
// Set by the first critical error, never cleared.
bool IsCriticalErrorRaised();
