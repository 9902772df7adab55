/*
 * Picks the process-wide audio system anew at each call: a set instance first, then the provider,
 * else the simulated one. Each setter clears the other's slot, so the later call decides.
 */
#include "AudioSystem.h"
#include "SimAudioSystem.h"

#include <atomic>

namespace pal {

namespace {
std::atomic<AudioSystem *> g_system{nullptr};
std::atomic<AudioSystem &(*)()> g_provider{nullptr};
}

AudioSystem &audioSystem()
{
    if (AudioSystem *s = g_system.load(std::memory_order_acquire))
        return *s;
    // Runs at every lookup, so the provider itself must return the same instance each time.
    if (auto provider = g_provider.load(std::memory_order_acquire))
        return provider();
    return SimAudioSystem::instance();
}

void setAudioSystem(AudioSystem *system)
{
    g_provider.store(nullptr, std::memory_order_release);
    g_system.store(system, std::memory_order_release);
}

void setAudioSystemProvider(AudioSystem &(*provider)())
{
    g_system.store(nullptr, std::memory_order_release);
    g_provider.store(provider, std::memory_order_release);
}

} // namespace pal
