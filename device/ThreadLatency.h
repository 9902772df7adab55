#pragma once

// Scheduler hint for threads that must act within a fraction of a
// millisecond of being woken (the HID read threads).
namespace threadlatency {

// Asks for run slices of the given length for the calling thread, so that
// its wake-ups preempt a busy processor instead of waiting for the running
// task's slice to end; 0 gives the default back. The thread's policy and
// nice value stay as they are. Where the scheduler has no such request
// (kernels before 6.12, other systems) nothing changes. True when the
// request was taken.
bool setSlice(int microseconds);

} // namespace threadlatency
