#include "shell/reasontext.h"

#include <gtest/gtest.h>

#include <cerrno>

// Every kind of failure the player can meet reads as a short Japanese reason, without the English words of the log.
TEST(ReasonText, EachKindAndTheCommonSystemReasons) {
  const struct {
    VXFault fault;
    const char* shown;
  } cases[] = {
      {VXSystemFault(EACCES), "アクセスする権限がありません"},
      {VXSystemFault(EPERM), "アクセスする権限がありません"},
      {VXSystemFault(ENOSPC), "ディスクの空きが足りません"},
      {VXSystemFault(EDQUOT), "ディスクの使用量の上限を超えました"},
      {VXSystemFault(EISDIR), "同じ名前のフォルダがあります"},
      {VXSystemFault(ENOENT), "見つかりません"},
      {VXSystemFault(EROFS), "読み取り専用の場所です"},
      {VXSystemFault(EIO), "ディスクの読み書きに失敗しました"},
      {VXSystemFault(EXDEV), "システムのエラーです（18）"},  // others by their number
      {{VXFaultKind::kUnknown, 0, 0, "the records cannot be coded"}, "原因のわからないエラーです"},
      {{VXFaultKind::kUnreadable, 0, 0, "cannot be read"}, "ファイルを読み込めません"},
      {{VXFaultKind::kDamaged, 0, 0, "an Ogg Vorbis setup header that cannot be decoded"}, "ファイルが壊れています"},
      {{VXFaultKind::kCutShort, 0, 0, "truncated"}, "ファイルが途中で切れています"},
      {{VXFaultKind::kNotThisKind, 0, 0, "not a RIFF WAVE file"}, "ファイルの種類が違います"},
      {{VXFaultKind::kUnsupported, 0, 0, "version 3.0"}, "対応していない形式です"},
      {{VXFaultKind::kEmpty, 0, 0, "no sound in the data"}, "中身がありません"},
      {{VXFaultKind::kTooLarge, 0, 0, "2 GB"}, "ファイルが大きすぎます"},
      {{VXFaultKind::kBadLine, 0, 12, "the note time x is not a number"}, "12 行目を読めません"},
      {{VXFaultKind::kNoMemory, 0, 0, "not enough memory"}, "メモリが足りません"},
      {{VXFaultKind::kNamesTaken, 0, 0, "every screenshot name is taken"}, "使える名前が残っていません"},
      {{VXFaultKind::kNotKeptAside, EEXIST, 0, "cannot be kept aside: File exists"},
       "壊れたファイルを控えに移せません：控えの名前がすべてフォルダなどに使われています"},
      {{VXFaultKind::kNotKeptAside, EACCES, 0, "cannot be kept aside: Permission denied"},
       "壊れたファイルを控えに移せません：アクセスする権限がありません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.what);
    EXPECT_EQ(ReasonText(c.fault), c.shown);
  }
}
