// The end of an X connection as a state instead of the end of the process. When the X server ends (a logout, a
// dropped remote display), Xlib's default is to print a line and exit from inside whatever Xlib call found the
// broken connection, on whatever thread made it, while the program's other threads still run. A program that has
// records to save ends in order instead: it looks at the state, and stops using the connection.
#pragma once

#include <atomic>

namespace platform::xloss {

// From now on, when the Xlib connection `display` (a Display*) breaks, the flag returned becomes true and Xlib
// returns from the call that found the break instead of ending the process. The flag lives as long as the program.
// Xlib's own message about a broken connection is not printed for any connection: the program says what happened.
// Once the flag is set, nothing may use the connection again, not even to close it.
const std::atomic<bool>& Watch(void* display);

}  // namespace platform::xloss
