// The main of every test program: GoogleTest's own, except that a run in which tests were skipped and none failed
// ends with status 77, which CTest shows as a skip (SKIP_RETURN_CODE, set where the programs are registered). A
// program that CTest runs as one test would otherwise count as passed with a case skipped inside it, and nobody
// would learn that what the case holds went untested on that machine.
#include <gtest/gtest.h>

namespace {

constexpr int kSkipped = 77;

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkipped;
  return status;
}
