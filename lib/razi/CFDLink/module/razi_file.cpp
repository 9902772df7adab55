/*
 * Moves one file at a time between two nodes in numbered blocks, with a byte sum compared at the
 * end. The fetching side drives the exchange: it sends an open, then one request per block, then
 * an end request, and each accepted answer triggers the next send. The serving side only reacts to
 * those requests. Both roles share razi_task, where step is non-zero while fetching and serving is
 * set while a file is read for a peer. razi_file_init must come first, then razi_filesys_set, and
 * razi_file_run has to be called repeatedly, since retries and idle closing happen only there.
 */
#include "razi_file.h"
#include "../razi_ema.h"
#include "../razi_port.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

razi_file_task_t razi_task;
static razi_filesys_t file_fs;
static bool file_fs_set;
static void *file_user;
static razi_file_cb_t file_cb;
static razi_file_ext_cb_t file_ext_cb;

// An answer carries 5 bytes ahead of the data (status and block number), so 500 leaves 495 bytes
// of file data.
static constexpr uint16_t kBlockRoom = RAZI_FILE_MAX_BLOCK - 5;

static void file_reset_task()
{
    // Handle 0 is a valid open file, so a plain zero fill is not enough and the handle is set to
    // -1. This does not close anything; an open handle must be closed before the call or it is
    // lost.
    std::memset(&razi_task, 0, sizeof razi_task);
    razi_task.handle = -1;
}

void razi_file_init()
{
    // File system and callbacks are dropped here, so they have to be installed after this call,
    // not before it.
    std::memset(&file_fs, 0, sizeof file_fs);
    file_fs_set = false;
    file_user = nullptr;
    file_cb = nullptr;
    file_ext_cb = nullptr;
    file_reset_task();
    // All five ids share one handler, which sorts messages by type and id itself.
    for (uint16_t id : {RAZI_MSG_FILE_CTRL, RAZI_MSG_FILE_OPEN, RAZI_MSG_FILE_BLOCK, RAZI_MSG_FILE_END,
                        RAZI_MSG_FILE_TRANSFER})
        razi_module_register(id, razi_file_msg_r, nullptr);
}

int razi_filesys_set(const razi_filesys_t *fs, void *user)
{
    // The operations are checked before anything is stored, so a rejected table leaves the earlier
    // one in use.
    if (!fs || !fs->open)
        return 758;
    if (!fs->close)
        return 759;
    if (!fs->read)
        return 760;
    if (!fs->write)
        return 761;
    if (!fs->seek)
        return 762;
    if (!fs->size)
        return 763;
    // The table is copied and may go out of scope afterwards; user is kept as a bare pointer and
    // handed to each operation.
    file_fs = *fs;
    file_user = user;
    file_fs_set = true;
    return 0;
}

void razi_file_set_cb(razi_file_cb_t cb)
{
    file_cb = cb;
}

void razi_file_set_ext_cb(razi_file_ext_cb_t cb)
{
    file_ext_cb = cb;
}

static void file_event(int ev)
{
    // The callback gets a pointer to the live task, not a snapshot. A receiver that needs the
    // values later must copy them, because file_finish clears the task right after the event.
    if (file_cb)
        file_cb(ev, &razi_task);
}

static void file_close()
{
    if (razi_task.handle >= 0 && file_fs_set)
        file_fs.close(razi_task.handle, file_user);
    razi_task.handle = -1;
    razi_task.serving = 0;
}

// Ends the transfer: reports ev with the state as it was, then clears it.
static void file_finish(int ev)
{
    // The order matters: the file is closed before the event, so the callback can already reopen
    // it by name, and the reset comes last so that peer, names, size and sum are still readable in
    // the callback. Only handle and serving have changed by then.
    file_close();
    file_event(ev);
    file_reset_task();
}

static void put32(uint8_t *p, uint32_t v)
{
    // Low byte first whatever the host's byte order: 500 becomes F4 01 00 00.
    for (int b = 0; b < 4; ++b)
        p[b] = uint8_t(v >> (8 * b));
}

static int file_send(uint32_t address, uint16_t msgid, uint8_t type, int flags, const uint8_t *p, uint16_t len)
{
    // Steps of a running fetch pass flags 0 because razi_file_run repeats them; one-off requests
    // pass RAZI_RES_TRACK instead, as no step here stands behind them.
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = msgid;
    m.len = len;
    m.payload = len ? const_cast<uint8_t *>(p) : nullptr;
    return razi_res_send(flags, &m);
}

// Sends the request of the current step; each send is one try.
static void file_send_step()
{
    uint8_t p[RAZI_MAX_PAYLOAD];
    uint16_t len = 0;
    uint16_t id = 0;
    switch (razi_task.step) {
    case RAZI_FILE_STEP_OPEN: {
        // The name travels without its terminating zero; the receiver takes its length from the
        // message length minus the 3 bytes before it.
        const size_t n = std::strlen(razi_task.name);
        p[0] = razi_task.mode;
        p[1] = uint8_t(RAZI_FILE_MAX_BLOCK);
        p[2] = uint8_t(RAZI_FILE_MAX_BLOCK >> 8);
        std::memcpy(p + 3, razi_task.name, n);
        len = uint16_t(3 + n);
        id = RAZI_MSG_FILE_OPEN;
        break;
    }
    case RAZI_FILE_STEP_BLOCK:
        put32(p, razi_task.block);
        len = 4;
        id = RAZI_MSG_FILE_BLOCK;
        break;
    case RAZI_FILE_STEP_END:
        // Status byte 0, then the sum of the bytes received, which the server compares with its
        // own.
        p[0] = 0;
        put32(p + 1, razi_task.sum);
        len = 5;
        id = RAZI_MSG_FILE_END;
        break;
    default:
        return;
    }
    // Counting the try and stamping the time belong together: razi_file_run uses both to choose
    // between waiting, resending and giving up.
    ++razi_task.tries;
    razi_task.time = razi_clock;
    file_send(razi_task.peer, id, RAZI_TYPE_REQUEST, 0, p, len);
}

static void file_next_step(uint8_t step)
{
    // Resetting tries gives each block its own six sends, so a long file is not aborted for
    // scattered losses.
    razi_task.step = step;
    razi_task.tries = 0;
    file_send_step();
}

// A name of 1 to 63 bytes.
static bool file_name_ok(const char *s)
{
    if (!s)
        return false;
    // strnlen stops at 64, so an unterminated string is not read further; a result of 64 means no
    // zero was found and the name is too long.
    const size_t n = strnlen(s, RAZI_FILE_NAME);
    return n > 0 && n < size_t(RAZI_FILE_NAME);
}

// Asks the peer to take part in a transfer. The 0 returned says only that the request was handed
// on; a refusal arrives later as RAZI_FILE_EV_START_REFUSED.
static int file_request_transfer(uint32_t address, uint8_t kind, const char *first, const char *second)
{
    uint8_t p[1 + 2 * RAZI_FILE_NAME];
    const size_t a = std::strlen(first) + 1;
    const size_t b = std::strlen(second) + 1;
    p[0] = kind;
    std::memcpy(p + 1, first, a);
    std::memcpy(p + 1 + a, second, b);
    file_send(address, RAZI_MSG_FILE_TRANSFER, RAZI_TYPE_REQUEST, RAZI_RES_TRACK, p, uint16_t(1 + a + b));
    return 0;
}

int razi_file_start(uint32_t address, uint8_t kind, const char *name, const char *path)
{
    if (address == razi_ro_get_self())
        return 788;
    if (!file_fs_set)
        return 789;
    // Upload and pull need an idle task as well, because the peer's reaction makes this node serve
    // or fetch a file itself.
    if (razi_task.step != RAZI_FILE_IDLE_STEP)
        return 790;
    if (razi_task.handle >= 0)
        return 791;
    if (!name)
        return 807;
    if (!file_name_ok(name))
        return 808;
    if (!path)
        return 809;
    if (!file_name_ok(path))
        return 810;
    if (kind > RAZI_FILE_PULL)
        return 811;
    // An upload is a download run by the peer: it is told to fetch our path and store it as name,
    // so the source goes first.
    if (kind == RAZI_FILE_UPLOAD)
        return file_request_transfer(address, 0, path, name);
    // A pull takes two hops. The peer answers kind 2 by calling razi_file_start with an upload,
    // which sends kind 0 back here, and only then does this node start its own download.
    if (kind == RAZI_FILE_PULL)
        return file_request_transfer(address, 2, name, path);
    file_reset_task();
    razi_task.peer = address;
    // Both names passed file_name_ok, so they fit the 64-byte fields with their zero.
    std::strcpy(razi_task.name, name);
    std::strcpy(razi_task.path, path);
    file_next_step(RAZI_FILE_STEP_OPEN);
    return 0;
}

int razi_file_stop()
{
    // Covers both roles: a fetch has a step, a served file has only a handle. The peer is not told
    // that the transfer stopped.
    if (razi_task.step == RAZI_FILE_IDLE_STEP && razi_task.handle < 0)
        return 1;
    file_finish(RAZI_FILE_EV_STOPPED);
    return 0;
}

uint8_t razi_file_get_state()
{
    // Stays 0 while a file is being served; only a fetch moves the step.
    return razi_task.step;
}

uint32_t razi_file_get_size()
{
    // 0 during a fetch until the peer's open answer has been accepted.
    return razi_task.size;
}

int razi_file_bootload(uint32_t address)
{
    const uint8_t p[1] = {2};
    return file_send(address, RAZI_MSG_FILE_CTRL, RAZI_TYPE_REQUEST, RAZI_RES_TRACK, p, 1);
}

int razi_file_ext(uint32_t address, uint8_t byte, const uint8_t *data, int n)
{
    // One byte of the payload is taken by byte, hence the limit of RAZI_MAX_PAYLOAD - 1.
    if (n < 0 || n > RAZI_MAX_PAYLOAD - 1 || (n && !data))
        return -1;
    uint8_t p[RAZI_MAX_PAYLOAD];
    p[0] = byte;
    if (n)
        std::memcpy(p + 1, data, size_t(n));
    // Shares its id with the end of a transfer; the notify type alone tells the two apart in
    // razi_file_msg_r.
    return file_send(address, RAZI_MSG_FILE_END, RAZI_TYPE_NOTIFY, 0, p, uint16_t(n + 1));
}

void razi_file_run()
{
    if (!file_fs_set)
        return;
    if (razi_task.step != RAZI_FILE_IDLE_STEP) {
        // Six sends, each followed by a wait of 1000 ticks, so an unanswered step is aborted about
        // 6000 ticks after its first send.
        if (razi_clock - razi_task.time >= RAZI_FILE_RETRY) {
            if (razi_task.tries >= RAZI_FILE_TRIES)
                file_finish(RAZI_FILE_EV_ABORTED);
            else
                file_send_step();
        }
        // A fetch also holds an open handle, so it must not fall through to the idle close below,
        // which is meant for served files.
        return;
    }
    if (razi_task.handle >= 0 && razi_clock - razi_task.time >= RAZI_FILE_IDLE)
        file_finish(RAZI_FILE_EV_IDLE_CLOSED);
}

uint32_t razi_file_idle_ticks()
{
    if (!file_fs_set)
        return UINT32_MAX;
    uint32_t period = 0;
    if (razi_task.step != RAZI_FILE_IDLE_STEP)
        period = RAZI_FILE_RETRY;
    else if (razi_task.handle >= 0)
        period = RAZI_FILE_IDLE;
    else
        return UINT32_MAX;
    // Unsigned subtraction keeps the result right when the clock wraps. With 300 ticks waited of
    // 1000 the answer is 700; an overdue step gives 0.
    const uint32_t waited = razi_clock - razi_task.time;
    return waited >= period ? 0 : period - waited;
}

// ---- the side that serves a file ----

static void file_answer_open(razi_message_t *msg, uint8_t status)
{
    // All 11 bytes are sent even on refusal, with zeros after the status, because file_got_open
    // ignores anything shorter. Layout: status, size (4), block size (2), block count (4).
    uint8_t a[11] = {};
    a[0] = status;
    if (status == 0) {
        put32(a + 1, razi_task.size);
        a[5] = uint8_t(razi_task.block_size);
        a[6] = uint8_t(razi_task.block_size >> 8);
        put32(a + 7, razi_task.block_count);
    }
    razi_res_acks(msg, sizeof a, a);
}

static void file_serve_open(razi_message_t *msg)
{
    if (msg->len < 3)
        return;
    const uint8_t *p = msg->payload;
    char name[RAZI_FILE_NAME] = {};
    const int n = msg->len - 3;
    if (!file_fs_set || n >= RAZI_FILE_NAME) {
        file_answer_open(msg, RAZI_FILE_CANNOT_OPEN);
        return;
    }
    // n is at most 63 and the array starts zeroed, so the name stays terminated.
    std::memcpy(name, p + 3, size_t(n));
    const uint32_t peer = razi_cfid_to_u32(msg->src);
    if (razi_task.handle >= 0 || razi_task.step != RAZI_FILE_IDLE_STEP) {
        // A repeated open of the file already served to that peer.
        const bool again = razi_task.serving && razi_task.peer == peer && std::strcmp(razi_task.name, name) == 0;
        if (again)
            razi_task.time = razi_clock;
        file_answer_open(msg, again ? 0 : RAZI_FILE_ALREADY_OPEN);
        return;
    }
    // The high four bits of the mode ask for blocks that are a multiple of 2^align bytes; the low
    // four go to the open operation.
    const uint8_t align = uint8_t(p[0] >> 4);
    uint32_t block = CF_UINT16(p + 1);
    const razi_route_t *r = razi_ro_get_port(peer);
    if (r && r->limit && r->limit < block)
        block = r->limit;
    if (block > RAZI_FILE_MAX_BLOCK)
        block = RAZI_FILE_MAX_BLOCK;
    // The 5 answer bytes come off first, then the size is rounded down. A request for 500 with
    // align 4 and no lower route limit gives 495, then 480. Too small a limit ends at 0 and is
    // refused below.
    block = block > 5 ? block - 5 : 0;
    if (align <= 7)
        block -= block % (1u << align);
    if (!name[0] || align > 7 || block == 0) {
        file_answer_open(msg, RAZI_FILE_CANNOT_OPEN);
        return;
    }
    const int h = file_fs.open(peer, uint8_t(p[0] & 0x0F), name, file_user);
    if (h < 0) {
        file_answer_open(msg, RAZI_FILE_CANNOT_OPEN);
        return;
    }
    const int64_t size = file_fs.size(h, file_user);
    // Size is sent as 32 bits, so larger files are refused. The handle is not in the task yet and
    // has to be closed directly.
    if (size < 0 || size > int64_t(UINT32_MAX)) {
        file_fs.close(h, file_user);
        file_answer_open(msg, RAZI_FILE_CANNOT_OPEN);
        return;
    }
    file_reset_task();
    razi_task.peer = peer;
    razi_task.mode = p[0];
    std::memcpy(razi_task.name, name, sizeof name);
    razi_task.handle = h;
    razi_task.serving = 1;
    razi_task.size = uint32_t(size);
    razi_task.block_size = uint16_t(block);
    // Rounds up, in 64 bits so that sizes near 2^32 do not wrap: 1000 bytes in blocks of 495 make
    // 3 blocks, an empty file makes 0.
    razi_task.block_count = uint32_t((uint64_t(size) + block - 1) / block);
    razi_task.time = razi_clock;
    file_answer_open(msg, 0);
    file_event(RAZI_FILE_EV_SERVE_OPEN);
}

static bool file_serving(const razi_message_t *msg)
{
    // The sender must be the peer the file was opened for; other nodes get RAZI_FILE_NOT_OPEN for
    // blocks.
    return razi_task.handle >= 0 && razi_task.serving && razi_task.peer == razi_cfid_to_u32(msg->src);
}

static void file_serve_block(razi_message_t *msg)
{
    if (msg->len < 4)
        return;
    uint8_t a[5 + kBlockRoom];
    const uint32_t block = CF_UINT32(msg->payload);
    a[0] = 0;
    put32(a + 1, block);
    if (!file_serving(msg)) {
        a[0] = RAZI_FILE_NOT_OPEN;
        razi_res_acks(msg, 5, a);
        return;
    }
    // Even a request that fails below counts as activity and puts off the idle close.
    razi_task.time = razi_clock;
    const uint64_t off = uint64_t(block) * razi_task.block_size;
    // The block number is checked first, so the offset lies inside the file and its cast to 32
    // bits loses nothing. Seeking for each request lets a block be asked for again or out of
    // order.
    if (block >= razi_task.block_count || file_fs.seek(razi_task.handle, uint32_t(off), file_user) != 0) {
        a[0] = RAZI_FILE_READ_FAILED;
        razi_res_acks(msg, 5, a);
        return;
    }
    // The last block may be short: for 1000 bytes in blocks of 495, block 2 starts at 990 and
    // holds 10.
    uint32_t n = razi_task.size - uint32_t(off);
    if (n > razi_task.block_size)
        n = razi_task.block_size;
    if (file_fs.read(razi_task.handle, a + 5, n, file_user) != int(n)) {
        a[0] = RAZI_FILE_READ_FAILED;
        razi_res_acks(msg, 5, a);
        return;
    }
    razi_task.block = block;
    razi_res_acks(msg, uint16_t(5 + n), a);
}

// Byte sum of the served file, read from its start.
static uint32_t file_sum_served()
{
    // The sum wraps at 32 bits just like the fetching side's, so the two stay comparable. The
    // whole file is read again within this call, which takes longer the larger the file is.
    uint32_t sum = 0;
    uint8_t buf[kBlockRoom];
    if (file_fs.seek(razi_task.handle, 0, file_user) != 0)
        return 0;
    for (uint32_t left = razi_task.size; left > 0;) {
        const uint32_t n = left < sizeof buf ? left : uint32_t(sizeof buf);
        const int got = file_fs.read(razi_task.handle, buf, n, file_user);
        // A failed or empty read ends the loop with the sum so far; a short read is fine and the
        // rest is read in the next round.
        if (got <= 0 || uint32_t(got) > n)
            break;
        for (int i = 0; i < got; ++i)
            sum += buf[i];
        left -= uint32_t(got);
    }
    return sum;
}

static void file_serve_end(razi_message_t *msg)
{
    const bool serving = file_serving(msg);
    const uint32_t own = serving ? file_sum_served() : 0;
    const bool sent = msg->len >= 5;
    // A request too short to hold a sum is taken as agreement, and the answer still carries our
    // own sum.
    const bool agree = !sent || CF_UINT32(msg->payload + 1) == own;
    uint8_t a[5];
    a[0] = agree ? 0 : 1;
    put32(a + 1, own);
    razi_res_acks(msg, sizeof a, a);
    if (!serving)
        return;
    razi_task.sum = own;
    if (agree && sent)
        std::printf("[razi] file sum %u\n", unsigned(own));
    // The answer is already sent at this point; finishing closes the file and clears the task.
    file_finish(agree ? RAZI_FILE_EV_SERVED : RAZI_FILE_EV_SUM_MISMATCH);
}

static void file_serve_transfer(razi_message_t *msg)
{
    const uint8_t *p = msg->payload;
    const uint8_t kind = p[0];
    // Two zero-terminated names follow the kind.
    const char *first = reinterpret_cast<const char *>(p + 1);
    const size_t room = size_t(msg->len - 1);
    // Both lengths are measured within the payload, and the last test of names requires the second
    // zero to be inside it. For "a", 0, "b", 0 room is 4 and 1 + 1 + 1 < 4 holds; without the
    // final zero room is 3 and the request is refused.
    const size_t a = strnlen(first, room);
    const char *second = a < room ? first + a + 1 : nullptr;
    const size_t b = second ? strnlen(second, room - a - 1) : 0;
    const bool names = a > 0 && a < size_t(RAZI_FILE_NAME) && second && b > 0 && b < size_t(RAZI_FILE_NAME)
        && a + 1 + b < room;
    const uint32_t peer = razi_cfid_to_u32(msg->src);
    const bool refuse = peer == razi_ro_get_self() || !file_fs_set || razi_task.step != RAZI_FILE_IDLE_STEP
        || razi_task.handle >= 0 || !names || kind > RAZI_FILE_PULL;
    // The acknowledgement goes out before razi_file_start sends its own request to the same peer.
    razi_res_ack(msg, refuse ? 1 : 0);
    if (refuse)
        return;
    char src[RAZI_FILE_NAME];
    char dst[RAZI_FILE_NAME];
    std::memcpy(src, first, a + 1);
    std::memcpy(dst, second, b + 1);
    if (kind == 0)
        razi_file_start(peer, RAZI_FILE_DOWNLOAD, src, dst);
    else if (kind == 2)
        razi_file_start(peer, RAZI_FILE_UPLOAD, dst, src);
}

// ---- the side that fetches a file ----

static bool file_from_peer(const razi_message_t *msg, uint8_t step)
{
    // Requiring the matching step drops answers that arrive after the fetch has moved on or ended.
    return razi_task.step == step && razi_task.peer == razi_cfid_to_u32(msg->src);
}

static void file_got_open(razi_message_t *msg)
{
    if (!file_from_peer(msg, RAZI_FILE_STEP_OPEN) || msg->len < 11)
        return;
    const uint8_t *p = msg->payload;
    if (p[0] != 0) {
        file_finish(RAZI_FILE_EV_REFUSED);
        return;
    }
    const uint32_t size = CF_UINT32(p + 1);
    const uint16_t block = uint16_t(CF_UINT16(p + 5));
    const uint32_t count = CF_UINT32(p + 7);
    // A block size the buffer cannot take, or a count that does not fit the size.
    if (block == 0 || block > kBlockRoom || count != uint32_t((uint64_t(size) + block - 1) / block)) {
        file_finish(RAZI_FILE_EV_REFUSED);
        return;
    }
    razi_task.size = size;
    razi_task.block_size = block;
    razi_task.block_count = count;
    const int h = file_fs.open(razi_task.peer, uint8_t(razi_task.mode | RAZI_FILE_OPEN_WRITE), razi_task.path,
                               file_user);
    if (h < 0) {
        file_finish(RAZI_FILE_EV_LOCAL_OPEN);
        return;
    }
    razi_task.handle = h;
    file_event(RAZI_FILE_EV_OPENED);
    // An empty file has no blocks and goes straight to the sum check.
    file_next_step(count ? RAZI_FILE_STEP_BLOCK : RAZI_FILE_STEP_END);
}

static void file_got_block(razi_message_t *msg)
{
    if (!file_from_peer(msg, RAZI_FILE_STEP_BLOCK) || msg->len < 5)
        return;
    const uint8_t *p = msg->payload;
    // If block 3 was asked for twice, the first answer moves the task to block 4 and the second is
    // dropped here, so nothing is written or summed twice.
    if (CF_UINT32(p + 1) != razi_task.block)
        return; // an answer to an earlier try
    if (p[0] != 0) {
        file_finish(RAZI_FILE_EV_BLOCK_ERROR);
        return;
    }
    const uint64_t off = uint64_t(razi_task.block) * razi_task.block_size;
    uint32_t want = razi_task.size - uint32_t(off);
    if (want > razi_task.block_size)
        want = razi_task.block_size;
    // Dropping the message leaves step and timer alone, so razi_file_run asks for the block again
    // until the tries run out.
    if (uint32_t(msg->len - 5) != want)
        return; // refused: not the block's length
    if (file_fs.seek(razi_task.handle, uint32_t(off), file_user) != 0
        || file_fs.write(razi_task.handle, p + 5, want, file_user) != int(want)) {
        file_finish(RAZI_FILE_EV_WRITE_ERROR);
        return;
    }
    // Summed only after the write succeeded, and over the received bytes rather than a read back
    // of the local file.
    for (uint32_t i = 0; i < want; ++i)
        razi_task.sum += p[5 + i];
    // Raised before the increment, so the callback sees the number of the block just stored.
    file_event(RAZI_FILE_EV_BLOCK);
    ++razi_task.block;
    file_next_step(razi_task.block < razi_task.block_count ? RAZI_FILE_STEP_BLOCK : RAZI_FILE_STEP_END);
}

static void file_got_end(razi_message_t *msg)
{
    if (!file_from_peer(msg, RAZI_FILE_STEP_END) || msg->len < 5)
        return;
    // Both ends must agree: the server's status and our own comparison with the sum it sent.
    const bool agree = msg->payload[0] == 0 && CF_UINT32(msg->payload + 1) == razi_task.sum;
    file_finish(agree ? RAZI_FILE_EV_DONE : RAZI_FILE_EV_SUM_MISMATCH);
}

void razi_file_msg_r(int, razi_message_t *msg)
{
    // The handlers below read payload[0] and compute len - 1 without checks of their own, so empty
    // messages have to stop here.
    if (!msg->len || !msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        switch (msg->msgid) {
        case RAZI_MSG_FILE_OPEN: file_serve_open(msg); break;
        case RAZI_MSG_FILE_BLOCK: file_serve_block(msg); break;
        case RAZI_MSG_FILE_END: file_serve_end(msg); break;
        case RAZI_MSG_FILE_TRANSFER: file_serve_transfer(msg); break;
        case RAZI_MSG_FILE_CTRL: razi_res_ack(msg, msg->payload[0] == 2 ? 0 : 1); break;
        default: break;
        }
        return;
    }
    if (msg->type == RAZI_TYPE_NOTIFY) {
        // The reported length leaves out the first byte, which is passed separately; data is null
        // when nothing follows it.
        if (msg->msgid == RAZI_MSG_FILE_END && file_ext_cb)
            file_ext_cb(CFCBH{2, msg->src, RAZI_MSG_FILE_END, uint16_t(msg->len - 1), 0}, msg->payload[0],
                        msg->len > 1 ? msg->payload + 1 : nullptr);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER)
        return;
    switch (msg->msgid) {
    case RAZI_MSG_FILE_OPEN: file_got_open(msg); break;
    case RAZI_MSG_FILE_BLOCK: file_got_block(msg); break;
    case RAZI_MSG_FILE_END: file_got_end(msg); break;
    case RAZI_MSG_FILE_TRANSFER:
        // Acceptance raises no event; the transfer then goes on with the peer's own requests.
        if (msg->payload[0] != 0)
            file_event(RAZI_FILE_EV_START_REFUSED);
        break;
    default: break;
    }
}
