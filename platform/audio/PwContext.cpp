/*
 * Makes a PipeWire context on the caller's loop, trying two configurations in turn.
 */
#include "PwContext.h"

#include <pipewire/pipewire.h>

pw_context *pal::newAudioClientContext(pw_loop *loop)
{
    if (pw_context *context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0))
        return context;
    return pw_context_new(loop, nullptr, 0);
}
