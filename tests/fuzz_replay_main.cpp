// Runs a fuzz target without libFuzzer: every seed of its corpus, then
// pseudo-random mutations of them, so that the target keeps building and
// stays clean under the sanitizers of the ordinary test build.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// A weak symbol with no definition resolves to null instead of failing the link, so a target may
// leave this function out; main tests the address before calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    QList<QByteArray> seeds;
    const QDir dir(QStringLiteral(FUZZ_CORPUS));
    // Sorting by name fixes each seed's index, so the same corpus gives the same mutations on
    // every run.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds.append(f.readAll());
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "no seeds in %s\n", FUZZ_CORPUS);
        return 1;
    }
    for (const QByteArray &s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.constData()), size_t(s.size()));
    // The xorshift state must not be zero, because shifts and xors of zero stay zero. The constant
    // start makes the sequence repeatable.
    uint32_t x = 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int runs = 0;
    for (; runs < 2000; ++runs) {
        QByteArray in = seeds.at(int(next() % uint32_t(seeds.size())));
        const int edits = 1 + int(next() % 8);
        for (int e = 0; e < edits; ++e) {
            const uint32_t r = next();
            // An empty array can only take an insert, as the other branches would compute a
            // remainder by zero. Otherwise r % 4 inserts on 0, truncates on 1 to at least one byte
            // less, and overwrites a byte on 2 or 3.
            if (in.isEmpty() || r % 4 == 0)
                in.insert(in.isEmpty() ? 0 : qsizetype(r % uint32_t(in.size())), char(next()));
            else if (r % 4 == 1)
                in.truncate(qsizetype(next() % uint32_t(in.size())));
            else
                in[qsizetype(next() % uint32_t(in.size()))] = char(next());
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(in.constData()), size_t(in.size()));
    }
    std::printf("replayed %lld seeds and %d mutations\n", static_cast<long long>(seeds.size()), runs);
    return 0;
}
