#include "shell/splashf.h"

#include <SDL_hints.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/vxstream.h"
#include "graphics/zorgbbits.h"
#include "platform/drawnbox.h"
#include "platform/instance.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/text.h"
#include "shell/gamedata.h"
#include "shell/gamet.h"
#include "shell/noticebar.h"
#include "shell/playernews.h"
#include "shell/reasontext.h"
#include "shell/savefile.h"
#include "shell/startmarks.h"

namespace {

constexpr const char* kGameError = "Game Error";
constexpr const char* kLockFileName = "QUILL_MARCHER_QM.lock";
constexpr std::uint32_t kPlainSplash = 0x202838;

// The command-line switches and the flag each switches on.
struct Switch {
  const char* name;
  std::atomic<std::uint8_t>* flag;
};
const Switch kSwitches[] = {{"WINDOW", &WindowMode}, {"FPS", &ShowFPS}};

// The display ended the session: what the player is told on standard error.
std::string DisplayLostMessage(const std::string& display) {
  const std::string name = display.empty() ? "the display" : "the display " + display;
  return name + " went away (its X server ended or the connection to it broke): the game ended as at the end of a"
                " session, saving its records and settings";
}

constexpr const char* kSavedAnyway = "記録と設定は保存しました。";

// The files the game writes as it ends, and what they keep in the player's words.
struct EndFile {
  std::string host;
  const char* what;
};
std::array<EndFile, 2> EndFiles() { return {{{SystemSaveHostPath(), "記録"}, {SettingsHostPath(), "設定"}}}; }

// The records and settings whose last write failed, for the player at the end (UTF-8): what was not saved, each
// file with the reason, and the save folder; empty when both were written.
std::string UnsavedAtTheEnd() {
  std::string what, lines;
  for (const EndFile& f : EndFiles()) {
    const std::string reason = WriteFailureOf(f.host);
    if (reason.empty()) continue;
    what += (what.empty() ? "" : "と") + std::string(f.what);
    lines += "\n" + FileNameOf(f.host) + "：" + reason;
  }
  if (what.empty()) return {};
  return what + "を保存できませんでした。今回のプレイの" + what + "は次に起動したときに残っていません。" + lines +
         "\n保存先：" + GetSaveFolderHost();
}

// A notice that says again what the box says of a file that could not be saved: the file's name with its reason.
bool SaidOfAnUnsavedFile(const std::string& notice) {
  for (const EndFile& f : EndFiles()) {
    const std::string reason = WriteFailureOf(f.host);
    if (!reason.empty() && notice.find(FileNameOf(f.host)) != std::string::npos &&
        notice.find(reason) != std::string::npos)
      return true;
  }
  return false;
}

// The notices the player has not read and the box does not say already, each on a line of its own, after a blank
// line when something comes before.
std::string NoticeLines(const std::string& before, const std::vector<std::string>& notices) {
  std::string text = before, lines;
  for (const std::string& notice : notices)
    if (!SaidOfAnUnsavedFile(notice) && before.find(notice) == std::string::npos)  // the damaged data of an error
      lines += (lines.empty() ? "" : "\n") + notice;
  if (lines.empty()) return text;
  return text + (text.empty() ? "" : "\n\n") + lines;
}

// Start-up failed: the message, why for the terminal when there is more to say, and `detail` for the player.
int StartFailed(const std::string& why, const std::string& detail = {}) {
  if (!why.empty()) std::fprintf(stderr, "qorm: %s\n", why.c_str());
  ShowInitFailed(detail);
  return 1;
}

}  // namespace

std::optional<platform::msgbox::Message> EndingBox(const std::string& fatalMessage,
                                                  const std::vector<std::string>& notices) {
  const std::string unsaved = UnsavedAtTheEnd();
  if (!fatalMessage.empty())
    return platform::msgbox::Message{platform::msgbox::Kind::kError, kGameError,
                                     NoticeLines(fatalMessage + "\n" + (unsaved.empty() ? kSavedAnyway : unsaved), notices)};
  const std::string text = NoticeLines(unsaved, notices);
  if (text.empty()) return std::nullopt;
  return platform::msgbox::Message{unsaved.empty() ? platform::msgbox::Kind::kInformation : platform::msgbox::Kind::kWarning,
                                   kGameTitle, text};
}

std::vector<platform::mainloop::HotKey> GameHotKeys() {
  return {{0, SDL_SCANCODE_PRINTSCREEN, false},
          {1, SDL_SCANCODE_PRINTSCREEN, true},
          {2, SDL_SCANCODE_RETURN, true},
          {2, SDL_SCANCODE_KP_ENTER, true}};
}

void ApplyCommandLineSwitches(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    std::string word = a.substr(1);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Switch& s : kSwitches)
      if (word == s.name) s.flag->store(1);
  }
}

std::string GameFolder() {
  if (const char* data = std::getenv("QORM_DATA"); data != nullptr && *data != '\0') return data;
  const std::string exe = platform::process::ExecutablePath();
  return exe.empty() ? std::string() : std::filesystem::path(exe).parent_path().string();
}

std::string InstanceLockPath() {
  std::string fallback = GetSaveFolderHost();
  if (fallback.empty()) fallback = platform::process::CurrentDirectory();
  std::string folder = platform::instance::LockFolder(fallback);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kLockFileName;
}

// ---- The launcher ---------------------------------------------------------------------------------------------

TSplashForm::TSplashForm(platform::video::Window& window, platform::input::Input& input)
    : window_(window), input_(input), wake_(tasks_) {
  hotKeys_ = std::make_unique<platform::mainloop::HotKeyFilter>(GameHotKeys(), [this](int id) {
    tasks_.Post([this, id] {
      if (gameForm_) gameForm_->OnHotKey(id);
    });
  });
}

TSplashForm::~TSplashForm() {
  hotKeys_.reset();
  gameForm_.reset();
  tasks_.Clear();
}

void TSplashForm::Post(std::function<void()> task) { tasks_.Post(std::move(task)); }

void TSplashForm::Terminate() {
  terminated_ = true;
  tasks_.Post({});  // wakes the loop
}

void TSplashForm::ShowSplash() {
  TZoRGBBits picture;
  picture.SetBitDepth(bd32);
  picture.SetPixFormat(pf32_888);
  VXFileStreamW file(u"Splash.jpg", VXFileRead);
  const bool loaded = file.IsOpen() && picture.DrawJpegStream(&file, 0, 0) && picture.Lock();
  platform::video::Picture view;
  if (loaded) {
    view = {picture.GetBits(), picture.GetPitch(),
            {picture.GetWidth(), picture.GetHeight(), platform::video::PixelLayout::Bgrx32}};
  }
  std::string error;
  if (!window_.DisplayLost()) {
    splash_ = platform::splash::Splash::Create(loaded ? &view : nullptr, kPlainSplash, &error);
    if (!splash_) std::fprintf(stderr, "qorm: no splash: %s\n", error.c_str());
  }
  if (loaded) picture.Unlock();
  window_.PumpEvents(0, [this](const SDL_Event& e) { HandleEvent(e); });
}

bool TSplashForm::OnFirstIdle() {
  ShowSplash();
  MarkStart("splash");
  TGameFormSetup setup;
  setup.application = this;
  setup.presenter = &window_.presenter();
  setup.input = &input_;
  setup.gameThread = MakeGameThread;
  setup.onFrameWork = onFrameWork_;
  gameForm_ = std::make_unique<TGameForm>(nullptr, setup);
  gameForm_->FormCreate();
  MarkStart("gameform");
  if (gameForm_->GetState() != lsStartFailed) {
    if (!window_.DisplayLost()) platform::mainloop::ShowAndRaise(window_.sdlWindow());
    framesBeforeGame_ = window_.FramesShown();
    gameForm_->FormShow();
    MarkStart("shown");
  }
  // SDL would wait for the dead display to answer the window's hiding, for ever: the ending process keeps it.
  if (window_.DisplayLost())
    (void)splash_.release();
  else
    splash_.reset();
  return gameForm_->GetState() != lsStartFailed;
}

void TSplashForm::EndSession() {
  sessionEnded_ = true;
  if (gameForm_ && gameForm_->IsShown())
    gameForm_->RequestQuit(false);
  else
    Terminate();
}

void TSplashForm::HandleEvent(const SDL_Event& e) {
  if (wake_.Handle(e)) return;
  using platform::mainloop::WindowEvent;
  switch (platform::mainloop::Classify(e, window_.sdlWindow())) {
    case WindowEvent::kClose:
      if (gameForm_)
        gameForm_->Close();
      else
        Terminate();
      break;
    case WindowEvent::kQuit: EndSession(); break;
    case WindowEvent::kEnter:
      if (gameForm_) gameForm_->CMMouseEnter();
      break;
    case WindowEvent::kLeave:
      if (gameForm_) gameForm_->CMMouseLeave();
      break;
    case WindowEvent::kOther: break;
  }
}

void TSplashForm::Run() {
  while (!terminated_) {
    window_.PumpEvents(100, [this](const SDL_Event& e) { HandleEvent(e); });
    if (!displayGone_ && window_.DisplayLost()) {
      displayGone_ = true;
      EndSession();
    }
    if (gameForm_) gameForm_->DispatchInput();
    if (onFirstFrame_ && window_.FramesShown() > framesBeforeGame_) std::exchange(onFirstFrame_, {})();
    if (onFramesShown_ && window_.FramesShown() > framesSeen_) {
      framesSeen_ = window_.FramesShown();
      if (!onFramesShown_(window_)) onFramesShown_ = {};
    }
  }
}

// ---- The program ----------------------------------------------------------------------------------------------

namespace {

// Where a termination signal goes: the launcher while it runs, else only a flag for the start-up to look at.
class SessionEnd {
public:
  void Request() {
    std::lock_guard guard(lock_);
    requested_ = true;
    if (launcher_ != nullptr) launcher_->Post([app = launcher_] { app->EndSession(); });
    // A question box open on the main thread (the close question) would hold the request until someone answered.
    platform::drawnbox::DismissShown();
  }
  // While it lives, requests go to the launcher; false when one came before.
  class Route {
  public:
    Route(SessionEnd& end, TSplashForm& app) : end_(end) {
      std::lock_guard guard(end_.lock_);
      end_.launcher_ = &app;
    }
    ~Route() {
      std::lock_guard guard(end_.lock_);
      end_.launcher_ = nullptr;
    }
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

  private:
    SessionEnd& end_;
  };
  bool Requested() {
    std::lock_guard guard(lock_);
    return requested_;
  }

private:
  std::mutex lock_;
  bool requested_ = false;
  TSplashForm* launcher_ = nullptr;
};

int RunLauncher(const TRunOptions& options, SessionEnd& sessionEnd) {
  // SDL must neither catch the termination signals nor quit by itself when the last window closes.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  platform::input::Input input;
  platform::video::Window::Options windowOptions;
  windowOptions.titleUtf8 = kGameTitle;
  windowOptions.hidden = true;
  windowOptions.input = &input;
  if (const std::string cache = GetCacheFolderHost(); !cache.empty()) windowOptions.composeCacheFolder = cache + "X11";
  std::string error;
  std::unique_ptr<platform::video::Window> window = platform::video::Window::Create(windowOptions, &error);
  if (!window) return StartFailed(error);
  MarkStart("window");

  int status = 0;
  bool ran = false, sessionEnded = false;
  std::string fatal, fatalMessage;
  std::vector<std::string> notices;  // made as the game ended (the last save), or cut short by its end
  {
    TSplashForm app(*window, input);  // before anything is queued for the window: see HotKeyFilter
    window->ShowCursor(false);
    if (options.onFirstFrame) app.SetOnFirstFrame([&] { options.onFirstFrame(app); });
    if (options.onFramesShown) app.SetOnFramesShown(options.onFramesShown);
    app.SetOnFrameWork(options.onFrameWork);
    SessionEnd::Route route(sessionEnd, app);
    if (sessionEnd.Requested()) return 0;  // asked to end before the game began
    if (app.OnFirstIdle()) {
      ran = true;
      app.Run();
      if (options.onLoopEnd) options.onLoopEnd(app);
    } else {
      status = 1;  // the game window said why
    }
    sessionEnded = app.SessionEnded();
    if (TGameForm* form = app.GetGameForm()) {
      fatal = form->GetFatalError();
      fatalMessage = form->GetFatalMessage();
      notices = form->TakeUnreadNotices();
    }
  }  // the game window is destroyed here (its settings are saved)
  SaveWindowMode();
  for (std::string& notice : TakeWaitingNotices()) notices.push_back(std::move(notice));
  const bool displayLost = window->DisplayLost();
  if (displayLost) {
    if (!fatal.empty()) std::fprintf(stderr, "qorm: %s\n", fatal.c_str());
    std::fprintf(stderr, "qorm: %s\n", DisplayLostMessage(window->DisplayName()).c_str());
    status = 1;
  } else if (status == 0 && !fatal.empty()) {
    std::fprintf(stderr, "qorm: %s\n", fatal.c_str());
    platform::msgbox::Show(*EndingBox(fatalMessage.empty() ? fatal : fatalMessage, notices));
    status = 1;
  } else if (ran && !sessionEnded) {
    // The player quit: a session that was not saved, and what the last save did, are said before the window goes.
    // (At the end of the desktop session nobody may be there to answer; standard error has said it.)
    if (const auto box = EndingBox({}, notices)) platform::msgbox::Show(*box);
  }
  window.reset();
  return status;
}

}  // namespace

int RunGame(int argc, char** argv, const TRunOptions& options) {
  platform::process::SetUpAllocator();
  platform::process::SetCommandLine(argc, argv);
  try {
    SessionEnd sessionEnd;
    // Before any thread starts: the signals stay blocked everywhere and come to the watcher.
    platform::signals::SignalWatch signals([&](int) { sessionEnd.Request(); });

    const std::string folder = GameFolder();
    if (folder.empty()) return StartFailed("the game folder is not known", "ゲームフォルダが分かりません。");
    if (!platform::process::SetCurrentDirectory(folder)) {
      const int error = errno;
      return StartFailed("cannot enter the game folder " + folder + ": " + std::strerror(error),
                         "ゲームフォルダ " + folder + " に入れません（" + SystemReasonText(error) + "）。");
    }

    platform::instance::InstanceLock::Result held;
    std::string lockError;
    const std::string lockPath = InstanceLockPath();
    const auto lock = platform::instance::InstanceLock::Acquire(lockPath, held, &lockError);
    const int lockErrno = errno;
    if (held == platform::instance::InstanceLock::Result::kHeldElsewhere) return 0;
    if (!lock)
      return StartFailed(lockError, "二重起動を防ぐファイル " + lockPath + " を使えません（" +
                                        SystemReasonText(lockErrno) + "）。");

    RemoveStaleSaveTemporaries(std::time(nullptr));
    LoadSystemIni();
    ApplyCommandLineSwitches(platform::process::CommandLine());
    MarkStart("settings");
    return RunLauncher(options, sessionEnd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm: %s\n", platform::text::Cp932ToUtf8(e.what()).c_str());
    platform::msgbox::Show({platform::msgbox::Kind::kError, kGameError, platform::text::Cp932ToUtf8(e.what())});
  } catch (...) {
    platform::msgbox::Show({platform::msgbox::Kind::kError, kGameError, "unknown error"});
  }
  return 1;
}
