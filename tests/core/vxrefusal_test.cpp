#include "core/vxrefusal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(Refusal, OutermostReadClearsAndTheInnerReasonSurvives) {
  VXRefuse("from an earlier read");
  {
    VXRefusalScope outer;
    EXPECT_STREQ(VXRefusal(), "") << "a read starts without a reason";
    {
      VXRefusalScope inner;
      EXPECT_FALSE(VXRefuse("the decoder's reason"));
    }
    EXPECT_STREQ(VXRefusal(), "the decoder's reason") << "the inner read's end clears nothing";
    {
      VXRefusalScope again;
      EXPECT_STREQ(VXRefusal(), "the decoder's reason") << "only the outermost read clears";
    }
  }
  EXPECT_STREQ(VXRefusal(), "the decoder's reason") << "kept for the caller after the read";
  EXPECT_EQ(VXRefuseNull("null too"), nullptr);
  EXPECT_STREQ(VXRefusal(), "null too");
  VXClearRefusal();
  EXPECT_STREQ(VXRefusal(), "");
}

TEST(Refusal, ReasonsAreCopiedCutAndKeptPerThread) {
  std::string text(300, 'r');
  VXRefuse(text.c_str());
  text.assign(300, 'x');
  EXPECT_EQ(std::string(VXRefusal()), std::string(255, 'r'));
  VXRefuse(nullptr);
  EXPECT_STREQ(VXRefusal(), "");
  VXRefuse("this thread's");
  std::thread([] {
    EXPECT_STREQ(VXRefusal(), "");
    VXRefuse("the other thread's");
  }).join();
  EXPECT_STREQ(VXRefusal(), "this thread's");
}

// The kind goes with the reason: a new read clears both, a refusal without a kind is of unknown kind (and takes the
// caller's kind as a fault), and a caller that finds no reason gets its own words and kind.
TEST(Refusal, TheKindGoesWithTheReason) {
  {
    VXRefusalScope read;
    EXPECT_FALSE(VXRefuse(VXFaultKind::kCutShort, "the file ends early"));
  }
  EXPECT_EQ(VXRefusalKind(), VXFaultKind::kCutShort);
  const VXFault fault = VXRefusalFault(VXFaultKind::kDamaged, "cannot be decoded");
  EXPECT_EQ(fault.kind, VXFaultKind::kCutShort);
  EXPECT_EQ(fault.what, "the file ends early");
  {
    VXRefusalScope read;
    EXPECT_EQ(VXRefusalKind(), VXFaultKind::kUnknown);
    EXPECT_EQ(VXRefusalFault(VXFaultKind::kDamaged, "cannot be decoded").kind, VXFaultKind::kDamaged);
    EXPECT_EQ(VXRefusalFault(VXFaultKind::kDamaged, "cannot be decoded").what, "cannot be decoded");
    EXPECT_EQ(VXRefuseNull(VXFaultKind::kNotThisKind, "not a PNG file"), nullptr);
    EXPECT_EQ(VXRefusalKind(), VXFaultKind::kNotThisKind);
    VXRefuse("a sound is open already");
    EXPECT_EQ(VXRefusalKind(), VXFaultKind::kUnknown);
    const VXFault worded = VXRefusalFault(VXFaultKind::kDamaged, "cannot be decoded");
    EXPECT_EQ(worded.kind, VXFaultKind::kDamaged) << "words without a kind take the caller's";
    EXPECT_EQ(worded.what, "a sound is open already");
  }
  VXClearRefusal();
}
