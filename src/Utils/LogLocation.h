// Where the maker's programs keep their log: one file a product, which the viewer starts afresh on every
// run and the settings program adds its failures to.
#pragma once

#include <functional>
#include <string>

// The log file: none when `disableLogging` is exactly "1"; else "<folder>\<product name>.log" in
// `logsRootDir` (with or without a final separator) when it is set and `isUsable` accepts it, else in the
// user's state folder.
std::string ChooseLogPath(const std::string& disableLogging, const std::string& logsRootDir,
                          const std::string& productName, const std::function<bool(const std::string&)>& isUsable);

// The product's log file as the switches "DisableLogging" and "LogsRootDir" under the maker's key choose it;
// "LogsRootDir" counts when it is an existing folder of this user. Empty when logging is off.
std::string GetProductLogPath(const std::string& productName);

// Says a failure on the standard error as "<program>: <text>" and keeps it in the log: the program's own when
// it has opened one, else the product's log file, at its end, as "<program>: <text>" (another of the
// product's programs may be writing that file: the line joins its lines without disturbing them).
void ReportFailure(const std::string& program, const std::string& productName, const std::string& text);
