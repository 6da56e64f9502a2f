// The scenes of the event pictures bg500 .. bg513, each a moment of the story drawn at any size (the full pictures,
// a larger one that scrolls, the album's thumbnails): the festival on the hill last summer, Kanade at the piano
// after school, the first time the three played together, the moon's road on the river, the promise, the school
// under the stars the night before the festival (a tall picture: the sky above, the school below), a wish on a
// falling star, the festival on the hill at dusk, the lullaby in the music room, the three on the stage at night,
// the parade along the river, the promise kept, the last player on the emptied stage, and a falling star in the
// winter snow. The lower left of every scene stays dark enough for a light caption.
#pragma once

#include "tools/mkdemo/canvas.h"
#include "tools/mkdemo/style.h"

namespace mkdemo {

inline constexpr int kEventScenes = 14;

// Scene `index` (0 .. kEventScenes - 1) over the whole picture; a picture 640 units wide, its height in proportion.
void EventScene(Picture& picture, const Style& style, int index);

// The festival of scene 7 after dark, with no caption: the stage's picture of the hill once night has come.
void FestivalAfterDark(Picture& picture, const Style& style);

}  // namespace mkdemo
