// Why something failed, in a few Japanese words for the screen: the common reasons of the system by errno, and the
// game's own kinds of failure (core/vxrefusal.h). The English words of a fault stay for standard error.
//
// Any thread.
#pragma once

#include <string>

#include "core/vxrefusal.h"

// The reason (UTF-8), without brackets or a final stop: "ファイルが壊れています", "12 行目を読めません".
std::string ReasonText(const VXFault& fault);
// The reason of an errno alone.
std::string SystemReasonText(int error);
