#pragma once

namespace klv::test {

// Moves the calling thread into a network namespace of its own with the
// loopback device up. Threads and processes it starts afterwards, and every
// socket they open, live there too, so fixed ports such as the server's first
// candidate cannot be taken by another test's client socket. False when the
// namespace cannot be made (it needs CAP_SYS_ADMIN).
bool enterPrivateNetwork();

// Brings the calling thread's loopback device up; a new network namespace
// starts with it down.
bool bringLoopbackUp();

}  // namespace klv::test
