// Shared records and callback types of the link stack.
#pragma once

#include <cstddef>
#include <cstdint>

// Link address: channel id, type, identifier (little-endian on the wire).
struct CFID {
    uint8_t chid;
    uint8_t type;
    uint16_t id;
};

// Message record; the first sixteen bytes mirror frame bytes 0 to 15.
struct razi_message_t {
    uint8_t start;
    uint8_t type;
    uint16_t len;
    uint16_t seq;
    CFID src;
    CFID dst;
    uint16_t msgid;
    uint8_t *payload;
    uint8_t checksum;
};

#pragma pack(push, 1)
// Header handed by value to module callbacks.
struct CFCBH {
    uint8_t kind;
    CFID address;
    uint16_t msgid;
    uint16_t length;
    uint8_t error;
};
#pragma pack(pop)

static_assert(sizeof(CFID) == 4, "CFID is four bytes");
static_assert(offsetof(razi_message_t, seq) == 4, "frame layout");
static_assert(offsetof(razi_message_t, src) == 6, "frame layout");
static_assert(offsetof(razi_message_t, dst) == 10, "frame layout");
static_assert(offsetof(razi_message_t, msgid) == 14, "frame layout");
static_assert(sizeof(CFCBH) == 10, "CFCBH is packed to ten bytes");

enum razi_msg_type : uint8_t {
    RAZI_TYPE_REQUEST = 0,
    RAZI_TYPE_ANSWER = 1,
    RAZI_TYPE_NOTIFY = 2,
    RAZI_TYPE_FRAGMENT = 3,
};

constexpr uint16_t RAZI_MAX_PAYLOAD = 500;
constexpr uint8_t RAZI_HOST_TYPE = 1;
constexpr uint16_t RAZI_HOST_ID = 0x1C;

// Output function of an I/O node: (node, frame length, frame bytes).
typedef int (*razi_io_out_t)(int node, int len, unsigned char *data);
// Message hooks: (node, message).
typedef void (*razi_msg_cb_t)(int node, razi_message_t *msg);
typedef int (*razi_msg_usercb_t)(int node, razi_message_t *msg);
typedef void (*razi_err_cb_t)(int code, uint16_t arg);
typedef void (*razi_login_cb_t)(int from, int type, CFID address);

inline uint32_t razi_cfid_to_u32(CFID a)
{
    return uint32_t(a.chid) | uint32_t(a.type) << 8 | uint32_t(a.id) << 16;
}

inline CFID razi_u32_to_cfid(uint32_t v)
{
    CFID a;
    a.chid = uint8_t(v);
    a.type = uint8_t(v >> 8);
    a.id = uint16_t(v >> 16);
    return a;
}

inline bool razi_cfid_equal(CFID a, CFID b)
{
    return a.chid == b.chid && a.type == b.type && a.id == b.id;
}

inline bool razi_cfid_is_broadcast(CFID a)
{
    return a.type == 0 && a.id == 0;
}
