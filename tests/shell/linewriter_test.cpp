// Label: threads
#include "shell/linewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// Lines "line <n>" numbered from `first` on, as read, with what the writer said of those it let go: each saying comes
// in place of the lines it counts, and together they account for every number up to `last`.
void ExpectDroppedToldInPlace(const std::string& text, int first, int last) {
  constexpr std::string_view kTold = "(the reader fell behind: ";
  int expected = first;
  bool justTold = false;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.starts_with(kTold)) {
      EXPECT_FALSE(justTold) << "told twice in a row: " << text;
      expected += std::stoi(std::string(line.substr(kTold.size())));
      justTold = true;
    } else if (line.starts_with("line ")) {
      EXPECT_EQ(std::stoi(std::string(line.substr(5))), expected) << text;
      expected += 1;
      justTold = false;
    }
  }
  EXPECT_EQ(expected, last + 1) << text;
}

}  // namespace

// A reader that does not read holds up no one that posts: the lines wait, the newest kept when too many wait, and
// come in order once the reader reads; where the ones let go would have been, one line says how many they were.
TEST(LineWriter, AReaderThatDoesNotReadHoldsUpNoPoster) {
  StuckPipe pipe;
  ASSERT_TRUE(pipe.Made());
  pipe.Fill();
  TLineWriter writer(pipe.Writer());
  constexpr int kLines = static_cast<int>(TLineWriter::kMostWaiting) * 3;
  WithinAMinute([&] {
    for (int i = 0; i < kLines; ++i) writer.Post("line " + std::to_string(i));
  });
  const std::string text = pipe.ReadThrough({"line " + std::to_string(kLines - 1) + "\n"});
  const std::vector<int> read = Numbers(text);
  ASSERT_GE(read.size(), TLineWriter::kMostWaiting);
  EXPECT_LE(read.size(), TLineWriter::kMostWaiting + 1) << "the line being written, then the newest";
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  EXPECT_EQ(read.back(), kLines - 1);
  EXPECT_EQ(read[read.size() - TLineWriter::kMostWaiting], kLines - static_cast<int>(TLineWriter::kMostWaiting));
  ExpectDroppedToldInPlace(text, 0, kLines - 1);
}

// Lines let go in two stretches, with lines written between them: each stretch is told once, where it was, and
// nothing more once the reader keeps up.
TEST(LineWriter, EachStretchOfDroppedLinesIsToldWhereItWas) {
  StuckPipe pipe;
  ASSERT_TRUE(pipe.Made());
  TLineWriter writer(pipe.Writer());
  int next = 0;
  const auto post = [&](int lines) {
    WithinAMinute([&] {
      for (int i = 0; i < lines; ++i) writer.Post("line " + std::to_string(next++));
    });
    return pipe.ReadThrough({"line " + std::to_string(next - 1) + "\n"});
  };
  // One more than may wait beside the one being written: at least one is let go.
  constexpr int kStretch = static_cast<int>(TLineWriter::kMostWaiting) + 2;
  std::string text;
  for (int stretch = 0; stretch < 2; ++stretch) {
    pipe.Fill();
    text += post(kStretch);
  }
  const std::string keptUp = post(3);
  ExpectDroppedToldInPlace(text, 0, 2 * kStretch - 1);
  const std::size_t firstEnd = text.find("line " + std::to_string(kStretch - 1) + "\n");
  ASSERT_NE(firstEnd, std::string::npos) << "the newest line is kept";
  EXPECT_LT(text.find("(the reader fell behind: "), firstEnd) << text;
  EXPECT_NE(text.find("(the reader fell behind: ", firstEnd), std::string::npos) << text;
  EXPECT_EQ(keptUp.find("(the reader fell behind: "), std::string::npos) << keptUp;
  ExpectDroppedToldInPlace(keptUp, 2 * kStretch, 2 * kStretch + 2);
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
