// Standard error captured for a scope. A scope left early (a failed ASSERT returns from the test) ends the capture
// too: a capture left on would abort the next one in the program, with no word of which test failed.
#pragma once

#include <gtest/gtest.h>

#include <string>

class CapturedStderr {
public:
  CapturedStderr() { testing::internal::CaptureStderr(); }
  ~CapturedStderr() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // What was written since; the capture ends.
  std::string Take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

private:
  bool taken_ = false;
};
