// The end of an X connection as a state instead of the end of the process. When the X server ends (a logout, a
// dropped remote display), Xlib's default is to print a line and exit from inside whatever Xlib call found the
// broken connection, on whatever thread made it, while the program's other threads still run. A program that has
// records to save ends in order instead: it looks at the state, and stops using the connection.
//
// Going back into the Xlib call that found the break is safe only for some calls (asking whether events are
// pending, sending requests); others go on to use a reply that never came, or wait for it for ever. So a thread
// marks the stretches of its Xlib use that may be returned to (Returnable); a break found elsewhere ends the process
// at once with status 1 and the watch's last words, before anything crashes.
#pragma once

#include <atomic>
#include <string>

namespace platform::xloss {

// From now on, when the Xlib connection `display` (a Display*) breaks, the flag returned becomes true and Xlib
// returns from the call that found the break instead of ending the process (or, outside a Returnable stretch,
// `lastWords` go to standard error as one line and the process ends with status 1). The flag lives as long as the
// program. Xlib's own message about a broken connection is not printed for any connection: the program says what
// happened. Once the flag is set, nothing may use the connection again, not even to close it.
const std::atomic<bool>& Watch(void* display, std::string lastWords);

// While one lives, a break found by the calling thread's Xlib calls returns to them (see above). Nests.
class Returnable {
public:
  Returnable();
  ~Returnable();
  Returnable(const Returnable&) = delete;
  Returnable& operator=(const Returnable&) = delete;
};

}  // namespace platform::xloss
