// What the game could not write into its save folder (the system save, slot saves, settings, screenshots), told to
// the player: each failure once on standard error with the host path and the reason, and once on the screen (the
// game window takes the line from here and shows it for a while). A file that fails again for the same reason is
// not told again; a file written after a failure is told on standard error as written again, and a later failure
// of it is told anew. The callers keep trying at their next write. Other things the player must see in the same bar
// (a song that cannot be played) are posted here too.
//
// Any thread; locked.
#pragma once

#include <string>
#include <string_view>

// Replaces a host file whole (platform::fs::ReplaceFile) and reports the outcome as below. False when it failed.
bool WriteReported(const std::string& hostPath, std::string_view bytes);

// A write of hostPath failed; reason says why in words (strerror, or the check that failed).
void ReportWriteFailure(const std::string& hostPath, const std::string& reason);
// A write of hostPath succeeded.
void ReportWritten(const std::string& hostPath);

// A line (UTF-8) for the screen that tells no write; it takes the place of a line not yet taken.
void PostNotice(const std::string& line);

// The line for the screen (CP932) that has not been taken yet; empty when none. Each line is handed out once.
std::string TakeWriteNotice();
bool HasWriteNotice();
// Forgets every failure and notice (for tests).
void ResetWriteReports();
