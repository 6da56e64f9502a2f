// What can be read of a settings file's bytes.
//
// A file the store would not read back whole is damaged: its values would be lost at the next write. What can be
// read of one: UTF-16 text (by its byte-order mark, or by first characters that are ASCII with a zero byte)
// converted, UTF-8 byte-order marks at its start dropped, every run of NUL bytes a line break, a section line
// without its ']' closed, lines before the first section put under "[Game]" (its [Game] line was lost: the section
// of nearly every key), and of a file larger than kSettingsMaxBytes only the lines of its first half. The result
// read again is the same text and sound.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

// More than any settings file of the game's needs; a reader reads no more of a file than this.
inline constexpr std::size_t kSettingsMaxBytes = 1 << 20;

struct TSettingsText {
  std::string text;    // CP932, as the store reads it
  std::string damage;  // what in the file's own bytes would not read back whole, in words; empty when nothing
};

// The readable text of a settings file's bytes; `cut`: the file went on past them (it is larger than
// kSettingsMaxBytes).
TSettingsText ReadableSettings(std::string bytes, bool cut);
