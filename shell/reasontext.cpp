#include "shell/reasontext.h"

#include <cerrno>

namespace {

struct SystemReason {
  int error;
  const char* text;
};

constexpr SystemReason kSystemReasons[] = {
    {EACCES, "アクセスする権限がありません"},
    {EPERM, "アクセスする権限がありません"},
    {ENOSPC, "ディスクの空きが足りません"},
    {EDQUOT, "ディスクの使用量の上限を超えました"},
    {EFBIG, "ファイルが大きすぎて書き込めません"},
    {EISDIR, "同じ名前のフォルダがあります"},
    {ENOENT, "見つかりません"},
    {ENOTDIR, "途中の名前がフォルダではありません"},
    {EROFS, "読み取り専用の場所です"},
    {EIO, "ディスクの読み書きに失敗しました"},
    {ENOMEM, "メモリが足りません"},
    {ELOOP, "シンボリックリンクが循環しています"},
    {ENAMETOOLONG, "名前が長すぎます"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
};

struct KindReason {
  VXFaultKind kind;
  const char* text;
};

constexpr KindReason kKindReasons[] = {
    {VXFaultKind::kUnknown, "原因のわからないエラーです"},
    {VXFaultKind::kUnreadable, "ファイルを読み込めません"},
    {VXFaultKind::kDamaged, "ファイルが壊れています"},
    {VXFaultKind::kCutShort, "ファイルが途中で切れています"},
    {VXFaultKind::kNotThisKind, "ファイルの種類が違います"},
    {VXFaultKind::kUnsupported, "対応していない形式です"},
    {VXFaultKind::kEmpty, "中身がありません"},
    {VXFaultKind::kTooLarge, "ファイルが大きすぎます"},
    {VXFaultKind::kNoMemory, "メモリが足りません"},
    {VXFaultKind::kNamesTaken, "使える名前が残っていません"},
    {VXFaultKind::kOversized, "表示できる大きさを超えています"},
};

constexpr const char* kNotKeptAside = "壊れたファイルを控えに移せません：";
constexpr const char* kCopyNamesAreFolders = "控えの名前がすべてフォルダなどに使われています";

}  // namespace

std::string SystemReasonText(int error) {
  for (const SystemReason& r : kSystemReasons)
    if (r.error == error) return r.text;
  return "システムのエラーです（" + std::to_string(error) + "）";
}

std::string ReasonText(const VXFault& fault) {
  switch (fault.kind) {
    case VXFaultKind::kSystem: return SystemReasonText(fault.error);
    case VXFaultKind::kBadLine: return std::to_string(fault.line) + " 行目を読めません";
    case VXFaultKind::kNotKeptAside:
      return kNotKeptAside + (fault.error == EEXIST ? std::string(kCopyNamesAreFolders) : SystemReasonText(fault.error));
    default: break;
  }
  for (const KindReason& r : kKindReasons)
    if (r.kind == fault.kind) return r.text;
  return kKindReasons[0].text;
}
