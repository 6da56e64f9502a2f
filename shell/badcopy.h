// Damaged files of the save folder are kept aside, never replaced: before a new file takes the name of one the game
// could not read (the system save, the settings, a slot save), the old one moves to the first free one of
// "NAME.bad", "NAME.bad.1" .. "NAME.bad.9". An earlier copy is never replaced. When all ten names are taken by files,
// the oldest of them (the earliest last change; of equal ones the lowest number) is removed first: the records of
// the session being saved weigh more than the oldest damaged copy. That removal is told on standard error and on the
// screen (playernews). A name taken by anything but a file (a folder) is left alone.
//
// Any thread; the caller keeps two threads from keeping the same file at once.
#pragma once

#include <string>

#include "core/vxrefusal.h"

inline constexpr char kBadCopySuffix[] = ".bad";
inline constexpr int kBadCopies = 10;  // ".bad", then ".bad.1" .. ".bad.9"

// The host path of copy n (0-9) of a file.
std::string BadCopyName(const std::string& hostPath, int n);

// Moves the file to its first free copy name, making room as above when none is free. The copy's host path, or
// empty, with errno telling why, when it could not be moved (EEXIST: every name is taken by something that is not a
// file; EISDIR: it is a folder, which is never moved).
std::string KeepBadCopy(const std::string& hostPath);

// The failure of a write that must keep a damaged file aside first and cannot, by KeepBadCopy's errno: `what`
// (English) followed by " and cannot be kept aside: " and why.
VXFault NotKeptAside(const std::string& what, int error);
