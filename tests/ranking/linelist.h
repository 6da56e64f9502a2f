// Line lists as vectors of strings, for comparing them in tests: the game's string lists, and a text file's lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vxstrlist.h"

inline std::vector<std::string> Lines(const VXStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i).c_str());
  return lines;
}

inline VXStringList List(const std::vector<std::string>& lines) {
  VXStringList list;
  for (const std::string& line : lines) list.Add(line.c_str());
  return list;
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
