// Text operations of the attribute tree on descriptors, well-formed and not.
// Every output goes to a buffer with guard bytes after its stated room.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtTest>

#include "razi.h"

namespace {

// Checks the text functions that read, edit and convert attribute descriptors, mostly as tables of
// input, buffer size and expected result. A descriptor is a list in square brackets with items
// split by semicolons; an item is a set of key:value pairs in braces, and the key i holds a child
// list. The tests go from list and item access through single values to whole-descriptor work:
// lookup by path, JSON and language texts. Functions that write to an Out buffer must return -1
// when the text and its terminating zero do not fit, and must leave the guard bytes alone.
constexpr char kDesc[] = "[{t:2,a:0,v:0,n:'%0'};{t:1,a:0,v:0,M:10,m:0,s:1,n:'%1'}]";
// Five levels of lists. The values 4, 8 and 16 sit at paths 1.1, 1.2.1 and 1.2.2.1.1, so a wrong
// turn gives a different number or none.
constexpr char kNested[] = "[{t:5,i:[{t:1,v:4};{t:5,i:[{t:1,v:8};{t:5,i:[{t:5,i:[{v:16}]}]}]}]}]";

// Output buffer of cap bytes followed by guard bytes that must stay put.
struct Out {
    // The guard value is not zero, so a terminating zero written one byte too far is noticed as
    // well.
    static constexpr int kGuard = 16;
    QByteArray buf;
    int cap;
    // The room itself is filled with the guard value too, so a function that forgets its
    // terminating zero yields a text with trailing guard characters and fails the comparison.
    explicit Out(int c) : buf(c + kGuard, char(0x7E)), cap(c) {}
    char *data() { return buf.data(); }
    // Reads up to the first zero. QByteArray keeps a zero behind its contents, so the read ends
    // there at the latest.
    QByteArray text() const { return QByteArray(buf.constData()); }
    bool guardIntact() const { return buf.mid(cap) == QByteArray(kGuard, char(0x7E)); }
};

// Builds a path with one byte per level. Path indexes count from 1, unlike the index of
// razi_att_get_arr_item, which counts from 0.
QByteArray pathBytes(std::initializer_list<int> p)
{
    QByteArray b;
    for (int x : p)
        b.append(char(x));
    return b;
}

// Only borrows the bytes, so the array must outlive the use of the pointer.
const uint8_t *u8(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

} // namespace

class TstRaziAttText : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. Nothing resets the module between tests, so a test that changes
    // its global text table has to put it back.
    void initTestCase() { razi_init(); }

    // An empty element between two separators counts, but a separator just before the closing
    // bracket adds none. Separators inside quotes or nested brackets belong to the element. Text
    // that is not one complete list gives -1, which keeps it apart from an empty list with length
    // 0.
    void arrLen_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("len");
        QTest::newRow("built-in") << QByteArray(kDesc) << 2;
        QTest::newRow("empty") << QByteArray("[]") << 0;
        QTest::newRow("blank") << QByteArray("[ ]") << 0;
        QTest::newRow("one") << QByteArray("[a]") << 1;
        QTest::newRow("trailing separator") << QByteArray("[mic base;test;]") << 2;
        QTest::newRow("empty element") << QByteArray("[a;;b]") << 3;
        QTest::newRow("nested lists") << QByteArray("[{i:[1;2;3]};[x;y]]") << 2;
        QTest::newRow("quoted separator") << QByteArray("['a;b';c]") << 2;
        QTest::newRow("unclosed") << QByteArray("[a;b") << -1;
        QTest::newRow("unopened") << QByteArray("a;b]") << -1;
        QTest::newRow("extra close") << QByteArray("[a]]") << -1;
        QTest::newRow("crossed brackets") << QByteArray("[{a:1]}") << -1;
        QTest::newRow("missing quote") << QByteArray("['a;b]") << -1;
        QTest::newRow("nothing") << QByteArray("") << -1;
        // The 40 brackets are balanced, so it is the nesting depth alone that is refused.
        QTest::newRow("too deep") << (QByteArray(40, '[') + QByteArray(40, ']')) << -1;
    }

    void arrLen()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, len);
        QCOMPARE(razi_att_get_arr_len(list.constData()), len);
    }

    // The result is the length of the item without its terminating zero. Blanks around an item are
    // dropped, so " b " gives "b" and 1.
    void arrItem_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("first") << QByteArray(kDesc) << 0 << 64 << 20 << QByteArray("{t:2,a:0,v:0,n:'%0'}");
        QTest::newRow("second") << QByteArray("[a; b ;c]") << 1 << 8 << 1 << QByteArray("b");
        QTest::newRow("child list whole") << QByteArray("[{i:[x;y]};z]") << 0 << 16 << 9 << QByteArray("{i:[x;y]}");
        QTest::newRow("past the end") << QByteArray("[a;b]") << 2 << 8 << -1 << QByteArray();
        QTest::newRow("negative") << QByteArray("[a;b]") << -1 << 8 << -1 << QByteArray();
        // Four characters need five bytes. With a room of 4 the call fails instead of cutting the
        // item, and the next row shows that 5 is enough.
        QTest::newRow("no room for zero") << QByteArray("[abcd]") << 0 << 4 << -1 << QByteArray();
        QTest::newRow("just fits") << QByteArray("[abcd]") << 0 << 5 << 4 << QByteArray("abcd");
        // The wanted item is the first one, but its brace never closes, so there is no end to copy
        // up to.
        QTest::newRow("unbalanced") << QByteArray("[{a:1;b]") << 0 << 8 << -1 << QByteArray();
    }

    void arrItem()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, index);
        QFETCH(int, cap);
        QFETCH(int, result);
        QFETCH(QByteArray, item);
        Out out(cap);
        QCOMPARE(razi_att_get_arr_item(list.constData(), index, out.data(), cap), result);
        // The buffer contents are compared only on success; after a failure just the guard bytes
        // are checked.
        if (result >= 0)
            QCOMPARE(out.text(), item);
        QVERIFY(out.guardIntact());
    }

    void getKey_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("value"); // "-" for failure
        const QByteArray it("{t:2,a:0,v:0,n:'%0'}");
        QTest::newRow("number") << it << QByteArray("t") << 8 << QByteArray("2");
        // The quotes are part of the value here, which gives length 4; razi_att_getString is the
        // function that strips them.
        QTest::newRow("quoted") << it << QByteArray("n") << 8 << QByteArray("'%0'");
        QTest::newRow("list") << QByteArray("{t:5,i:[{v:1};{v:2}]}") << QByteArray("i") << 32 << QByteArray("[{v:1};{v:2}]");
        // Trailing blanks are not part of the value. razi_att_setValue relies on this form when it
        // pads a shorter value in place.
        QTest::newRow("blank padded") << QByteArray("{v:7  ,t:1}") << QByteArray("v") << 8 << QByteArray("7");
        QTest::newRow("missing key") << it << QByteArray("x") << 8 << QByteArray("-");
        QTest::newRow("key case") << QByteArray("{M:10,m:0}") << QByteArray("m") << 8 << QByteArray("0");
        QTest::newRow("not an item") << QByteArray("[t:1]") << QByteArray("t") << 8 << QByteArray("-");
        // The pair v:1 is readable, yet the item has no closing brace and is refused as a whole.
        QTest::newRow("unclosed") << QByteArray("{t:2,v:1") << QByteArray("v") << 8 << QByteArray("-");
        QTest::newRow("no colon") << QByteArray("{t2}") << QByteArray("t") << 8 << QByteArray("-");
        QTest::newRow("missing quote") << QByteArray("{n:'abc}") << QByteArray("n") << 8 << QByteArray("-");
        // The value '%0' has four characters with its quotes and needs a fifth byte for the zero.
        QTest::newRow("value too long") << it << QByteArray("n") << 4 << QByteArray("-");
    }

    void getKey()
    {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, key);
        QFETCH(int, cap);
        QFETCH(QByteArray, value);
        Out out(cap);
        const int r = razi_att_get_key(item.constData(), key.constData(), out.data(), cap);
        if (value == "-") {
            QCOMPARE(r, -1);
        } else {
            QCOMPARE(r, int(value.size()));
            QCOMPARE(out.text(), value);
        }
        QVERIFY(out.guardIntact());
    }

    // Setting a key replaces its value or, if the key is missing, appends the pair before the
    // closing brace. A comma goes in front only if the item already has a pair, as the two add
    // rows show.
    void setKey_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after"); // "-" for failure (item unchanged)
        QTest::newRow("replace longer") << QByteArray("{t:2,v:0}") << 32 << QByteArray("v") << QByteArray("15")
                                        << QByteArray("{t:2,v:15}");
        QTest::newRow("replace shorter") << QByteArray("{v:100,t:1}") << 32 << QByteArray("v") << QByteArray("5")
                                         << QByteArray("{v:5,t:1}");
        QTest::newRow("add") << QByteArray("{t:2,v:0}") << 32 << QByteArray("s") << QByteArray("1")
                             << QByteArray("{t:2,v:0,s:1}");
        QTest::newRow("add to empty") << QByteArray("{}") << 32 << QByteArray("s") << QByteArray("'x'")
                                      << QByteArray("{s:'x'}");
        QTest::newRow("list value") << QByteArray("{t:5}") << 32 << QByteArray("i") << QByteArray("[{v:1}]")
                                    << QByteArray("{t:5,i:[{v:1}]}");
        // The result {t:2,v:123} has 11 characters and needs 12 bytes, so 11 fails and the next
        // row with 12 succeeds. The size given is the whole buffer, not the room left in it.
        QTest::newRow("no room") << QByteArray("{t:2,v:0}") << 11 << QByteArray("v") << QByteArray("123")
                                 << QByteArray("-");
        QTest::newRow("exactly fits") << QByteArray("{t:2,v:0}") << 12 << QByteArray("v") << QByteArray("123")
                                      << QByteArray("{t:2,v:123}");
        // Taken as it is, this value would bring in a second pair x:2, so a bare separator is
        // refused.
        QTest::newRow("separator in value") << QByteArray("{v:0}") << 32 << QByteArray("v") << QByteArray("1,x:2")
                                            << QByteArray("-");
        QTest::newRow("bad key") << QByteArray("{v:0}") << 32 << QByteArray("a:b") << QByteArray("1")
                                 << QByteArray("-");
        QTest::newRow("malformed item") << QByteArray("{v:0") << 32 << QByteArray("v") << QByteArray("1")
                                        << QByteArray("-");
    }

    void setKey()
    {
        QFETCH(QByteArray, item);
        QFETCH(int, cap);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        Out out(cap);
        // The edit works in place, so the item is copied in with its terminating zero; each row's
        // room must be large enough for the original item.
        std::memcpy(out.data(), item.constData(), size_t(item.size()) + 1);
        const int r = razi_att_set_key(out.data(), cap, key.constData(), value.constData());
        if (after == "-") {
            QCOMPARE(r, -1);
            // A refused edit must leave the item as it was, so the checks have to come before the
            // first byte is moved.
            QCOMPARE(out.text(), item);
        } else {
            QCOMPARE(r, int(after.size()));
            QCOMPARE(out.text(), after);
        }
        QVERIFY(out.guardIntact());
    }

    // The result is the number of characters read, with leading blanks and the sign included: "
    // 9}" gives 2. Reading stops at the first character after the digits, so a caller can go on
    // from there.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("42") << 2 << 42;
        QTest::newRow("negative then comma") << QByteArray("-7,") << 2 << -7;
        QTest::newRow("plus") << QByteArray("+3") << 2 << 3;
        QTest::newRow("leading blank") << QByteArray(" 9}") << 2 << 9;
        QTest::newRow("lowest") << QByteArray("-2147483648") << 11 << int(INT32_MIN);
        QTest::newRow("highest") << QByteArray("2147483647") << 10 << int(INT32_MAX);
        // One above the highest 32-bit value is an error; the number is neither wrapped nor
        // limited.
        QTest::newRow("overflow") << QByteArray("2147483648") << -1 << 0;
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << -1 << 0;
        QTest::newRow("letter") << QByteArray("x1") << -1 << 0;
        QTest::newRow("sign only") << QByteArray("-") << -1 << 0;
        QTest::newRow("empty") << QByteArray("") << -1 << 0;
    }

    void numbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, used);
        QFETCH(int, value);
        // A start value that no row expects from a successful read shows that a failed read leaves
        // the variable untouched.
        int32_t v = 12345;
        QCOMPARE(razi_att_getNumber(text.constData(), &v), used);
        QCOMPARE(int(v), used < 0 ? 12345 : value);
    }

    // The result is the length of the text between the quotes, not the number of characters read:
    // 'mic base' gives 8, not 10. The closing quote must be of the same kind as the opening one,
    // so the other kind may stand inside.
    void strings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("single") << QByteArray("'mic base',") << 16 << 8 << QByteArray("mic base");
        QTest::newRow("double") << QByteArray("\"q\"") << 4 << 1 << QByteArray("q");
        QTest::newRow("other quote inside") << QByteArray("'a\"b'") << 8 << 3 << QByteArray("a\"b");
        // An empty string still needs one byte for its terminating zero, and a room of 1 is
        // enough.
        QTest::newRow("empty") << QByteArray("''") << 1 << 0 << QByteArray("");
        QTest::newRow("missing closing quote") << QByteArray("'abc") << 16 << -1 << QByteArray();
        QTest::newRow("not quoted") << QByteArray("abc") << 16 << -1 << QByteArray();
        // Six characters plus the zero need 7 bytes, one more than the room.
        QTest::newRow("too long") << QByteArray("'abcdef'") << 6 << -1 << QByteArray();
    }

    void strings()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, cap);
        QFETCH(int, result);
        QFETCH(QByteArray, out);
        Out o(cap);
        QCOMPARE(razi_att_getString(text.constData(), o.data(), cap), result);
        if (result >= 0)
            QCOMPARE(o.text(), out);
        QVERIFY(o.guardIntact());
    }

    void formatting_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("text"); // "-" for failure
        QTest::newRow("zero") << 0 << 4 << QByteArray("0");
        QTest::newRow("negative") << -12 << 4 << QByteArray("-12");
        // The minus sign takes room too: -12 needs 4 bytes with its zero.
        QTest::newRow("no room") << -12 << 3 << QByteArray("-");
        // The lowest value has no positive counterpart in 32 bits, so plain negation would
        // overflow. Its 11 characters and the zero fill the room of 12 exactly.
        QTest::newRow("lowest") << int(INT32_MIN) << 12 << QByteArray("-2147483648");
    }

    void formatting()
    {
        QFETCH(int, value);
        QFETCH(int, cap);
        QFETCH(QByteArray, text);
        Out o(cap);
        const int r = razi_att_trNumber(value, o.data(), cap);
        QCOMPARE(r, text == "-" ? -1 : int(text.size()));
        if (r >= 0)
            QCOMPARE(o.text(), text);
        QVERIFY(o.guardIntact());
    }

    // Each path byte picks an item at its level, and each further byte goes down through the child
    // list under i. The value returned is the v of the last item, so a group without its own v
    // fails.
    void valueByPath_data()
    {
        QTest::addColumn<QByteArray>("desc");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("value"); // "-" for failure
        QTest::newRow("top item") << QByteArray(kDesc) << pathBytes({2}) << QByteArray("0");
        QTest::newRow("past the end") << QByteArray(kDesc) << pathBytes({3}) << QByteArray("-");
        // Indexes start at 1, so 0 names no item and must not be taken for the first.
        QTest::newRow("zero index") << QByteArray(kDesc) << pathBytes({0}) << QByteArray("-");
        QTest::newRow("no child list") << QByteArray(kDesc) << pathBytes({1, 1}) << QByteArray("-");
        QTest::newRow("second level") << QByteArray(kNested) << pathBytes({1, 1}) << QByteArray("4");
        QTest::newRow("third level") << QByteArray(kNested) << pathBytes({1, 2, 1}) << QByteArray("8");
        QTest::newRow("group has no value") << QByteArray(kNested) << pathBytes({1, 2}) << QByteArray("-");
        QTest::newRow("four levels, no value") << QByteArray(kNested) << pathBytes({1, 2, 2, 1}) << QByteArray("-");
        // There is a value 16 at this path, but a path of five levels is refused; four is the most
        // these rows show being followed.
        QTest::newRow("five levels") << QByteArray(kNested) << pathBytes({1, 2, 2, 1, 1}) << QByteArray("-");
        QTest::newRow("unbalanced") << QByteArray("[{t:1,v:3}") << pathBytes({1}) << QByteArray("-");
        QTest::newRow("missing quote") << QByteArray("[{n:'x,v:3}]") << pathBytes({1}) << QByteArray("-");
        QTest::newRow("empty path") << QByteArray(kDesc) << QByteArray() << QByteArray("-");
    }

    void valueByPath()
    {
        QFETCH(QByteArray, desc);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, value);
        Out o(16);
        const int r = razi_att_getValue(desc.constData(), u8(path), int(path.size()), o.data(), o.cap);
        QCOMPARE(r, value == "-" ? -1 : int(value.size()));
        if (r >= 0)
            QCOMPARE(o.text(), value);
        QVERIFY(o.guardIntact());
    }

    // The new value has to take exactly the width of the old one, so that nothing behind it moves
    // and the descriptor keeps its length. Here 0 means written and 1 means refused, unlike the -1
    // of the other functions.
    void setValueInPlace_data()
    {
        QTest::addColumn<QByteArray>("desc");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("same width") << QByteArray("[{v:1}]") << pathBytes({1}) << QByteArray("7") << 0
                                    << QByteArray("[{v:7}]");
        // The old value 10 is two characters wide, so 7 is written with one blank after it.
        QTest::newRow("shorter is padded") << QByteArray("[{v:10,t:1}]") << pathBytes({1}) << QByteArray("7") << 0
                                           << QByteArray("[{v:7 ,t:1}]");
        QTest::newRow("longer is cut") << QByteArray("[{v:10}]") << pathBytes({1}) << QByteArray("123") << 0
                                       << QByteArray("[{v:12}]");
        // The old value 'ab' is four characters wide. A plain cut would leave 'wxy without its
        // closing quote, so the text is shortened to wx and the quote is kept.
        QTest::newRow("quoted cut keeps quote") << QByteArray("[{v:'ab'}]") << pathBytes({1})
                                                << QByteArray("'wxyz'") << 0 << QByteArray("[{v:'wx'}]");
        // A value that refers to a language text stays as it is, and the call reports 1.
        QTest::newRow("reference kept") << QByteArray("[{v:'%1'}]") << pathBytes({1}) << QByteArray("'z'") << 1
                                        << QByteArray("[{v:'%1'}]");
        QTest::newRow("nested") << QByteArray("[{t:5,i:[{v:4};{v:5}]}]") << pathBytes({1, 2}) << QByteArray("9") << 0
                                << QByteArray("[{t:5,i:[{v:4};{v:9}]}]");
        // A bare bracket as value would break the list around it.
        QTest::newRow("structure refused") << QByteArray("[{v:10}]") << pathBytes({1}) << QByteArray("]") << 1
                                           << QByteArray("[{v:10}]");
        QTest::newRow("no item") << QByteArray("[{v:10}]") << pathBytes({2}) << QByteArray("1") << 1
                                 << QByteArray("[{v:10}]");
        QTest::newRow("no value") << QByteArray("[{t:1}]") << pathBytes({1}) << QByteArray("1") << 1
                                  << QByteArray("[{t:1}]");
        QTest::newRow("malformed") << QByteArray("[{v:10]") << pathBytes({1}) << QByteArray("1") << 1
                                   << QByteArray("[{v:10]");
    }

    void setValueInPlace()
    {
        QFETCH(QByteArray, desc);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, value);
        QFETCH(int, result);
        QFETCH(QByteArray, after);
        // The function is told no buffer size. The eight zeros end the text, and the eight bytes
        // after them show a write that runs far past it.
        QByteArray buf = desc + QByteArray(8, 0) + QByteArray(8, char(0x7E));
        QCOMPARE(razi_att_setValue(buf.data(), u8(path), int(path.size()), value.constData()), result);
        QCOMPARE(QByteArray(buf.constData()), after);
        QCOMPARE(buf.right(8), QByteArray(8, char(0x7E)));
    }

    // The output is an object with the single key json. Semicolons between items become commas,
    // keys and quoted texts get double quotes, and numbers stay bare.
    void json_data()
    {
        QTest::addColumn<QByteArray>("desc");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("json"); // "-" for failure
        QTest::newRow("built-in") << QByteArray(kDesc) << 256
                                  << QByteArray("{\"json\":[{\"t\":2,\"a\":0,\"v\":0,\"n\":\"%0\"},"
                                                "{\"t\":1,\"a\":0,\"v\":0,\"M\":10,\"m\":0,\"s\":1,\"n\":\"%1\"}]}");
        QTest::newRow("nested") << QByteArray("[{t:5,i:[{v:1};{v:2}]}]") << 64
                                << QByteArray("{\"json\":[{\"t\":5,\"i\":[{\"v\":1},{\"v\":2}]}]}");
        // A double quote may stand bare in a single-quoted text but would end a JSON string, so it
        // gets a backslash.
        QTest::newRow("double quote escaped") << QByteArray("[{n:'a\"b'}]") << 64
                                              << QByteArray("{\"json\":[{\"n\":\"a\\\"b\"}]}");
        QTest::newRow("no room") << QByteArray(kDesc) << 40 << QByteArray("-");
        QTest::newRow("unbalanced") << QByteArray("[{t:1}") << 64 << QByteArray("-");
        QTest::newRow("missing quote") << QByteArray("[{n:'x}]") << 64 << QByteArray("-");
        QTest::newRow("key without colon") << QByteArray("[{abc}]") << 64 << QByteArray("-");
        QTest::newRow("not a list") << QByteArray("abc") << 64 << QByteArray("-");
    }

    void json()
    {
        QFETCH(QByteArray, desc);
        QFETCH(int, cap);
        QFETCH(QByteArray, json);
        Out o(cap);
        const int r = razi_att_getJSON(desc.constData(), o.data(), cap);
        QCOMPARE(r, json == "-" ? -1 : int(json.size()));
        if (r >= 0) {
            QCOMPARE(o.text(), json);
            QJsonParseError err;
            // The expected text already equals the output at this point, so parsing it proves that
            // the output is valid JSON too.
            QJsonDocument::fromJson(json, &err);
            QCOMPARE(err.error, QJsonParseError::NoError);
        }
        QVERIFY(o.guardIntact());
    }

    // A percent sign with a number stands for the entry at that index, counted from 0, in the
    // chosen language's list: %0 is "mic base" and %1 is "test". A reference without an entry and
    // a lone percent sign are copied unchanged, but an unknown language fails the whole call.
    void pack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("out"); // "-" for failure
        QTest::newRow("name") << QByteArray("n:'%0'") << QByteArray("en") << 32 << QByteArray("n:'mic base'");
        QTest::newRow("two") << QByteArray("%1/%0") << QByteArray("cn") << 32 << QByteArray("test/mic base");
        QTest::newRow("no such entry") << QByteArray("%5") << QByteArray("en") << 32 << QByteArray("%5");
        QTest::newRow("percent alone") << QByteArray("100%") << QByteArray("en") << 32 << QByteArray("100%");
        QTest::newRow("unknown language") << QByteArray("%0") << QByteArray("de") << 32 << QByteArray("-");
        // Twice "mic base" makes 16 characters, which need 17 bytes with the zero.
        QTest::newRow("no room") << QByteArray("%0%0") << QByteArray("en") << 16 << QByteArray("-");
        QTest::newRow("descriptor") << QByteArray(kDesc) << QByteArray("en") << 128
                                    << QByteArray("[{t:2,a:0,v:0,n:'mic base'};{t:1,a:0,v:0,M:10,m:0,s:1,n:'test'}]");
    }

    void pack()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, language);
        QFETCH(int, cap);
        QFETCH(QByteArray, out);
        Out o(cap);
        const int r = razi_att_pack(text.constData(), language.constData(), o.data(), cap);
        QCOMPARE(r, out == "-" ? -1 : int(out.size()));
        if (r >= 0)
            QCOMPARE(o.text(), out);
        QVERIFY(o.guardIntact());
    }

    void languages()
    {
        // The language codes are joined without a separator, two characters each, so "encn" needs
        // 5 bytes; the buffer of 4 below is one short.
        Out list(8);
        QCOMPARE(razi_att_get_lan_list_self(list.data(), list.cap), 4);
        QCOMPARE(list.text(), QByteArray("encn"));
        Out small(4);
        QCOMPARE(razi_att_get_lan_list_self(small.data(), small.cap), -1);
        QVERIFY(small.guardIntact());
        Out entry(32);
        // The entry is the language's whole list with its brackets, 16 characters long, so the
        // buffer of 16 further down has no room for the zero.
        QCOMPARE(razi_att_get_language_entry_self("cn", entry.data(), entry.cap), 16);
        QCOMPARE(entry.text(), QByteArray("[mic base;test;]"));
        QCOMPARE(razi_att_get_language_entry_self("xx", entry.data(), entry.cap), -1);
        Out tight(16);
        QCOMPARE(razi_att_get_language_entry_self("en", tight.data(), tight.cap), -1);
        QVERIFY(tight.guardIntact());
        // A broken table gives nothing rather than a partial read.
        const QByteArray saved(razi_att_str_buff);
        // The colon after cn is missing. Although the entry for en before it is well formed, the
        // language list must fail as a whole.
        std::strcpy(razi_att_str_buff, "en:[a;b]cn[c]");
        QCOMPARE(razi_att_get_lan_list_self(list.data(), list.cap), -1);
        // The list for en never closes, so its entry has no end.
        std::strcpy(razi_att_str_buff, "en:[a;b");
        QCOMPARE(razi_att_get_language_entry_self("en", entry.data(), entry.cap), -1);
        // The table is global, so the original text goes back in for whatever uses it next.
        std::strcpy(razi_att_str_buff, saved.constData());
    }

    // Positions run from 0 to the length of the text, both included, where the length itself means
    // appending.
    void insert_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QByteArray>("ins");
        QTest::addColumn<QByteArray>("after"); // "-" for failure (text unchanged)
        QTest::newRow("middle") << QByteArray("abc") << 8 << 1 << QByteArray("XY") << QByteArray("aXYbc");
        QTest::newRow("start") << QByteArray("abc") << 8 << 0 << QByteArray("X") << QByteArray("Xabc");
        QTest::newRow("end") << QByteArray("abc") << 8 << 3 << QByteArray("XY") << QByteArray("abcXY");
        // "abc" and "XY" make 5 characters and need 6 bytes; the next row has one byte less.
        QTest::newRow("exactly fits") << QByteArray("abc") << 6 << 3 << QByteArray("XY") << QByteArray("abcXY");
        QTest::newRow("no room") << QByteArray("abc") << 5 << 3 << QByteArray("XY") << QByteArray("-");
        QTest::newRow("past the end") << QByteArray("abc") << 8 << 4 << QByteArray("X") << QByteArray("-");
        QTest::newRow("negative") << QByteArray("abc") << 8 << -1 << QByteArray("X") << QByteArray("-");
    }

    void insert()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, cap);
        QFETCH(int, pos);
        QFETCH(QByteArray, ins);
        QFETCH(QByteArray, after);
        Out o(cap);
        std::memcpy(o.data(), text.constData(), size_t(text.size()) + 1);
        const int r = strins(o.data(), cap, pos, ins.constData());
        QCOMPARE(r, after == "-" ? -1 : int(after.size()));
        // A refused insert must leave the text unchanged, so the room is checked before the tail
        // moves.
        QCOMPARE(o.text(), after == "-" ? text : after);
        QVERIFY(o.guardIntact());
    }

    // The search for the end of the text must stop at the stated room. Reading on would take the
    // guard bytes for text, so the insert is refused instead.
    void unterminatedInsertTarget()
    {
        Out o(4);
        std::memcpy(o.data(), "abcd", 4); // no terminating zero within its room
        QCOMPARE(strins(o.data(), o.cap, 0, "x"), -1);
        QVERIFY(o.guardIntact());
    }
};

QTEST_GUILESS_MAIN(TstRaziAttText)
#include "tst_razi_att_text.moc"
