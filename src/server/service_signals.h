// The signals a service manager sends: SIGTERM and SIGINT stop the server in
// order, SIGHUP reopens the log and rereads permitidos.txt. They are blocked
// in every thread and taken by one thread with sigwait, so no handler ever
// runs in the middle of a request.
#pragma once

namespace quorv {

enum class ServiceSignal { kStop, kReload };

// Blocks the signals in the calling thread and in every thread it starts
// afterwards. Main thread, before any other thread exists (the console's
// writer included).
void block_service_signals();

// Waits for the next of the signals. The signal's name goes into `name`.
ServiceSignal wait_for_service_signal(const char*& name);

}  // namespace quorv
