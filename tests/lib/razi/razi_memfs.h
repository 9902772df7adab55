// A small file system held in memory for the file-transfer module.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "razi.h"

namespace rt {

// A small file system held in memory.
struct MemFs {
    // A handle number is an index into handles. Closed entries stay in the vector, so numbers are
    // not reused and the indices held by callers remain valid.
    struct Handle {
        std::string name;
        bool write = false;
        bool open = false;
        uint32_t pos = 0;
    };
    std::map<std::string, QByteArray> files;
    std::vector<Handle> handles;
    int reads = 0;
    int corruptAtRead = -1; // the file changes under the reader at this read

    int openCount() const
    {
        int n = 0;
        for (const Handle &h : handles)
            n += h.open;
        return n;
    }
};

inline MemFs &fsOf(void *u)
{
    return *static_cast<MemFs *>(u);
}

inline int fsOpen(uint32_t, uint8_t mode, const char *name, void *u)
{
    MemFs &fs = fsOf(u);
    const bool write = mode & RAZI_FILE_OPEN_WRITE;
    // Reading needs an existing file, while opening for writing creates the file or empties it at
    // once.
    if (!write && !fs.files.count(name))
        return -1;
    if (write)
        fs.files[name] = QByteArray();
    fs.handles.push_back({name, write, true, 0});
    return int(fs.handles.size() - 1);
}

inline int fsClose(int h, void *u)
{
    fsOf(u).handles.at(size_t(h)).open = false;
    return 0;
}

inline int fsRead(int h, uint8_t *buf, uint32_t n, void *u)
{
    MemFs &fs = fsOf(u);
    MemFs::Handle &f = fs.handles.at(size_t(h));
    QByteArray &data = fs.files[f.name];
    // The count runs over all handles and starts at 1, so the default of -1 never matches. The
    // change is made to the stored file before the copy, so later reads see it as well.
    if (++fs.reads == fs.corruptAtRead)
        data[0] = char(data[0] + 1);
    // Limiting pos to the size first keeps the difference from wrapping. With 100 bytes and pos
    // 90, a request for 64 returns 10; at or past the end it returns 0.
    const uint32_t got = std::min<uint32_t>(n, uint32_t(data.size()) - std::min<uint32_t>(f.pos, uint32_t(data.size())));
    std::memcpy(buf, data.constData() + f.pos, got);
    f.pos += got;
    return int(got);
}

inline int fsWrite(int h, const uint8_t *buf, uint32_t n, void *u)
{
    MemFs &fs = fsOf(u);
    MemFs::Handle &f = fs.handles.at(size_t(h));
    QByteArray &data = fs.files[f.name];
    // The file only grows: writing 20 bytes at pos 40 of a 100-byte file leaves its size at 100.
    if (uint32_t(data.size()) < f.pos + n)
        data.resize(qsizetype(f.pos + n));
    std::memcpy(data.data() + f.pos, buf, n);
    f.pos += n;
    return int(n);
}

inline int fsSeek(int h, uint32_t off, void *u)
{
    MemFs &fs = fsOf(u);
    MemFs::Handle &f = fs.handles.at(size_t(h));
    // A reader may seek up to and including the end; a writer may go beyond it, and its next write
    // enlarges the file.
    if (!f.write && off > uint32_t(fs.files[f.name].size()))
        return -1;
    f.pos = off;
    return 0;
}

inline int64_t fsSize(int h, void *u)
{
    MemFs &fs = fsOf(u);
    return fs.files[fs.handles.at(size_t(h)).name].size();
}

inline const razi_filesys_t kMemFs{fsOpen, fsClose, fsRead, fsWrite, fsSeek, fsSize};

} // namespace rt
