// What the player is told about the files of the save folder (the system save, slot saves, settings, screenshots):
// each failed write once on standard error with the host path and the reason in English, and once on the screen
// with the file's name and the reason in Japanese (the game window takes the lines from here and shows each for a
// while, in order). A file that fails again for the same
// reason is not told again; a file written after a failure is told on standard error as written again, and a later
// failure of it is told anew. The callers keep trying at their next write. Other news of those files (a damaged
// file read, kept aside or removed), and other things the player must see in the same bar (a song that cannot be
// played), are posted here too.
//
// Any thread. The lock is never held across I/O (standard error is written after it), so that PostNotice, which
// writes nothing, may be called on the sound's real-time thread.
#pragma once

#include <string>
#include <string_view>

#include "core/vxpack.h"
#include "core/vxrefusal.h"

// Replaces a host file whole (platform::fs::ReplaceFile) and reports the outcome as below. False when it failed.
// `target`, when given, is written in place of hostPath (the file a link at hostPath names); the outcome is told
// of hostPath.
bool WriteReported(const std::string& hostPath, std::string_view bytes, const std::string& target = {});

// A write of hostPath failed (or is not made): standard error "qorm: PATH was not written: WHAT", with the fault's
// English words; the screen `screen` (UTF-8), by default "NAME を保存できません（REASON）" with the fault's Japanese
// reason (shell/reasontext). A failure with the same words as the one told last for the file is not told again.
void ReportWriteFailure(const std::string& hostPath, const VXFault& fault, const std::string& screen = {});
// A write of hostPath succeeded. Only a write that was made clears a failure: one left out because the file holds
// its bytes already does not call this (another writer's values may be what failed).
void ReportWritten(const std::string& hostPath);
// Why the last write of hostPath failed, in Japanese (UTF-8); empty when it has not failed since it was last
// written.
std::string WriteFailureOf(const std::string& hostPath);

// A file of the save folder that is there but cannot be read (its open or a read failed with `error`: EACCES, EIO, a
// loop of links) holds the player's data where the game cannot see them: it is never replaced nor kept aside, and the
// game runs without it. The fault each write of it is refused with: "it cannot be read (REASON): " followed by
// `instead` (English: what the game does in its place).
VXFault UnreadableFault(int error, const std::string& instead);
// Tells such a file as the game starts, as a failed write with `fault` (so that the box at the end names it): the
// screen "NAME を読めません（REASON）。" followed by `instead` (UTF-8). The refused writes after it are not told again.
void TellUnreadable(const std::string& hostPath, const VXFault& fault, const std::string& instead);

// A line (UTF-8) for the screen that tells no write; it waits behind the lines not yet taken, unless the same line
// waits already. A line on a `topic` (the sound output's state) takes the place of the one on that topic that waits,
// and the bar puts it in the place of the one on that topic that it shows (TakeNoticeOn).
void PostNotice(const std::string& line, std::string_view topic = {});
// A line that must be read before the others (why a song or a screen does not open): it waits before every line,
// in the place of the one on its topic or the same line that waits, and the bar shows it at once (TakeFirstNotice).
void PostFirstNotice(const std::string& line, std::string_view topic = {});
// A line (UTF-8) the bar showed and put back unread: it waits before every line but those to be read first.
void PostNoticeAgain(const std::string& line, std::string_view topic = {});
// The lines on `topic` (not empty) that wait are dropped, held ones too: what they say is said another way (the box
// of a screen the game cannot go on without names the damaged picture that stopped it).
void DropNoticeOn(std::string_view topic);
// While one lives (any thread), the lines posted meanwhile with PostNotice wait and the bar takes none of them: a
// screen or a song that is opening tells the damaged files it met once it is open, and the reason of one that is
// refused (PostFirstNotice, on the file's topic) takes their place instead of following them.
class TNoticeHold {
public:
  TNoticeHold();
  ~TNoticeHold();
  TNoticeHold(const TNoticeHold&) = delete;
  TNoticeHold& operator=(const TNoticeHold&) = delete;
};
// The topic of the notice that tells a file that cannot be used (VXFileMan::PlaceOf): the notice of a song refused
// for that file takes its place.
std::string UnusableFileTopic(const VXPackDamage& place);
// Something else the player must know of a file: `line` goes to standard error as "qorm: <line>", `screen` (UTF-8)
// to the screen as PostNotice.
void ReportNotice(const std::string& line, const std::string& screen);

// The host path's last name ("/a/b/QMSys.sav" gives "QMSys.sav").
std::string FileNameOf(const std::string& hostPath);
// A host path as the player knows it: below the game folder, relative to it ("Game.pak"); elsewhere, whole.
std::string PlayerPath(const std::string& host, const std::string& gameFolder);

// The oldest line for the screen (CP932) that has not been taken yet, its topic in *topic when asked; empty when
// none. Each line is handed out once. At most kWaitingNotices wait: a newer one pushes the oldest out.
inline constexpr int kWaitingNotices = 8;
std::string TakeWriteNotice(std::string* topic = nullptr);
// The line on `topic` (not empty) that waits, taken (CP932); empty when none does.
std::string TakeNoticeOn(std::string_view topic);
// The newest line to be read first that waits (PostFirstNotice), taken (CP932), its topic in *topic; empty when none.
std::string TakeFirstNotice(std::string* topic);
bool HasWriteNotice();
// Forgets every failure and notice (for tests).
void ResetWriteReports();
