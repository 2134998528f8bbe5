#pragma once
// Console logging in the product's format:
//   error lines: "[ error: FILE, LINE]=>" on stderr (FILE without its extension),
//                then the message on stdout, then CR LF;
//   information lines: "[DVR]" and the message on stdout, ended by "\n"
//                unless the message ends in its own line end.
#include <cstdarg>

namespace dvr {
void LogError(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The file name as the error prefix shows it: no folders, no extension.
const char* LogFileStem(const char* file, char* buf, unsigned size);
}  // namespace dvr

#define DVR_ERROR(...) ::dvr::LogError(__FILE__, __LINE__, __VA_ARGS__)
#define DVR_INFO(...) ::dvr::LogInfo(__VA_ARGS__)
