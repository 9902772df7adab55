#pragma once

// Scheduler hint for threads that must act within a fraction of a
// millisecond of being woken (the HID read threads).
class QDBusConnection;
class QString;

namespace threadlatency {

// Asks for run slices of the given length for the calling thread, so that
// its wake-ups preempt a busy processor instead of waiting for the running
// task's slice to end; 0 gives the default back. The thread's policy and
// nice value stay as they are. Where the scheduler has no such request
// (kernels before 6.12, other systems) nothing changes. True when the
// request was taken.
bool setSlice(int microseconds);

// Asks for real-time scheduling (SCHED_FIFO at `priority`, not inherited by
// children) for the calling thread: directly where the process may, else
// through RealtimeKit on the system bus, as desktop audio threads get it.
// False, with the reason in *why, when neither grants it; the thread then
// keeps its policy.
bool setRealtime(int priority, QString *why = nullptr);

// The RealtimeKit request alone, on the given bus. The process's
// RLIMIT_RTTIME is lowered to what the service allows first, as it demands.
bool setRealtimeThroughRtkit(const QDBusConnection &bus, int priority, QString *why = nullptr);

} // namespace threadlatency
