// Crash handling: after a fatal signal the crash record is written into the user's private cache folder
// and the crash callback runs. The screensaver's callback restarts the viewer with "/SHOWEXCEPTION" (at
// most once a calendar day counted by sent reports), and that new process offers the report.
//
// The crash path runs inside a signal handler, so everything it needs (the record's folder, today's stored
// report date, the restart's command line) is prepared when the handler is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Crash/CrashSignals.h"
#include "Platform/Win32/WinTypes.h"

using CrashCallbackFunction = void (*)();

// Called after a crash (inside the signal handler) and after a fatal start-up error; empty at start.
extern CrashCallbackFunction CrashCallback;
// Called by the report when the user chooses to send it; empty at start.
extern CrashCallbackFunction CrashReportSentCallback;

// The product title that names the settings key, "Software\Vantorel\<title>" under HKEY_LOCAL_MACHINE.
void SetCrashProductTitle(const std::string& title);
std::string CrashSettingsKey();

// The crash record "minidump.dmp" in the user's private cache folder ($XDG_CACHE_HOME/quillmere).
std::string CrashRecordFolder();
std::string CrashRecordPath();

// Writes the crash record (when its folder is usable) and calls CrashCallback when set. 1 when the record
// was written, else 0. Async-signal-safe.
LONG CrashExceptionFilter(const Platform::SCrashInfo& info);

// Prepares the record folder and the restart of `program` (the running program when empty) with
// "/SHOWEXCEPTION", installs the signal handler and sets CrashCallback to RestartForCrashReport. False
// when the handler could not be installed.
bool InstallCrashHandler(const std::string& program = {});

// The screensaver's crash callback: ends the process with exit code 1, after starting the program again
// with "/SHOWEXCEPTION" unless a report was sent today. Async-signal-safe. When the program cannot be
// started after a fatal start-up error (no signal), the report is offered in this process instead.
[[noreturn]] void RestartForCrashReport();
// The screensaver's report-sent callback: stores today's date as "LastErrorReportTime".
void StoreCrashReportTime();

// After a fatal start-up error that was no crash: a record left by an earlier crash does not belong to
// this report, so it goes; then the crash callback runs (when set).
void ReportFatalStartupError();

// Today's local date as the report date is stored ("ddMMyy").
std::string TodayReportDate();

// Logs the fault: its address, the words of the faulting stack (at most 400, never beyond the end of the
// thread's stack) and the registers; then calls CrashCallback when set. Returns 1. Not for a signal handler.
LONG LogCrashContext(const Platform::SCrashInfo& info);
// How many words from the stack pointer up to `stackEnd` may be read, at most `maxWords`.
size_t StackWordsToRead(uintptr_t stackPointer, uintptr_t stackEnd, size_t maxWords);
