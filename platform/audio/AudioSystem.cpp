#include "AudioSystem.h"
#include "SimAudioSystem.h"

#include <atomic>

namespace pal {

namespace {
std::atomic<AudioSystem *> g_system{nullptr};
}

AudioSystem &audioSystem()
{
    if (AudioSystem *s = g_system.load(std::memory_order_acquire))
        return *s;
    return SimAudioSystem::instance();
}

void setAudioSystem(AudioSystem *system)
{
    g_system.store(system, std::memory_order_release);
}

} // namespace pal
