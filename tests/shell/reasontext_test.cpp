#include "shell/reasontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

namespace {

constexpr const char* kLogWords = "the English words of the log";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Every kind of failure reads as a reason of its own, so that the player can tell them apart: a kind left out of
// the texts would read as another's. None shows the English words of the log.
TEST(ReasonText, EveryKindHasATextOfItsOwn) {
  std::map<std::string, int> kindOfText;
  for (int k = 0; k < static_cast<int>(VXFaultKind::kCount); ++k) {
    SCOPED_TRACE(k);
    const std::string text = ReasonText({static_cast<VXFaultKind>(k), EACCES, 12, kLogWords});
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(Contains(text, kLogWords));
    const auto [first, fresh] = kindOfText.emplace(text, k);
    EXPECT_TRUE(fresh) << "reads as kind " << first->second << ": " << text;
  }
}

// What a fault carries shows in its text: the system's reason for its errno, the number of an errno the game has
// no words for, the line that cannot be read.
TEST(ReasonText, TellsTheErrnoAndTheLineTheFaultCarries) {
  const std::string fallback = "（" + std::to_string(EXDEV) + "）";
  EXPECT_TRUE(Contains(ReasonText(VXSystemFault(EXDEV)), fallback));
  for (const int common : {EACCES, ENOSPC, EDQUOT, EISDIR, ENOENT, EROFS, EIO}) {
    SCOPED_TRACE(common);
    EXPECT_EQ(ReasonText(VXSystemFault(common)), SystemReasonText(common));
    EXPECT_FALSE(Contains(SystemReasonText(common), "（" + std::to_string(common) + "）")) << "has words of its own";
  }

  EXPECT_TRUE(Contains(ReasonText({VXFaultKind::kBadLine, 0, 7, kLogWords}), "7"));
  EXPECT_NE(ReasonText({VXFaultKind::kBadLine, 0, 7, kLogWords}), ReasonText({VXFaultKind::kBadLine, 0, 8, kLogWords}));

  const std::string denied = ReasonText({VXFaultKind::kNotKeptAside, EACCES, 0, kLogWords});
  const std::string taken = ReasonText({VXFaultKind::kNotKeptAside, EEXIST, 0, kLogWords});
  EXPECT_TRUE(denied.ends_with(SystemReasonText(EACCES)));
  EXPECT_FALSE(Contains(taken, SystemReasonText(EEXIST))) << "EEXIST: the copies' names are taken, said in words";
  EXPECT_NE(taken, denied);
}
