// Fuzz target: arbitrary bytes through the decoder, well-formed frames with
// arbitrary content through the router and the modules, and the send
// operations, on a build whose buffers come from malloc.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "razi.h"

namespace {

constexpr CFID kPeer{0x21, 0x05, 0x1396};
constexpr CFID kHost{0x01, 0x01, 0x001C};
// Past the third resend and the expiry of a tracked message.
constexpr uint32_t kMaxTicks = 4200;

// The node and the tick count belong to the current input; LLVMFuzzerTestOneInput sets both again
// before it feeds anything.
int node;
uint32_t ticks;
// Being volatile, it keeps the compiler from dropping the loops that read the buffers only to form
// a sum.
volatile uint32_t sink;

int output(int, int len, unsigned char *data)
{
    // Touch every byte so that a short buffer shows.
    uint32_t s = 0;
    for (int i = 0; i < len; ++i)
        s += data[i];
    sink = s;
    return 1;
}

void onErr(int code, uint16_t arg) { sink = uint32_t(code) + arg; }
void onLogin(int from, int type, CFID a) { sink = uint32_t(from + type) + a.id; }

// Reads n bytes so that a sanitizer reports a callback buffer shorter than its stated length. A
// null pointer or a count of zero reads nothing.
void touch(const uint8_t *d, int n)
{
    uint32_t s = 0;
    for (int i = 0; d && i < n; ++i)
        s += d[i];
    sink = s;
}

// The length counts as readable data only for the RAZI_MSG_SN message; with another message id no
// byte is read.
void onIdentity(CFCBH h, uint8_t *d) { touch(d, h.msgid == RAZI_MSG_SN ? h.length : 0); }
// The name is read over its full fixed field, whatever length the header gives, so the buffer must
// always hold RAZI_NAME_FIELD bytes.
void onName(CFCBH h, uint8_t *d) { touch(d, d ? RAZI_NAME_FIELD : 0); (void)h; }
void onVersion(CFCBH h, uint8_t *d) { touch(d, d ? (h.length < RAZI_VERSION_MAX ? h.length : RAZI_VERSION_MAX) : 0); }
void onAttr(CFCBH h, uint16_t, uint8_t *d) { touch(d, h.length); }

// The acknowledgement takes its code from the first payload byte, so a request without payload
// gets none.
void onPrivate(int, razi_message_t *m)
{
    touch(m->payload, m->len);
    if (m->type == RAZI_TYPE_REQUEST && m->len)
        razi_res_ack(m, m->payload[0]);
}

// Rounds without work are skipped, as the device thread does.
void step(uint32_t n)
{
    // Clamping to what is left of the budget keeps ticks at or below kMaxTicks, so the unsigned
    // subtraction cannot wrap. At tick 4190, step(64) advances by 10, and later calls advance by
    // 0.
    const uint32_t k = n < kMaxTicks - ticks ? n : kMaxTicks - ticks;
    razi_advance(k);
    ticks += k;
}

// Builds a frame of 16 header bytes, len payload bytes and a checksum, with 16-bit fields low byte
// first, and hands it to the node in one piece. The caller must keep len within RAZI_MAX_PAYLOAD,
// which is what the local buffer is sized for.
void feedFrame(uint8_t type, uint16_t seq, CFID src, CFID dst, uint16_t msgid, const uint8_t *p, uint16_t len)
{
    uint8_t f[RAZI_MAX_PAYLOAD + 17];
    f[0] = 0x55;
    f[1] = uint8_t(0x10 | (type & 0x0F));
    f[2] = uint8_t(len);
    f[3] = uint8_t(len >> 8);
    f[4] = uint8_t(seq);
    f[5] = uint8_t(seq >> 8);
    f[6] = src.chid;
    f[7] = src.type;
    f[8] = uint8_t(src.id);
    f[9] = uint8_t(src.id >> 8);
    f[10] = dst.chid;
    f[11] = dst.type;
    f[12] = uint8_t(dst.id);
    f[13] = uint8_t(dst.id >> 8);
    f[14] = uint8_t(msgid);
    f[15] = uint8_t(msgid >> 8);
    if (len)
        std::memcpy(f + 16, p, len);
    uint8_t s = 0;
    // The checksum is the sum modulo 256 of everything before it, including the leading 0x55.
    // Computing it here lets arbitrary content get past the checksum test, which random bytes
    // would rarely do.
    for (int i = 0; i < 16 + len; ++i)
        s = uint8_t(s + f[i]);
    f[16 + len] = s;
    razi_io_in(node, 17 + len, f);
}

// Index order is part of the seed corpus: append, never reorder.
const uint16_t kMsgIds[] = {0, 1, 13, 14, 16, 23, 30, 31, 32, 33, 34, 0x8002, 0x8003, 0x8006, 18, 7,
                            // modules the application does not drive
                            24, 21, 22, 26, 2, 3, 4, 5, 6, 17, 19, 8, 9, 11, 12, 15};

// A bounded in-memory file system for the file-transfer module.
struct FuzzFile {
    // size never exceeds the capacity of data, but pos may lie beyond size after a seek, so reads
    // have to check for that.
    uint8_t data[1500];
    uint32_t size;
    uint32_t pos;
    bool open;
};
FuzzFile files[2];

int fsOpen(uint32_t, uint8_t mode, const char *name, void *)
{
    // The low bit of the first character selects the file and is also the handle: "a" (0x61) gives
    // 1, "b" (0x62) and an empty name give 0. A file that is already open is refused, so each
    // handle has one user at a time.
    FuzzFile &f = files[name[0] & 1];
    if (f.open)
        return -1;
    f.open = true;
    f.pos = 0;
    if (mode & RAZI_FILE_OPEN_WRITE)
        f.size = 0;
    return name[0] & 1;
}
int fsClose(int h, void *) { files[h].open = false; return 0; }
int fsRead(int h, uint8_t *buf, uint32_t n, void *)
{
    FuzzFile &f = files[h];
    // Testing pos against size first avoids a wrapped difference when a seek went past the end.
    // With size 1200 and pos 1190, a request for 64 bytes returns 10.
    const uint32_t got = f.pos >= f.size ? 0 : (n < f.size - f.pos ? n : f.size - f.pos);
    std::memcpy(buf, f.data + f.pos, got);
    f.pos += got;
    return int(got);
}
int fsWrite(int h, const uint8_t *buf, uint32_t n, void *)
{
    FuzzFile &f = files[h];
    // Comparing n with the remaining room, rather than adding it to pos, cannot overflow. A write
    // that does not fit fails whole: at pos 1490, 10 bytes are accepted and 11 are refused.
    if (f.pos > sizeof f.data || n > sizeof f.data - f.pos)
        return -1;
    std::memcpy(f.data + f.pos, buf, n);
    f.pos += n;
    if (f.pos > f.size)
        f.size = f.pos;
    return int(n);
}
int fsSeek(int h, uint32_t off, void *)
{
    // An offset equal to the capacity is accepted; from there a read returns 0 and a write of one
    // byte or more fails.
    if (off > sizeof files[h].data)
        return -1;
    files[h].pos = off;
    return 0;
}
int64_t fsSize(int h, void *) { return files[h].size; }
const razi_filesys_t kFs{fsOpen, fsClose, fsRead, fsWrite, fsSeek, fsSize};

void onBytes(CFCBH h, uint8_t *d) { touch(d, h.length); }
void onAnything(uint8_t *d, CFCBH h) { touch(d, h.length); }
void onKey(CFCBH h, razi_key_t k) { sink = h.length + k.code; }
// The time is derived from the tick count and not from a real clock, so that an input behaves the
// same on each replay.
void onTimeSource(razi_time_t *t) { *t = razi_time_t{uint8_t(ticks), int64_t(ticks) * 977}; }
void onTimeResult(razi_time_t r) { sink = uint32_t(r.time); }
void onFile(int ev, const razi_file_task_t *t) { sink = uint32_t(ev) + t->block; }
void onFileExt(CFCBH h, uint8_t b, uint8_t *d) { touch(d, d ? h.length : 0); sink = sink + b; }

// Zero-terminated text of at most 80 bytes from fuzz data.
void fuzzText(const uint8_t *d, size_t n, char *out)
{
    const size_t k = d ? (n < 80 ? n : 80) : 0;
    if (k)
        std::memcpy(out, d, k);
    out[k] = 0;
}

// Runs one send or text operation chosen by op. The first data byte, a, supplies flags and small
// arguments, and the remaining rn bytes supply the content; rest is null exactly when rn is 0.
void apiCall(uint8_t op, const uint8_t *d, size_t n)
{
    const uint32_t peer = razi_cfid_to_u32(kPeer);
    const uint8_t a = n ? d[0] : 0;
    const uint8_t *rest = n > 1 ? d + 1 : nullptr;
    const size_t rn = n > 1 ? n - 1 : 0;
    char t1[81];
    char t2[81];
    uint8_t path[4] = {0, 0, 0, 0};
    // Path entries are reduced to 0..3 so that they often hit small descriptors; entries without a
    // data byte stay 0.
    for (size_t k = 0; k < 4 && k < rn; ++k)
        path[k] = rest[k] % 4;
    // Numbers without a case of their own (9, 21, 22 and 23) reach the default branch, which makes
    // tracked private messages more frequent.
    switch (op % 24) {
    case 0: razi_name_get_device_name(a & 1 ? razi_ro_get_self() : peer); break;
    case 1: razi_sn_get(peer); break;
    case 2: razi_version_get(peer); break;
    case 3: razi_sattribute_set(peer, a, n ? n - 1 : 0, n ? d + 1 : nullptr); break;
    case 4: razi_sattribute_get(peer, a); break;
    case 5: {
        uint16_t ids[RAZI_SATT_MAX_IDS];
        const size_t c = n > 1 ? (n - 1 < RAZI_SATT_MAX_IDS ? n - 1 : RAZI_SATT_MAX_IDS) : 0;
        // Each id comes from a single byte, so ids here range from 0 to 255, and their count is
        // capped by the array.
        for (size_t i = 0; i < c; ++i)
            ids[i] = d[1 + i];
        razi_sattribute_get_all(peer, uint8_t(c), ids);
        break;
    }
    case 6: razi_sattribute_subscribe(peer); break;
    case 7: razi_sattribute_change(a); break;
    case 8: razi_sn_set(peer, d, int(n)); break;
    case 10: razi_alias_get(a & 1 ? razi_ro_get_self() : peer); break;
    case 11: razi_alias_set(peer, rest, int(rn)); break;
    case 12: razi_info_add(a, uint8_t(rn)); razi_info_change(a % 4, uint8_t(n)); razi_info_get_data(a & 1 ? razi_ro_get_self() : peer); break;
    case 13: {
        razi_key_t k{};
        // Short data fills only the front of the key; the rest keeps the zeros of its
        // initialisation.
        std::memcpy(&k, d, n < sizeof k ? n : sizeof k);
        razi_key_send(peer, &k);
        break;
    }
    case 14: razi_time_sync(peer, a & 1); break;
    case 15: razi_anything_send(a & 1 ? razi_ro_get_self() : peer, int(rn), rest); break;
    case 16:
        fuzzText(rest, rn, t1);
        razi_anything_printf(kPeer.chid, kPeer.type, kPeer.id, "%s", t1);
        break;
    case 17:
        // The remaining bytes are split into two texts, the second taking the odd byte: 9 bytes
        // give 4 and 5.
        fuzzText(rest, rn / 2, t1);
        fuzzText(rest ? rest + rn / 2 : nullptr, rn - rn / 2, t2);
        razi_file_start(peer, a % 4, t1, t2);
        break;
    case 18:
        if (a & 1)
            razi_file_stop();
        else if (a & 2)
            razi_file_bootload(peer);
        else
            razi_file_ext(peer, a, rest, int(rn));
        break;
    case 19: {
        const uint32_t where = a & 1 ? razi_ro_get_self() : peer;
        // Bit 0 of a picks the destination, bits 1 to 3 the operation, and the high bits serve as
        // an argument. For a = 0x1B the destination is this node, (27 >> 1) % 8 = 5 selects
        // subscribe, and a >> 4 passes 1.
        switch ((a >> 1) % 8) {
        case 0: razi_att_get_info(where, a >> 4); break;
        case 1: razi_att_get_item(where, path); break;
        case 2: fuzzText(rest, rn, t1); razi_att_set_value(where, path, t1); break;
        case 3: razi_att_get_value(where, path); break;
        case 4: fuzzText(rest, rn, t1); razi_att_get_path_from_name(where, t1); break;
        case 5: razi_att_subscribe(where, path, a >> 4, uint16_t(rn), uint16_t(n)); break;
        case 6: razi_att_get_language(where); break;
        default: razi_att_get_language_entry(where, a & 16 ? "en" : "cn"); break;
        }
        break;
    }
    case 20: {
        // The text operations on fuzz-made descriptors.
        char desc[200];
        // The output is smaller than the longest descriptor text, 64 bytes against 80, so the size
        // limits of these calls are exercised too.
        char out[64];
        fuzzText(d, n, desc);
        int32_t num = 0;
        razi_att_get_arr_len(desc);
        razi_att_get_arr_item(desc, a % 4, out, sizeof out);
        razi_att_get_key(desc, "v", out, sizeof out);
        razi_att_getNumber(desc, &num);
        razi_att_getString(desc, out, sizeof out);
        razi_att_getValue(desc, path, 1 + a % 4, out, sizeof out);
        razi_att_getJSON(desc, out, sizeof out);
        razi_att_pack(desc, "en", out, sizeof out);
        razi_att_setValue(desc, path, 1 + a % 4, "12");
        razi_att_set_key(desc, sizeof desc, "s", "3");
        strins(desc, sizeof desc, a, "[;]");
        break;
    }
    default: {
        razi_message_t m{};
        m.type = a & 1 ? RAZI_TYPE_REQUEST : RAZI_TYPE_NOTIFY;
        // Bit 1 of a clears the destination to the all-zero address; otherwise the message goes to
        // the peer.
        m.dst = a & 2 ? CFID{} : kPeer;
        m.msgid = 0x8006;
        m.len = uint16_t(n > 1200 ? 1200 : n);
        m.payload = m.len ? const_cast<uint8_t *>(d) : nullptr;
        razi_res_send(RAZI_RES_TRACK, &m);
        break;
    }
    }
}

} // namespace

// Sets the stack up afresh, then plays the input as a script. The first byte holds options: 0x80
// leaves out the opening heartbeat, 0x40 lowers the limit it announces, and 0x20 installs the file
// system and time callbacks. Records follow, each an op byte, a length byte and that much data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    razi_init();
    ticks = 0;
    node = razi_io_add(output);
    razi_set_err_cb(onErr);
    razi_set_login_cb(onLogin);
    razi_name_set_cb(onName);
    razi_sn_cb(onIdentity);
    razi_version_cb(onVersion);
    razi_sattribute_set_cb(onAttr);
    // Both files are reset so that an input's outcome does not depend on the one before. File 0
    // starts with 1200 patterned bytes to read, file 1 starts empty.
    std::memset(files, 0, sizeof files);
    files[0].size = 1200;
    for (uint32_t k = 0; k < files[0].size; ++k)
        files[0].data[k] = uint8_t(k * 7);
    if (size && (data[0] & 0x20)) {
        razi_filesys_set(&kFs, nullptr);
        razi_time_set(onTimeSource, onTimeResult);
    }
    razi_file_set_cb(onFile);
    razi_file_set_ext_cb(onFileExt);
    razi_att_set_cb(onBytes);
    razi_info_set_cb(onBytes);
    razi_alias_cb(onBytes);
    razi_anything_set_cb(onAnything);
    razi_key_set_cb(onKey);
    razi_time_set_cb(onBytes);
    razi_module_register(0x8002, onPrivate, nullptr);
    razi_module_register(0x8003, onPrivate, nullptr);
    razi_module_register(0x8006, onPrivate, nullptr);

    size_t i = 0;
    // By default the peer is known first, so that its messages reach the modules.
    if (size && !(data[0] & 0x80)) {
        uint8_t hb[RAZI_HEARTBEAT_LEN] = {0, 0xF4, 0x01, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0x24};
        // Bytes 1 and 2 carry the limit, low byte first: 0x01F4 is 500, and the alternative is 58.
        hb[1] = data[0] & 0x40 ? 58 : 0xF4;
        hb[2] = data[0] & 0x40 ? 0 : 0x01;
        feedFrame(RAZI_TYPE_NOTIFY, 0, kPeer, CFID{}, 0, hb, sizeof hb);
        step(2);
    }
    if (size)
        ++i;
    // A record needs its two header bytes, so a single trailing byte is ignored. Each round
    // consumes at least those two, which guarantees that the loop ends.
    while (i + 2 <= size) {
        const uint8_t op = data[i];
        size_t n = data[i + 1];
        if (op & 0x80)
            n = n * 4; // room for fragments and long payloads
        i += 2;
        // A length beyond the end is cut to what is left instead of rejecting the record, so
        // truncated inputs still do work and d[0..n) stays inside the input.
        if (n > size - i)
            n = size - i;
        const uint8_t *d = data + i;
        i += n;
        // The low two bits choose raw bytes, a built frame, a time step or an operation; apiCall
        // gets the bits above them.
        switch (op & 3) {
        case 0:
            razi_io_in(node, int(n), d);
            break;
        case 1: {
            // [type, msgid index, seq lo, seq hi, flags, payload...]
            if (n < 5)
                break;
            const uint16_t seq = uint16_t(d[2] | d[3] << 8);
            // Flag bit 0 replaces the peer by a source whose chid is the flag byte itself: 0x05
            // gives chid 5, and 0x01 gives the same address as kHost.
            const CFID src = d[4] & 1 ? CFID{d[4], 1, 0x1C} : kPeer;
            const CFID dst = d[4] & 2 ? CFID{} : kHost;
            const uint16_t msgid = kMsgIds[d[1] % (sizeof kMsgIds / sizeof kMsgIds[0])];
            const size_t pl = n - 5 > RAZI_MAX_PAYLOAD ? RAZI_MAX_PAYLOAD : n - 5;
            feedFrame(d[0], seq, src, dst, msgid, d + 5, uint16_t(pl));
            break;
        }
        case 2:
            // One data byte covers 1 to 4081 ticks, so a single record can cross long timeouts.
            step(n ? uint32_t(d[0]) * 16 + 1 : 1);
            break;
        default:
            apiCall(uint8_t(op >> 2), d, n);
            break;
        }
        // Time passes after each record, even when the script has no step of its own, until the
        // tick budget is used up.
        step(1);
    }
    step(64);
    razi_init(); // releases every buffer of the malloc-backed arena
    return 0;
}
