// Why a reader refused its data. The readers of pictures and sounds report failure by false, null or a stream that
// is not open, and never throw; where they refuse, they also name the reason here, on the calling thread, so that a
// tool or a log can say "file: reason", and its kind, so that the game can tell the player why in the player's words.
//
// A reader clears the reason when it starts (VXRefusalScope), so after a failed read the reason, when there is one,
// belongs to that read. A failure that named no reason leaves the text empty and the kind unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What kind of failure it is: what the player is told (shell/reasontext), where the English words go to a log.
enum class VXFaultKind : std::uint8_t {
  kUnknown,      // none named
  kSystem,       // the system refused: an errno says why
  kUnreadable,   // the data could not be read (the reader learnt no errno)
  kDamaged,      // the bytes contradict the file's own form: a checksum, a count, a stream that does not decode
  kCutShort,     // the file ends before its data does
  kNotThisKind,  // a file of another kind than the one asked for
  kUnsupported,  // of the kind asked for, in a form the game does not play
  kEmpty,        // the file holds nothing to play or read
  kTooLarge,     // more than the game takes
  kBadLine,      // a line of a text file that cannot be read (its number goes with it)
  kNoMemory,     // the memory for it was refused
  kNamesTaken,   // every name the game may give the file is taken
  kNotKeptAside, // a damaged file cannot be moved aside (an errno says why; EEXIST: its copies' names are folders)
  kOversized,    // a picture larger than the place it is shown in (the screen, the album)
  kCount,        // not a kind: how many there are (a new kind goes before it)
};

// A failure as the game carries it from where it is met to where it is told.
struct VXFault {
  VXFaultKind kind = VXFaultKind::kUnknown;
  int error = 0;     // kSystem, kNotKeptAside: the errno
  int line = 0;      // kBadLine: the line, from 1
  std::string what;  // in English words, for standard error
};

// A fault of the system, with strerror's words.
VXFault VXSystemFault(int error);

// The reason of the latest refusal on this thread since the last clear; "" when none.
const char* VXRefusal();
// Its kind; kUnknown when none was named.
VXFaultKind VXRefusalKind();
// The latest refusal as a fault; `otherwise` (kind and words) when none was named, and the kind `otherwise` when a
// reason was named without one (a decoder that words its library's message).
VXFault VXRefusalFault(VXFaultKind otherwiseKind, const char* otherwise);
// Records a reason (copied, cut to 255 bytes) and its kind and returns false, so that a reader can
// `return VXRefuse(VXFaultKind::kDamaged, "...")`. Without a kind: kUnknown (a caller's mistake rather than a file's).
bool VXRefuse(VXFaultKind kind, const char* reason);
bool VXRefuse(const char* reason);
// The same for readers that answer with a null pointer: `return VXRefuseNull(kind, "...")`.
std::nullptr_t VXRefuseNull(VXFaultKind kind, const char* reason);
std::nullptr_t VXRefuseNull(const char* reason);
void VXClearRefusal();

// A reason with its kind, as readers hand them on before refusing.
struct VXReason {
  VXFaultKind kind;
  const char* text;  // null: no reason
};
inline bool VXRefuse(const VXReason& reason) { return VXRefuse(reason.kind, reason.text); }

// Clears the reason when a read starts. Nested reads (a sound factory over its decoder) clear only at the outermost
// one, so that the inner reader's reason survives the outer one's failure.
class VXRefusalScope {
public:
  VXRefusalScope();
  ~VXRefusalScope();
  VXRefusalScope(const VXRefusalScope&) = delete;
  VXRefusalScope& operator=(const VXRefusalScope&) = delete;
};
