// Writes a small MPEG-1 test movie (mpeg1video with mp2 sound): each picture one grey level, or a moving texture.
//
//   makemovie FILE [WIDTH HEIGHT FRAMES] [--busy] [--silent]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/moviefile.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: makemovie FILE [WIDTH HEIGHT FRAMES] [--busy] [--silent]\n");
    return 2;
  }
  moviefile::Recipe recipe;
  int number = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--busy") == 0) recipe.busy = true;
    else if (std::strcmp(argv[i], "--silent") == 0) recipe.sound = false;
    else (number == 0 ? recipe.width : number == 1 ? recipe.height : recipe.frames) = std::atoi(argv[i]), ++number;
  }
  if (recipe.width < 16 || recipe.height < 16 || recipe.frames < 1)
    return std::fprintf(stderr, "makemovie: bad size\n"), 2;
  if (!moviefile::Write(argv[1], recipe)) return std::fprintf(stderr, "makemovie: cannot write %s\n", argv[1]), 1;
  return 0;
}
