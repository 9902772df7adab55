#pragma once
// Counts the heap allocations and frees made through operator new and delete
// by threads that armed the counter (a real-time callback arms itself, or is
// armed on its own thread). Link AllocationCounter.cpp into the test program:
// it replaces the global operator new and delete.
namespace alloccount {

// For the calling thread.
void arm();
void disarm();
bool armed();

void reset();
long allocations();
long frees();

} // namespace alloccount
