// Label: threads
#include "shell/linewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/stuckpipe.h"
#include "support/waitfor.h"

namespace {

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  for (std::size_t at = 0; (at = text.find("line ", at)) != std::string::npos; at += 5)
    numbers.push_back(std::stoi(text.substr(at + 5)));
  return numbers;
}

}  // namespace

// A reader that does not read holds up no one that posts: the lines wait, the newest kept when too many wait, and
// come in order once the reader reads.
TEST(LineWriter, AReaderThatDoesNotReadHoldsUpNoPoster) {
  StuckPipe pipe;
  ASSERT_TRUE(pipe.Made());
  pipe.Fill();
  TLineWriter writer(pipe.Writer());
  constexpr int kLines = static_cast<int>(TLineWriter::kMostWaiting) * 3;
  WithinAMinute([&] {
    for (int i = 0; i < kLines; ++i) writer.Post("line " + std::to_string(i));
  });
  const std::vector<int> read = Numbers(pipe.ReadThrough({"line " + std::to_string(kLines - 1) + "\n"}));
  ASSERT_GE(read.size(), TLineWriter::kMostWaiting);
  EXPECT_LE(read.size(), TLineWriter::kMostWaiting + 1) << "the line being written, then the newest";
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  EXPECT_EQ(read.back(), kLines - 1);
  EXPECT_EQ(read[read.size() - TLineWriter::kMostWaiting], kLines - static_cast<int>(TLineWriter::kMostWaiting));
}

// The lines posted before the writer ends are written; a reader that went away ends neither the writer nor the
// program (no SIGPIPE).
TEST(LineWriter, WritesWhatWaitsAtItsEndAndOutlivesAReaderThatWentAway) {
  StuckPipe pipe;
  ASSERT_TRUE(pipe.Made());
  {
    TLineWriter writer(pipe.Writer());
    writer.Post("line 1");
    writer.Post("line 2");
  }
  EXPECT_EQ(pipe.ReadThrough({"line 2\n"}), "line 1\nline 2\n");
  pipe.CloseReader();
  TLineWriter writer(pipe.Writer());
  writer.Post("line 3");
}
