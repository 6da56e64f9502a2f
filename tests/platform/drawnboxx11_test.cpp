// Label: threads
// The box the program draws itself on an X server of the test's own: how it waits for its events there.
#include <gtest/gtest.h>

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/drawnbox.h"
#include "support/environment.h"
#include "support/waitfor.h"
#include "support/xserver.h"

// Xlib's names (None, Status, Bool) last: they are macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace {

// The windows that X requests sent events to, from every client of the server, as the server ran them (the RECORD
// extension): a recording of its own on two connections of its own.
class SentEvents {
public:
  explicit SentEvents(const char* display) : control_(XOpenDisplay(display)), data_(XOpenDisplay(display)) {
    if (control_ == nullptr || data_ == nullptr) return;
    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) return;
    range->core_requests.first = range->core_requests.last = X_SendEvent;
    XRecordClientSpec all = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &all, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    if (context_ != 0 && XRecordEnableContextAsync(data_, context_, &SentEvents::Intercepted,
                                                   reinterpret_cast<XPointer>(this)) == 0)
      context_ = 0;
  }
  ~SentEvents() {
    if (context_ != 0 && !ended_) Stop();
    if (context_ != 0) XRecordFreeContext(control_, context_);
    if (data_ != nullptr) XCloseDisplay(data_);
    if (control_ != nullptr) XCloseDisplay(control_);
  }
  bool Recording() const { return context_ != 0; }
  unsigned long Root() const { return DefaultRootWindow(control_); }

  // Ends the recording and gives the windows, in order, of every event sent before the end.
  std::vector<unsigned long> Stop() {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    EXPECT_TRUE(WaitFor([&] {
      pollfd p{ConnectionNumber(data_), POLLIN, 0};
      poll(&p, 1, 10);
      XRecordProcessReplies(data_);
      return ended_;
    })) << "the recording did not end";
    return windows_;
  }

private:
  static void Intercepted(XPointer self, XRecordInterceptData* d) {
    auto* s = reinterpret_cast<SentEvents*>(self);
    if (d->category == XRecordFromClient && d->data_len * 4 >= sz_xSendEventReq) {
      xSendEventReq request;
      std::memcpy(&request, d->data, sizeof request);
      s->windows_.push_back(request.destination);
    }
    if (d->category == XRecordEndOfData) s->ended_ = true;
    XRecordFreeData(d);
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  std::vector<unsigned long> windows_;
  bool ended_ = false;
};

}  // namespace

// On X11, events that other threads queue while the box waits reach it without an X event sent to the program's
// windows: such an event, sent to the box on a connection of SDL's own, could reach the server after the answered
// box's window was gone, and Xlib would end the program at its exit with a BadWindow error. Another thread queues
// events one at a time, each once the box took the one before, and then the session's end.
TEST(DrawnBox, EventsQueuedWhileItWaitsSendNoXEvents) {
  XServer x;
  if (!x.Started()) GTEST_SKIP() << x.Why();
  Environment env;
  env.Set("DISPLAY", x.Display());
  env.Set("SDL_VIDEODRIVER", "x11");
  // No session bus: where none runs, libdbus would try to start one for SDL and leak on the way.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  SentEvents sent(x.Display());
  ASSERT_TRUE(sent.Recording()) << "the X server records nothing";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  struct Watch {
    Uint32 type = 0;
    std::thread queuer;
  } watch;
  watch.type = SDL_RegisterEvents(1);
  const SDL_EventFilter queueOnShow = [](void* data, SDL_Event* e) {
    auto& w = *static_cast<Watch*>(data);
    if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_SHOWN || w.queuer.joinable()) return 1;
    w.queuer = std::thread([type = w.type] {
      for (int i = 0; i < 20; ++i) {
        SDL_Event queued{};
        queued.type = type;
        SDL_PushEvent(&queued);
        WaitFor([&] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type) == 0; });
      }
      platform::drawnbox::DismissShown();
    });
    return 1;
  };
  SDL_AddEventWatch(queueOnShow, &watch);
  EXPECT_EQ(platform::drawnbox::Show("QORM", "ゲームを終了しますか？", {{"OK", 1}, {"Cancel", 0}}), 0);
  ASSERT_TRUE(watch.queuer.joinable()) << "the box did not show";
  watch.queuer.join();
  SDL_DelEventWatch(queueOnShow, &watch);
  // Sent to the root window are the requests to the window manager (none runs here).
  const std::vector<unsigned long> windows = sent.Stop();
  EXPECT_EQ(windows.size() - std::count(windows.begin(), windows.end(), sent.Root()), 0u)
      << "X events were sent to the program's own windows";
  // SDL's video stays open to the end of this program: closing its X display after a window's surface leaves memory
  // of libraries it unloads behind (112 bytes), which the leak checker would take for this test's.
}
