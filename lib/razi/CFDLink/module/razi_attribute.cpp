/*
 * Keeps a node's attribute tree as one editable text and serves it to peers, who can list, find,
 * read, write and subscribe to items. The parsing helpers return views into that text, so a view
 * holds just until the text changes. Peer requests run from att_receive to att_answer, and
 * requests to the node's own address use the same att_answer directly. Writes check subscriptions
 * with conditions 2 to 6 at once, while condition 1 depends on repeated calls of razi_att_run.
 * razi_att_init has to come first, since it fills both text buffers and clears the callback.
 */
#include "razi_attribute.h"
#include "../razi_ema.h"
#include "../razi_port.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using sv = std::string_view;
static constexpr size_t npos = sv::npos;

// The live descriptor, edited in place by writes from peers. It has to stay zero-terminated,
// because the parsers take it as a C string.
char razi_att_info[RAZI_ATT_INFO_SIZE];
char razi_att_str_buff[RAZI_ATT_STR_SIZE];
razi_att_sub_t razi_att_sub[RAZI_ATT_SUBSCRIPTIONS];
static razi_att_cb_t att_cb;
// One buffer gathers the fragments of an answer; att_frag_fill counts its bytes and att_frag_id
// holds the message id they belong to.
static uint8_t att_frag[RAZI_ATT_FRAG];
static uint16_t att_frag_fill;
static uint16_t att_frag_id;

// Items in a list are split by ';' and pairs in an item by ','. '%0' and '%1' under n point to
// entries 0 and 1 of each language list below.
static const char kDescriptor[] = "[{t:2,a:0,v:0,n:'%0'};{t:1,a:0,v:0,M:10,m:0,s:1,n:'%1'}]";
static const char kLanguages[] = "en:[mic base;test;]cn:[mic base;test;]";
static constexpr int kMaxNesting = 32;
static constexpr size_t kMaxElements = 256;
// Item size limit reported by the info request: head and longest item text.
static constexpr uint16_t kItemLimit = RAZI_ATT_HEAD + RAZI_ATT_TEXT;

// ---- text scanning ----

static sv trim(sv s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

static bool is_quote(char c)
{
    return c == '\'' || c == '"';
}

// One past the value starting at i, or npos when it is malformed.
static size_t value_end(sv s, size_t i)
{
    // An empty value is legal: at the end of the text or right on a separator the result is i
    // itself, so callers must cope with no progress.
    if (i >= s.size())
        return i;
    const char c = s[i];
    if (c == '[' || c == '{') {
        // Holds the closing bracket expected at each open level, so "[a}" fails at the '}'.
        // Brackets inside quotes are skipped: for "[a;{b:']'}],x" the result is 11, the index of
        // the comma after the list.
        char stack[kMaxNesting];
        int depth = 0;
        char quote = 0;
        for (size_t k = i; k < s.size(); ++k) {
            const char d = s[k];
            if (quote) {
                if (d == quote)
                    quote = 0;
                continue;
            }
            if (is_quote(d)) {
                quote = d;
            } else if (d == '[' || d == '{') {
                if (depth == kMaxNesting)
                    return npos;
                stack[depth++] = d == '[' ? ']' : '}';
            } else if (d == ']' || d == '}') {
                if (depth == 0 || stack[depth - 1] != d)
                    return npos;
                if (--depth == 0)
                    return k + 1;
            }
        }
        return npos;
    }
    if (is_quote(c)) {
        const size_t k = s.find(c, i + 1);
        return k == npos ? npos : k + 1;
    }
    size_t k = i;
    while (k < s.size() && s[k] != ',' && s[k] != ';' && s[k] != ']' && s[k] != '}')
        ++k;
    return k;
}

// The whole text is one balanced value of the given opening bracket.
static bool whole(sv s, char open)
{
    return !s.empty() && s[0] == open && value_end(s, 0) == s.size();
}

// Elements of a list "[a;b;...]"; a trailing empty element does not count.
static bool list_items(sv list, std::vector<sv> &out)
{
    list = trim(list);
    if (!whole(list, '['))
        return false;
    const sv body = list.substr(1, list.size() - 2);
    size_t i = 0;
    while (i < body.size()) {
        size_t e = i;
        while (e < body.size() && body[e] != ';') {
            const size_t v = value_end(body, e);
            if (v == npos)
                return false;
            // value_end returns e unchanged on a ',' or a closing bracket; the extra step keeps
            // the loop from hanging there.
            e = v == e ? e + 1 : v;
        }
        const sv el = trim(body.substr(i, e - i));
        // An element counts when it has text or when a ';' follows it, so "[a;;b;]" gives three:
        // a, an empty one and b.
        if (!el.empty() || e < body.size()) {
            if (out.size() >= kMaxElements)
                return false;
            out.push_back(el);
        }
        i = e + 1;
    }
    return true;
}

// Raw range of key's value in an item "{k:v,...}", trailing blanks included.
static bool item_key(sv item, sv key, sv &raw)
{
    item = trim(item);
    if (!whole(item, '{'))
        return false;
    const sv body = item.substr(1, item.size() - 2);
    size_t i = 0;
    while (i < body.size()) {
        const size_t colon = body.find(':', i);
        if (colon == npos)
            return false;
        const sv k = trim(body.substr(i, colon - i));
        if (k.empty() || k.find_first_of(",;[]{}'\"") != npos)
            return false;
        size_t vs = colon + 1;
        while (vs < body.size() && body[vs] == ' ')
            ++vs;
        const size_t ve = value_end(body, vs);
        if (ve == npos)
            return false;
        // A quoted or bracketed value ends at its closing sign, so the blanks after it are taken
        // in here; then a ',' or the end must follow.
        size_t next = ve;
        while (next < body.size() && body[next] == ' ')
            ++next;
        if (next < body.size() && body[next] != ',')
            return false;
        // The first match wins. For "{v:5  ,s:1}" and key v, raw is three characters wide, the 5
        // and two blanks, and razi_att_setValue takes that width as the room for a new value.
        if (k == key) {
            raw = body.substr(vs, next - vs);
            return true;
        }
        i = next + 1;
    }
    return false;
}

// Copies a view out as a C string and returns its length. cap has to include the terminator: 4
// characters need a cap of 5. Text that does not fit gives -1 and leaves out untouched instead of
// being cut.
static int copy_out(sv s, char *out, int cap)
{
    if (!out || cap <= 0 || s.size() + 1 > size_t(cap))
        return -1;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = 0;
    return int(s.size());
}

// Path steps count from 1, so the first 0 ends the path: {2,1,0,0} has depth 2, and a path without
// a 0 has depth RAZI_ATT_PATH.
static int path_depth(const uint8_t *path)
{
    int d = 0;
    while (d < RAZI_ATT_PATH && path[d])
        ++d;
    return d;
}

// The item a path addresses.
static bool find_item(sv desc, const uint8_t *path, int depth, sv &item)
{
    if (!path || depth < 1 || depth > RAZI_ATT_PATH)
        return false;
    sv list = desc;
    // For path {2,1} the first round picks the second top item and moves list to its children
    // under key i; the second round picks the first child there. The views point into desc, so
    // they outlive the vector.
    for (int k = 0; k < depth; ++k) {
        std::vector<sv> items;
        if (!list_items(list, items) || path[k] == 0 || path[k] > items.size())
            return false;
        item = items[path[k] - 1];
        if (k + 1 < depth && !item_key(item, "i", list))
            return false;
    }
    return true;
}

// Succeeds just when the number takes up the whole trimmed text: "12px" parses 2 of 4 characters
// and is refused.
static bool parse_number(sv s, int32_t &v)
{
    s = trim(s);
    char buf[16];
    if (s.empty() || s.size() >= sizeof buf)
        return false;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    return razi_att_getNumber(buf, &v) == int(s.size());
}

// A '%k' reference to a language entry, quoted or bare.
static bool is_reference(sv v, size_t *k = nullptr)
{
    v = trim(v);
    if (v.size() >= 2 && is_quote(v.front()) && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    // Six characters at most mean '%' and up to five digits, so n cannot overflow.
    if (v.size() < 2 || v[0] != '%' || v.size() > 6)
        return false;
    size_t n = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9')
            return false;
        n = n * 10 + size_t(v[i] - '0');
    }
    if (k)
        *k = n;
    return true;
}

// ---- languages ----

// Walks "code:[entries]code:[entries]..."; false when the table is malformed.
template <typename F>
static bool lang_each(sv table, F f)
{
    size_t i = 0;
    while (i < table.size()) {
        const size_t colon = table.find(':', i);
        if (colon == npos)
            return false;
        const sv code = table.substr(i, colon - i);
        const size_t end = value_end(table, colon + 1);
        if (colon + 1 >= table.size() || table[colon + 1] != '[' || end == npos)
            return false;
        // f returns true to stop the walk, and a stopped walk counts as success. When a malformed
        // part makes the walk return false, f has already seen the languages before it.
        if (f(code, table.substr(colon + 1, end - colon - 1)))
            return true;
        i = end;
    }
    return true;
}

// Ignores the result of the walk, so a language placed before a malformed part is still found.
static bool lang_list(sv code, sv &list)
{
    bool found = false;
    lang_each(sv(razi_att_str_buff), [&](sv c, sv l) {
        if (c == code) {
            list = l;
            found = true;
        }
        return found;
    });
    return found;
}

// Entries count from 0, unlike path steps: in "[mic base;test;]" entry 1 is "test".
static bool lang_entry(sv list, size_t k, sv &entry)
{
    std::vector<sv> items;
    if (!list_items(list, items) || k >= items.size())
        return false;
    entry = items[k];
    return true;
}

// ---- text operations ----

int razi_att_get_arr_len(const char *list)
{
    std::vector<sv> items;
    if (!list || !list_items(list, items))
        return -1;
    return int(items.size());
}

int razi_att_get_arr_item(const char *list, int index, char *out, int cap)
{
    std::vector<sv> items;
    if (!list || index < 0 || !list_items(list, items) || size_t(index) >= items.size())
        return -1;
    return copy_out(items[size_t(index)], out, cap);
}

int razi_att_get_key(const char *item, const char *key, char *out, int cap)
{
    sv raw;
    if (!item || !key || !item_key(item, key, raw))
        return -1;
    return copy_out(trim(raw), out, cap);
}

// A value that keeps the descriptor's structure: a number or bare text
// without separators, brackets or quotes, or one quoted text.
static bool value_ok(sv v)
{
    // Control characters are refused even inside quotes. The cast keeps bytes from 0x80 up, as in
    // UTF-8 text, from comparing as negative where char is signed.
    for (char c : v)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    // Quoted text may hold separators and brackets, but not its own quote sign, which would end it
    // early.
    if (v.size() >= 2 && is_quote(v.front()) && v.back() == v.front())
        return v.substr(1, v.size() - 2).find(v.front()) == npos;
    return v.find_first_of(",;:[]{}'\"") == npos;
}

// Replaces the key's value or, when the key is absent, appends the pair. Returns the new length,
// or -1 when the result with its terminator would exceed cap.
int razi_att_set_key(char *item, int cap, const char *key, const char *value)
{
    if (!item || !key || !value || cap <= 0)
        return -1;
    const size_t len = strnlen(item, size_t(cap));
    if (len == size_t(cap))
        return -1;
    const sv k(key);
    const sv v(value);
    if (k.empty() || k.find_first_of(",;:[]{}'\" ") != npos || (!value_ok(v) && !whole(v, '[')))
        return -1;
    const sv it(item, len);
    sv raw;
    if (item_key(it, k, raw)) {
        const size_t at = size_t(raw.data() - item);
        const sv cur = trim(raw);
        const size_t n = cur.size();
        // len - n is what remains of the old text. Setting v to 100 in "{v:5,s:1}" gives 9 - 1 + 3
        // = 11 characters and needs a cap of 12.
        if (len - n + v.size() + 1 > size_t(cap))
            return -1;
        // The tail moves first, with its terminator, or a longer value would overwrite it. The two
        // ranges may overlap, hence memmove.
        std::memmove(item + at + v.size(), item + at + n, len - at - n + 1);
        std::memcpy(item + at, v.data(), v.size());
        return int(len - n + v.size());
    }
    const sv t = trim(it);
    if (!whole(t, '{'))
        return -1;
    // Appended before the closing brace.
    const size_t close = size_t(t.data() - item) + t.size() - 1;
    // Decides on the comma: "{}" becomes "{v:1}", while "{t:2}" becomes "{t:2,v:1}".
    const bool empty = trim(t.substr(1, t.size() - 2)).empty();
    char add[RAZI_ATT_INFO_SIZE];
    const int m = std::snprintf(add, sizeof add, "%s%.*s:%.*s", empty ? "" : ",", int(k.size()), k.data(),
                                int(v.size()), v.data());
    if (m < 0 || size_t(m) >= sizeof add)
        return -1;
    return strins(item, cap, int(close), add);
}

// Reads a signed decimal after optional blanks and returns how many characters it used, so "
// -42;" gives the value -42 and the result 5. Text after the digits is left for the caller to
// judge.
int razi_att_getNumber(const char *text, int32_t *value)
{
    if (!text || !value)
        return -1;
    size_t i = 0;
    while (text[i] == ' ')
        ++i;
    bool neg = false;
    if (text[i] == '-' || text[i] == '+')
        neg = text[i++] == '-';
    if (text[i] < '0' || text[i] > '9')
        return -1;
    int64_t v = 0;
    while (text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i++] - '0');
        // Lets 2147483648 pass until the sign is applied, so that -2147483648 parses. Stopping
        // here also keeps a long run of digits from overflowing v.
        if (v > int64_t(INT32_MAX) + 1)
            return -1;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return -1;
    *value = int32_t(v);
    return int(i);
}

int razi_att_getString(const char *text, char *out, int cap)
{
    if (!text)
        return -1;
    sv s(text);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    if (s.empty() || !is_quote(s.front()))
        return -1;
    const size_t close = s.find(s.front(), 1);
    if (close == npos)
        return -1;
    return copy_out(s.substr(1, close - 1), out, cap);
}

int razi_att_trNumber(int32_t value, char *out, int cap)
{
    if (!out || cap <= 0)
        return -1;
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d", int(value));
    return copy_out(sv(buf, size_t(n)), out, cap);
}

int razi_att_getValue(const char *desc, const uint8_t *path, int depth, char *out, int cap)
{
    sv item;
    sv raw;
    if (!desc || !find_item(desc, path, depth, item) || !item_key(item, "v", raw))
        return -1;
    return copy_out(trim(raw), out, cap);
}

// Overwrites the value inside its existing room, so the descriptor never changes length and the
// other items stay where they are. Returns 1 for a bad path, a missing or empty v, a value that is
// a language reference, or new text that would break the structure.
int razi_att_setValue(char *desc, const uint8_t *path, int depth, const char *value)
{
    sv item;
    sv raw;
    if (!desc || !value || !find_item(desc, path, depth, item) || !item_key(item, "v", raw))
        return 1;
    sv v(value);
    if (raw.empty() || is_reference(raw) || !value_ok(v))
        return 1;
    char *at = desc + (raw.data() - desc);
    const size_t width = raw.size();
    char buf[RAZI_ATT_INFO_SIZE];
    size_t n = v.size() < width ? v.size() : width;
    std::memcpy(buf, v.data(), n);
    // A quoted text cut to the width keeps its closing quote.
    if (v.size() > width && v.size() >= 2 && is_quote(v.front())) {
        if (width < 2)
            return 1;
        // In a width of 6, 'abcdef' is cut to 'abcd', with both quotes counted.
        buf[width - 1] = v.front();
    }
    // A shorter value is padded with blanks, which item_key counts in raw: after a 5 is written
    // into a width of 3, the next write still has 3 characters.
    std::memset(buf + n, ' ', width - n);
    std::memcpy(at, buf, width);
    return 0;
}

// Rewrites the descriptor notation in one pass: keys gain quotes, quoted text gets double quotes
// and ';' becomes ','. "[{t:2,n:'%0'}]" turns into {"json":[{"t":2,"n":"%0"}]}.
int razi_att_getJSON(const char *desc, char *out, int cap)
{
    if (!desc || !out || cap <= 0)
        return -1;
    const sv d = trim(desc);
    // The loop below relies on this check: brackets are balanced and at most kMaxNesting deep, and
    // quotes are closed, so ctx cannot overflow and the search for a closing quote succeeds.
    if (d.empty() || value_end(d, 0) != d.size() || (d[0] != '[' && d[0] != '{'))
        return -1;
    std::string s = "{\"json\":";
    char ctx[kMaxNesting];
    int depth = 0;
    bool keyNext = false;
    for (size_t i = 0; i < d.size(); ++i) {
        const char c = d[i];
        if (is_quote(c)) {
            const size_t e = d.find(c, i + 1);
            s += '"';
            for (size_t k = i + 1; k < e; ++k) {
                if (d[k] == '"' || d[k] == '\\')
                    s += '\\';
                s += d[k];
            }
            s += '"';
            i = e;
            continue;
        }
        if (c == '[' || c == '{') {
            ctx[depth++] = c;
            keyNext = c == '{';
            s += c;
            continue;
        }
        if (c == ']' || c == '}') {
            --depth;
            keyNext = false;
            s += c;
            continue;
        }
        if (c == ';' || c == ',') {
            // A key follows the separator just when the innermost open bracket is '{'; in a list
            // the next thing is another element.
            keyNext = depth > 0 && ctx[depth - 1] == '{';
            s += ',';
            continue;
        }
        if (keyNext && c != ' ') {
            const size_t colon = d.find(':', i);
            if (colon == npos)
                return -1;
            const sv key = trim(d.substr(i, colon - i));
            if (key.empty() || key.find_first_of(",;[]{}'\"") != npos)
                return -1;
            s += '"';
            s.append(key.data(), key.size());
            s += "\":";
            i = colon;
            keyNext = false;
            continue;
        }
        s += c;
    }
    s += '}';
    return copy_out(s, out, cap);
}

// Replaces '%' and its digits by that entry of the given language: with the default table and
// "en", "'%1'" becomes "'test'". A number without an entry stays as it was, and an unknown
// language gives -1.
int razi_att_pack(const char *text, const char *language, char *out, int cap)
{
    if (!text || !language)
        return -1;
    sv list;
    if (!lang_list(language, list))
        return -1;
    const sv t(text);
    std::string s;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
            size_t k = 0;
            size_t j = i + 1;
            while (j < t.size() && t[j] >= '0' && t[j] <= '9' && j - i < 6)
                k = k * 10 + size_t(t[j++] - '0');
            sv entry;
            if (lang_entry(list, k, entry)) {
                s.append(entry.data(), entry.size());
                i = j - 1;
                continue;
            }
        }
        s += t[i];
    }
    return copy_out(s, out, cap);
}

// The codes are joined without a separator, so the default table gives "encn". The callback
// returns false to keep the walk going through the whole table.
int razi_att_get_lan_list_self(char *out, int cap)
{
    std::string s;
    const bool ok = lang_each(sv(razi_att_str_buff), [&](sv code, sv) {
        s.append(code.data(), code.size());
        return false;
    });
    if (!ok)
        return -1;
    return copy_out(s, out, cap);
}

int razi_att_get_language_entry_self(const char *code, char *out, int cap)
{
    sv list;
    if (!code || !lang_list(code, list))
        return -1;
    return copy_out(list, out, cap);
}

// Inserts text at pos, where a pos equal to the length appends, and returns the new length. On -1
// dst is unchanged.
int strins(char *dst, int cap, int pos, const char *text)
{
    if (!dst || !text || cap <= 0)
        return -1;
    const size_t n = strnlen(dst, size_t(cap));
    const size_t t = std::strlen(text);
    if (n == size_t(cap) || pos < 0 || size_t(pos) > n || n + t + 1 > size_t(cap))
        return -1;
    std::memmove(dst + pos + t, dst + pos, n - size_t(pos) + 1);
    std::memcpy(dst + pos, text, t);
    return int(n + t);
}

// ---- the node's own tree ----

// Item text as answers carry it: a group's child list becomes its count,
// and the text is cut to 62 bytes.
static int item_text(sv item, char *out)
{
    // Works on a copy, because the tree itself must keep the child list that is replaced here.
    std::string s(item);
    sv type;
    sv child;
    int32_t t = 0;
    // "{t:5,i:[{t:1};{t:2}]}" is sent as "{t:5,i:2}". The offset measured in item also holds for
    // s, since both have the same text up to then.
    if (item_key(item, "t", type) && parse_number(type, t) && t == 5 && item_key(item, "i", child)) {
        std::vector<sv> items;
        const sv c = trim(child);
        if (list_items(c, items)) {
            const size_t at = size_t(c.data() - item.data());
            s.replace(at, c.size(), std::to_string(items.size()));
        }
    }
    if (s.size() > size_t(RAZI_ATT_TEXT))
        s.resize(RAZI_ATT_TEXT);
    std::memcpy(out, s.data(), s.size());
    return int(s.size());
}

static bool own_item(const uint8_t *path, sv &item)
{
    return find_item(razi_att_info, path, path_depth(path), item);
}

static void att_put_head(uint8_t *out, uint8_t status, const uint8_t *path)
{
    out[0] = status;
    std::memcpy(out + 1, path, RAZI_ATT_PATH);
}

static int att_send(uint32_t address, uint16_t msgid, uint8_t type, int flags, const uint8_t *p, int len)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = msgid;
    m.len = uint16_t(len);
    m.payload = len ? const_cast<uint8_t *>(p) : nullptr;
    return razi_res_send(flags, &m);
}

// The condition goes where an answer has its status, so the receiver can tell which rule fired.
static void att_notify(const razi_att_sub_t &s, uint8_t condition, const uint8_t *path, sv item)
{
    uint8_t p[RAZI_ATT_HEAD + RAZI_ATT_TEXT];
    att_put_head(p, condition, path);
    const int n = item_text(item, reinterpret_cast<char *>(p + RAZI_ATT_HEAD));
    att_send(s.address, RAZI_MSG_ATT_SUBSCRIBE, RAZI_TYPE_NOTIFY, 0, p, RAZI_ATT_HEAD + n);
}

// A path starting with 0 stands for the whole tree. Otherwise the path bytes must be equal, so a
// write to a child does not fire for a subscription on its group.
static bool sub_matches(const razi_att_sub_t &s, const uint8_t *path)
{
    return s.path[0] == 0 || std::memcmp(s.path, path, RAZI_ATT_PATH) == 0;
}

// Subscriptions on writes: 2 always, 3 at least a, 4 at most a, 5 from a to
// b, 6 outside a to b or on either bound.
static void att_value_written(const uint8_t *path)
{
    sv item;
    sv raw;
    if (!own_item(path, item) || !item_key(item, "v", raw))
        return;
    int32_t x = 0;
    // Conditions 3 to 6 compare numbers, so a value that is other text fires just condition 2.
    const bool number = parse_number(raw, x);
    for (const razi_att_sub_t &s : razi_att_sub) {
        if (!s.inuse || s.condition < 2 || !sub_matches(s, path))
            continue;
        bool fire = s.condition == 2;
        if (number) {
            // With a = 10 and b = 20, condition 5 fires for 10, 15 and 20, and condition 6 for 5,
            // 10, 20 and 25.
            switch (s.condition) {
            case 3: fire = x >= s.a; break;
            case 4: fire = x <= s.a; break;
            case 5: fire = x >= s.a && x <= s.b; break;
            case 6: fire = x <= s.a || x >= s.b; break;
            default: break;
            }
        }
        if (fire)
            att_notify(s, s.condition, path, item);
        // A handler may have changed the tree: find the item again.
        if (!own_item(path, item))
            return;
    }
}

// The request holds four path bytes, the condition, then a and b as two bytes each. An address has
// one subscription per path, which a new request overwrites; condition 0 removes it, with status 1
// when there was none.
static uint8_t att_subscribe(uint32_t from, const uint8_t *p)
{
    const uint8_t cond = p[4];
    const uint16_t a = uint16_t(CF_UINT16(p + 5));
    const uint16_t b = uint16_t(CF_UINT16(p + 7));
    if (cond == 0) {
        bool removed = false;
        for (razi_att_sub_t &s : razi_att_sub) {
            if (s.inuse && s.address == from && std::memcmp(s.path, p, RAZI_ATT_PATH) == 0) {
                s = razi_att_sub_t{};
                removed = true;
            }
        }
        return removed ? 0 : 1;
    }
    // A periodic push needs an interval.
    if (cond > 6 || (cond == 1 && a == 0))
        return 1;
    razi_att_sub_t *slot = nullptr;
    // The search goes on past a free slot, because the same address and path may sit further on;
    // stopping early would store the subscription twice.
    for (razi_att_sub_t &s : razi_att_sub) {
        if (s.inuse && s.address == from && std::memcmp(s.path, p, RAZI_ATT_PATH) == 0) {
            slot = &s;
            break;
        }
        if (!s.inuse && !slot)
            slot = &s;
    }
    if (!slot)
        return 1;
    slot->inuse = 1;
    slot->address = from;
    std::memcpy(slot->path, p, RAZI_ATT_PATH);
    slot->condition = cond;
    slot->a = a;
    slot->b = b;
    // Starts the interval now, so the first periodic push comes a ticks later.
    slot->time = razi_clock;
    return 0;
}

// Depth-first search for the item whose name is text or a reference to an
// entry equal to text in any language.
static bool att_find(sv list, sv name, uint8_t *path, int level, sv &found)
{
    std::vector<sv> items;
    if (level >= RAZI_ATT_PATH || !list_items(list, items))
        return false;
    // A path step is one byte counted from 1, so 255 is the last position it can address.
    for (size_t i = 0; i < items.size() && i < 255; ++i) {
        path[level] = uint8_t(i + 1);
        sv n;
        if (item_key(items[i], "n", n)) {
            n = trim(n);
            size_t k = 0;
            bool match = false;
            // The number is looked up in each language, so a peer can search in its own. With the
            // default buffers, "test" matches '%1' in the second item and gives path {2,0,0,0}.
            if (is_reference(n, &k)) {
                lang_each(sv(razi_att_str_buff), [&](sv, sv l) {
                    sv e;
                    match = lang_entry(l, k, e) && e == name;
                    return match;
                });
            } else {
                if (n.size() >= 2 && is_quote(n.front()) && n.back() == n.front())
                    n = n.substr(1, n.size() - 2);
                match = n == name;
            }
            if (match) {
                found = items[i];
                return true;
            }
        }
        sv child;
        if (item_key(items[i], "i", child) && att_find(trim(child), name, path, level + 1, found))
            return true;
        // Clears this step, or a failed search would leave it in the path that goes into the
        // answer.
        path[level] = 0;
    }
    return false;
}

// Answer to a request from `from`, built into out (room RAZI_MAX_PAYLOAD);
// its length, or -1 when the request is too short to answer.
static int att_answer(uint16_t id, const uint8_t *p, int len, uint32_t from, uint8_t *out)
{
    // p may be null when len is 0, so a case that reads p tests len first.
    sv item;
    switch (id) {
    case RAZI_MSG_ATT_INFO: {
        if (len < 1)
            return -1;
        std::vector<sv> items;
        uint16_t v = 0;
        uint8_t status = 0;
        // Mode 0 asks for the number of top items and mode 1 for the item size limit; other modes
        // get status 4 and a value of 0.
        if (p[0] == 0)
            v = list_items(razi_att_info, items) ? uint16_t(items.size()) : 0;
        else if (p[0] == 1)
            v = kItemLimit;
        else
            status = 4;
        out[0] = status;
        out[1] = p[0];
        // Low byte first: 300 goes out as 44, 1.
        out[2] = uint8_t(v);
        out[3] = uint8_t(v >> 8);
        return 4;
    }
    case RAZI_MSG_ATT_ITEM: {
        if (len < RAZI_ATT_PATH)
            return -1;
        if (path_depth(p) == 0) {
            att_put_head(out, 0, p);
            return RAZI_ATT_HEAD + item_text(trim(razi_att_info), reinterpret_cast<char *>(out + RAZI_ATT_HEAD));
        }
        if (!own_item(p, item)) {
            att_put_head(out, 1, p);
            return RAZI_ATT_HEAD;
        }
        att_put_head(out, 0, p);
        return RAZI_ATT_HEAD + item_text(item, reinterpret_cast<char *>(out + RAZI_ATT_HEAD));
    }
    case RAZI_MSG_ATT_SET_VALUE: {
        if (len < RAZI_ATT_PATH)
            return -1;
        char value[RAZI_ATT_TEXT + 1];
        int n = len - RAZI_ATT_PATH;
        if (n > RAZI_ATT_TEXT)
            n = RAZI_ATT_TEXT;
        std::memcpy(value, p + RAZI_ATT_PATH, size_t(n));
        value[n] = 0;
        // A zero byte inside the value would end the C string early and store just its front, so
        // such a write is refused.
        const bool zeroFree = std::strlen(value) == size_t(n);
        const int r = zeroFree ? razi_att_setValue(razi_att_info, p, path_depth(p), value) : 1;
        att_put_head(out, uint8_t(r), p);
        // Runs once the new text is in place, so notifications carry the new value. They are sent
        // before the caller sends this answer.
        if (r == 0)
            att_value_written(p);
        return RAZI_ATT_HEAD;
    }
    case RAZI_MSG_ATT_GET_VALUE: {
        if (len < RAZI_ATT_PATH)
            return -1;
        // Has room for a value as long as the descriptor, since razi_att_getValue fails instead of
        // cutting; the cut to the answer size comes afterwards.
        char value[RAZI_ATT_INFO_SIZE];
        const int n = razi_att_getValue(razi_att_info, p, path_depth(p), value, sizeof value);
        if (n < 0) {
            att_put_head(out, 1, p);
            return RAZI_ATT_HEAD;
        }
        att_put_head(out, 0, p);
        const int m = n > RAZI_ATT_TEXT ? RAZI_ATT_TEXT : n;
        std::memcpy(out + RAZI_ATT_HEAD, value, size_t(m));
        return RAZI_ATT_HEAD + m;
    }
    case RAZI_MSG_ATT_FIND: {
        if (len < 1)
            return -1;
        const sv name(reinterpret_cast<const char *>(p + 1), size_t(len - 1));
        uint8_t path[RAZI_ATT_PATH] = {};
        if (name.empty() || !att_find(razi_att_info, name, path, 0, item)) {
            att_put_head(out, 1, path);
            return RAZI_ATT_HEAD;
        }
        att_put_head(out, 0, path);
        return RAZI_ATT_HEAD + item_text(item, reinterpret_cast<char *>(out + RAZI_ATT_HEAD));
    }
    case RAZI_MSG_ATT_SUBSCRIBE:
        if (len < 9)
            return -1;
        out[0] = att_subscribe(from, p);
        return 1;
    case RAZI_MSG_ATT_LANGUAGES: {
        out[0] = 0;
        const int n = razi_att_get_lan_list_self(reinterpret_cast<char *>(out + 1), RAZI_MAX_PAYLOAD - 1);
        if (n < 0) {
            out[0] = 1;
            return 1;
        }
        return 1 + n;
    }
    case RAZI_MSG_ATT_LANGUAGE: {
        if (len < 2)
            return -1;
        const char code[3] = {char(p[0]), char(p[1]), 0};
        const int n = razi_att_get_language_entry_self(code, reinterpret_cast<char *>(out + 1), RAZI_MAX_PAYLOAD - 1);
        out[0] = n < 0 ? 1 : 0;
        return n < 0 ? 1 : 1 + n;
    }
    default:
        return -1;
    }
}

// ---- module ----

void razi_att_init()
{
    att_cb = nullptr;
    std::memset(razi_att_info, 0, sizeof razi_att_info);
    // sizeof counts the terminator too, so the default arrives as a complete C string.
    std::memcpy(razi_att_info, kDescriptor, sizeof kDescriptor);
    std::memset(razi_att_str_buff, 0, sizeof razi_att_str_buff);
    std::memcpy(razi_att_str_buff, kLanguages, sizeof kLanguages);
    std::memset(razi_att_sub, 0, sizeof razi_att_sub);
    std::memset(att_frag, 0, sizeof att_frag);
    att_frag_fill = 0;
    att_frag_id = 0;
    for (uint16_t id : {RAZI_MSG_ATT_LANGUAGE, RAZI_MSG_ATT_INFO, RAZI_MSG_ATT_ITEM, RAZI_MSG_ATT_SET_VALUE,
                        RAZI_MSG_ATT_GET_VALUE, RAZI_MSG_ATT_FIND, RAZI_MSG_ATT_LANGUAGES})
        razi_module_register(id, razi_att_msg_r, nullptr);
    razi_module_register(RAZI_MSG_ATT_SUBSCRIBE, razi_att_sub_msg_r, nullptr);
}

void razi_att_set_cb(razi_att_cb_t cb)
{
    att_cb = cb;
}

// Condition 1: the item is pushed every a ticks; a path starting with 0
// pushes every top item.
void razi_att_run()
{
    for (razi_att_sub_t &s : razi_att_sub) {
        if (!s.inuse || s.condition != 1 || razi_clock - s.time < s.a)
            continue;
        // Set to the present time rather than advanced by a, so a late call pushes once instead of
        // catching up on missed intervals.
        s.time = razi_clock;
        // A copy, so a change to the slot during sending does not alter the push in progress.
        const razi_att_sub_t sub = s;
        if (sub.path[0] != 0) {
            sv item;
            if (own_item(sub.path, item))
                att_notify(sub, 1, sub.path, item);
            continue;
        }
        std::vector<sv> items;
        if (!list_items(razi_att_info, items))
            continue;
        for (size_t i = 0; i < items.size() && i < 255; ++i) {
            const uint8_t path[RAZI_ATT_PATH] = {uint8_t(i + 1), 0, 0, 0};
            att_notify(sub, 1, path, items[i]);
        }
    }
}

// Gives the ticks left until razi_att_run has a push due: 0 when one is due now, UINT32_MAX when
// there is no periodic subscription. With a = 100 and 30 ticks passed it is 70.
uint32_t razi_att_idle_ticks()
{
    uint32_t idle = UINT32_MAX;
    for (const razi_att_sub_t &s : razi_att_sub) {
        if (!s.inuse || s.condition != 1)
            continue;
        const uint32_t waited = razi_clock - s.time;
        if (waited >= s.a)
            return 0;
        if (s.a - waited < idle)
            idle = s.a - waited;
    }
    return idle;
}

static void att_deliver(uint8_t kind, CFID src, uint16_t id, uint8_t *p, uint16_t len)
{
    if (att_cb && len)
        att_cb(CFCBH{kind, src, id, len, p[0]}, p);
}

static void att_receive(razi_message_t *msg)
{
    if (msg->len && !msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        uint8_t out[RAZI_MAX_PAYLOAD];
        const int n = att_answer(msg->msgid, msg->payload, msg->len, razi_cfid_to_u32(msg->src), out);
        if (n >= 0)
            razi_res_acks(msg, uint16_t(n), out);
        return;
    }
    if (msg->type == RAZI_TYPE_FRAGMENT) {
        // A fragment with another message id starts a new collection.
        if (att_frag_id != msg->msgid)
            att_frag_fill = 0;
        att_frag_id = msg->msgid;
        const int room = RAZI_ATT_FRAG - att_frag_fill;
        const int n = msg->len < room ? msg->len : room;
        if (n > 0)
            std::memcpy(att_frag + att_frag_fill, msg->payload, size_t(n));
        att_frag_fill = uint16_t(att_frag_fill + n);
        return;
    }
    if (msg->type == RAZI_TYPE_NOTIFY) {
        // Kind 2 marks a notification for the callback, and kind 0 an answer.
        if (msg->msgid == RAZI_MSG_ATT_SUBSCRIBE)
            att_deliver(2, msg->src, msg->msgid, msg->payload, msg->len);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER)
        return;
    if (att_frag_fill && att_frag_id == msg->msgid) {
        // The answer completes the fragments collected before it.
        uint8_t whole[RAZI_ATT_FRAG];
        // The parts are joined on the stack and the count is cleared before the callback runs, so
        // fragments handled during it cannot change the data it reads.
        const int room = RAZI_ATT_FRAG - att_frag_fill;
        const int n = msg->len < room ? msg->len : room;
        std::memcpy(whole, att_frag, att_frag_fill);
        if (n > 0)
            std::memcpy(whole + att_frag_fill, msg->payload, size_t(n));
        const uint16_t total = uint16_t(att_frag_fill + n);
        att_frag_fill = 0;
        att_deliver(0, msg->src, msg->msgid, whole, total);
        return;
    }
    att_frag_fill = 0;
    att_deliver(0, msg->src, msg->msgid, msg->payload, msg->len);
}

void razi_att_msg_r(int, razi_message_t *msg)
{
    att_receive(msg);
}

void razi_att_sub_msg_r(int, razi_message_t *msg)
{
    att_receive(msg);
}

// Asks a peer, or answers at once for this node's own address.
static int att_request(uint32_t address, uint16_t id, const uint8_t *p, int len)
{
    // The callback runs before this returns, and a subscription made this way is stored under the
    // own address. The result is 0 whatever status the answer holds.
    if (address == razi_ro_get_self()) {
        uint8_t out[RAZI_MAX_PAYLOAD];
        const int n = att_answer(id, p, len, address, out);
        if (n > 0)
            att_deliver(0, razi_u32_to_cfid(address), id, out, uint16_t(n));
        return 0;
    }
    return att_send(address, id, RAZI_TYPE_REQUEST, RAZI_RES_TRACK, p, len);
}

int razi_att_get_info(uint32_t address, uint8_t mode)
{
    return att_request(address, RAZI_MSG_ATT_INFO, &mode, 1);
}

int razi_att_get_item(uint32_t address, const uint8_t path[RAZI_ATT_PATH])
{
    if (!path)
        return -1;
    return att_request(address, RAZI_MSG_ATT_ITEM, path, RAZI_ATT_PATH);
}

// The value travels without a terminator and shares the payload with the path. The answering side
// cuts it to RAZI_ATT_TEXT bytes.
int razi_att_set_value(uint32_t address, const uint8_t path[RAZI_ATT_PATH], const char *value)
{
    if (!path || !value)
        return -1;
    const size_t n = std::strlen(value);
    if (n > RAZI_MAX_PAYLOAD - RAZI_ATT_PATH)
        return -1;
    uint8_t p[RAZI_MAX_PAYLOAD];
    std::memcpy(p, path, RAZI_ATT_PATH);
    std::memcpy(p + RAZI_ATT_PATH, value, n);
    return att_request(address, RAZI_MSG_ATT_SET_VALUE, p, int(RAZI_ATT_PATH + n));
}

int razi_att_get_value(uint32_t address, const uint8_t path[RAZI_ATT_PATH])
{
    if (!path)
        return -1;
    return att_request(address, RAZI_MSG_ATT_GET_VALUE, path, RAZI_ATT_PATH);
}

int razi_att_get_path_from_name(uint32_t address, const char *name)
{
    if (!name)
        return -1;
    const size_t n = std::strlen(name);
    if (n > RAZI_MAX_PAYLOAD - 1)
        return -1;
    uint8_t p[RAZI_MAX_PAYLOAD];
    p[0] = 0;
    std::memcpy(p + 1, name, n);
    return att_request(address, RAZI_MSG_ATT_FIND, p, int(1 + n));
}

int razi_att_subscribe(uint32_t address, const uint8_t path[RAZI_ATT_PATH], uint8_t condition, uint16_t a,
                       uint16_t b)
{
    if (!path)
        return -1;
    uint8_t p[9];
    std::memcpy(p, path, RAZI_ATT_PATH);
    p[4] = condition;
    p[5] = uint8_t(a);
    p[6] = uint8_t(a >> 8);
    p[7] = uint8_t(b);
    p[8] = uint8_t(b >> 8);
    return att_request(address, RAZI_MSG_ATT_SUBSCRIBE, p, sizeof p);
}

int razi_att_get_language(uint32_t address)
{
    // This is the one request att_answer serves with a length of 0, so no payload is needed.
    return att_request(address, RAZI_MSG_ATT_LANGUAGES, nullptr, 0);
}

int razi_att_get_language_entry(uint32_t address, const char *code)
{
    if (!code || std::strlen(code) != 2)
        return -1;
    return att_request(address, RAZI_MSG_ATT_LANGUAGE, reinterpret_cast<const uint8_t *>(code), 2);
}
