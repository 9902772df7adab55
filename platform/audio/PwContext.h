#pragma once

struct pw_context;
struct pw_loop;

namespace pal {

// A PipeWire client context whose data thread runs real-time where the
// session allows it (the stock client-rt configuration: the rt module, else
// RealtimeKit), as desktop audio clients get; the default configuration when
// that one cannot be loaded. Null only when neither can be made.
pw_context *newAudioClientContext(pw_loop *loop);

} // namespace pal
