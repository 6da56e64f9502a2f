// A crafted song played through the music game: the real unit in the real game window without a display
// (fuzz/headless_game.h), from the opening curtain to its result. The input is the song's main part, as a damaged or
// crafted song could hold it: the first byte chooses the options (bits 0-1 the level, 2 auto play, 3-4 the lyrics
// mode, 5 the wave timing, 6 character motions, 7 background animations), then "SONG.ID" (with its options line),
// the chart "Song.txt" (key sounds by name, lyrics), the stage script "Anime.txt" (stage events) and two motion
// files "m0.txt" and "m1.txt", separated by lines "@@". The part also holds a picture strip "s.png", a sheet
// "c.png", a background "b.bmp" and a sound "t.wav"; the song's key sounds are "DO.WAV", "RE.WAV", "MI.WAV" and
// "fa.wav", its audio a second of "song.wav". The song is played with keys struck on the frames the input's bytes
// choose, on a clock moved by hand with the sound mixed for the same time, until the unit hands over its result or
// 12 seconds have passed; whatever the files hold, the score and the gauge stay in their ranges.
// Links: music
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL_scancode.h>

#include "core/vxcallback.h"
#include "device/dinputu.h"
#include "device/gameservices.h"
#include "device/zodsound.h"
#include "fuzz/headless_game.h"
#include "music/musicu.h"
#include "tests/music/songfiles.h"

namespace {

constexpr char kSong[] = "QF01";
constexpr int kStepMs = 200;
constexpr int kSteps = 60;
// Keys the player strikes: the home row, the ends of the rows above and below it, and the continue prompt's answers.
constexpr SDL_Scancode kKeys[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D,         SDL_SCANCODE_F,
                                  SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,         SDL_SCANCODE_SEMICOLON,
                                  SDL_SCANCODE_Q, SDL_SCANCODE_P, SDL_SCANCODE_Z,         SDL_SCANCODE_SLASH,
                                  SDL_SCANCODE_Y, SDL_SCANCODE_N, SDL_SCANCODE_N};

// The music game's pictures of the game data, at the sizes the screen cuts them at, and the song's fixed files.
void FillGame(HeadlessGame& g) {
  const struct {
    const char* name;
    int w, h;
  } pictures[] = {{"SongCurtain.png", 640, 48},   {"SongSheet.bmp", 486, 180},    {"SongNote.png", 135, 132},
                  {"SongAlphabet.png", 270, 69}, {"SongGclef.png", 96, 240},     {"SongScoreFrame.bmp", 154, 180},
                  {"SongPopLarge.bmp", 19, 440}, {"SongPopSmall.bmp", 8, 220},   {"SongScore.bmp", 12, 200},
                  {"SongHitLamp.bmp", 25, 27},   {"SongCapAuto.png", 166, 192},  {"SongCapDemo.png", 166, 192},
                  {"SongCount.png", 420, 1440},  {"SongCountYN.png", 250, 100},  {"SongFrameTop.png", 576, 16},
                  {"SongFrameLeft.png", 32, 300}};
  for (const auto& p : pictures) {
    const bool png = std::strstr(p.name, ".png") != nullptr;
    g.game.Write(std::string("Game_Pak/") + p.name,
                 png ? songfiles::Png(p.w, p.h, 0xC0406080) : songfiles::Bmp(p.w, p.h, 0x406080));
  }
  const std::string part = std::string("Song/") + kSong + "/song/";
  g.game.Write(part + "s.png", songfiles::Png(64, 192, 0xFF808080));
  g.game.Write(part + "c.png", songfiles::Png(128, 96, 0xFF8080C0));
  g.game.Write(part + "b.bmp", songfiles::Bmp(4, 4, 0x404040));
  g.game.Write(part + "t.wav", songfiles::Wave(441, 1100));
  g.game.Write(part + "curtain.png", songfiles::Png(480, 48, 0xFFE0E0E0));
  const char* const tones[] = {"DO.WAV", "RE.WAV", "MI.WAV", "fa.wav"};
  for (int i = 0; i < 4; ++i)
    g.game.Write(std::string("Song/") + kSong + "/key/" + tones[i], songfiles::Wave(1764, 550 - 80 * i));
  g.game.Write(std::string("Song/") + kSong + "/song.wav", songfiles::Wave(44100, 220));
}

// The input's parts after the options byte, split at lines "@@".
std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (std::size_t at = 0; parts.size() < 5;) {
    const std::size_t end = parts.size() < 4 ? input.find("\n@@\n", at) : std::string::npos;
    parts.push_back(input.substr(std::min(at, input.size()), end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 4;
  }
  parts.resize(5);
  return parts;
}

// The song stream's refill thread has taken what the output played (the song's position follows what was mixed).
void WaitForRefill(const TMusicUnit& unit) {
  DirectX::TDSoundStream* stream = unit.GetSongStream();
  DirectX::TDSoundThread* thread = stream != nullptr ? stream->GetNotifyThread() : nullptr;
  for (int i = 0; thread != nullptr && !thread->IsIdle() && i < 100000; ++i) std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  static HeadlessGame& game = HeadlessGame::Get(FillGame);
  // Kept to the end, as the window is: the panels' own thread-local buffers go before static objects would.
  static TMusicUnit& unit = *new TMusicUnit(nullptr);
  game.results.clear();

  const std::vector<std::string> parts = Parts(data + 1, size - 1);
  const char* const names[] = {"SONG.ID", "Song.txt", "Anime.txt", "m0.txt", "m1.txt"};
  for (int i = 0; i < 5; ++i) game.game.Write(std::string("Song/") + kSong + "/song/" + names[i], parts[i]);

  const std::uint8_t options = data[0];
  unit.SetRankMode(options & 3);
  unit.SetAutoMode(options >> 2 & 1);
  unit.SetWordMode(options >> 3 & 3);
  unit.SetTimingMode(options >> 5 & 1);
  unit.SetCharAnime(options >> 6 & 1);
  unit.SetBGAnime(options >> 7);
  TSongID id{};
  std::memcpy(id.data(), kSong, 4);
  if (!unit.Open(FileMan, id)) return 0;

  game.form->AttachPanel(unit.MusicPanel);
  game.form->SetKeyboardEnabled(true);
  game.form->SetOnFrameInput(VXCallback2<TMusicUnit, void, int, TDInputUnit*>(&unit, &TMusicUnit::MusicProc));
  game.form->BeginMusicMode();
  game.form->SetResultPending(false);
  unit.Start();
  platform::audio::ManualSink* sink = GameServices()->GetSound()->GetManualSink();
  for (int step = 0; step < kSteps && game.results.empty(); ++step) {
    const std::uint8_t strike = size > 1 ? data[1 + step % (size - 1)] : 0;
    if (strike % 3 == 0) {
      const SDL_Scancode key = kKeys[strike / 3 % std::size(kKeys)];
      game.input.KeyChanged(key, true, false);
      game.input.KeyChanged(key, false, false);
    }
    if (sink != nullptr) sink->Pump(44100 * kStepMs / 1000);
    WaitForRefill(unit);
    game.Step(kStepMs);
    if (unit.GetScore() < 0 || unit.GetScore() > TMusicUnit::kScoreMax || unit.GetGauge() < 0 ||
        unit.GetGauge() > TMusicUnit::kGaugeMax)
      std::abort();
  }
  unit.Stop();
  game.form->SetOnFrameInput(TFrameInputHook());
  game.form->DetachPanel(unit.MusicPanel);
  unit.Close();
  return 0;
}
