/*
 * Turns hotkey text such as "Cmd+Shift+C" into a set of modifier bits and one virtual key code.
 * The text is split at each "+", and every part is first tried as a modifier; what is left over
 * becomes the key name, which is then looked up in constant tables for letters, digits,
 * punctuation and named keys. Failures are reported through the error field of the returned value,
 * so a caller has to read it before using the code, because 0 is also the code of the letter A.
 */
#include "HotkeyParser.h"

#include <QHash>
#include <QStringList>

namespace {

// Each modifier has a bit of its own, so flags combine by OR and a repeated modifier changes
// nothing.
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;

// Virtual key codes of the letters A to Z.
constexpr std::uint16_t kLetterCodes[26] = {
    0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
    0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06,
};

// Virtual key codes of the digits 0 to 9.
constexpr std::uint16_t kDigitCodes[10] = {0x1D, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19};

// Punctuation keys as the general tab writes them, one character each.
const QHash<QChar, std::uint16_t> &punctuationCodes()
{
    static const QHash<QChar, std::uint16_t> codes = {
        {QLatin1Char('-'), 27}, {QLatin1Char('='), 24}, {QLatin1Char('['), 33},  {QLatin1Char(']'), 30},
        {QLatin1Char(';'), 41}, {QLatin1Char('\''), 39}, {QLatin1Char(','), 43}, {QLatin1Char('.'), 47},
        {QLatin1Char('/'), 44}, {QLatin1Char('\\'), 42}, {QLatin1Char('`'), 50},
    };
    return codes;
}

// Lookup is case-sensitive. Several spellings share a code, for instance Enter and Return (36) or
// Plus and Equal (24).
const QHash<QString, std::uint16_t> &namedCodes()
{
    static const QHash<QString, std::uint16_t> codes = {
        {QStringLiteral("F1"), 122},       {QStringLiteral("F2"), 120},      {QStringLiteral("F3"), 99},
        {QStringLiteral("F4"), 118},       {QStringLiteral("F5"), 96},       {QStringLiteral("F6"), 97},
        {QStringLiteral("F7"), 98},        {QStringLiteral("F8"), 100},      {QStringLiteral("F9"), 101},
        {QStringLiteral("F10"), 109},      {QStringLiteral("F11"), 103},     {QStringLiteral("F12"), 111},
        {QStringLiteral("Space"), 49},     {QStringLiteral("Enter"), 36},    {QStringLiteral("Return"), 36},
        {QStringLiteral("Tab"), 48},       {QStringLiteral("Esc"), 53},      {QStringLiteral("Escape"), 53},
        {QStringLiteral("Backspace"), 51}, {QStringLiteral("Delete"), 51},   {QStringLiteral("Insert"), 114},
        {QStringLiteral("Home"), 115},     {QStringLiteral("End"), 119},     {QStringLiteral("PageUp"), 116},
        {QStringLiteral("PageDown"), 121}, {QStringLiteral("Left"), 123},    {QStringLiteral("Right"), 124},
        {QStringLiteral("Up"), 126},       {QStringLiteral("Down"), 125},    {QStringLiteral("Minus"), 27},
        {QStringLiteral("Plus"), 24},      {QStringLiteral("Equal"), 24},
    };
    return codes;
}

} // namespace

std::uint64_t Hotkey::modifierFlag(const QString &part)
{
    static const struct
    {
        const char *name;
        std::uint64_t flag;
    } modifiers[] = {
        {"Ctrl", kControl}, {"Control", kControl}, {"Alt", kOption},     {"Option", kOption},
        {"Shift", kShift},  {"Meta", kCommand},    {"Cmd", kCommand},    {"Command", kCommand},
    };
    for (const auto &m : modifiers) {
        if (part.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return m.flag;
    }
    // No modifier has the value 0, so 0 can stand for "not a modifier"; an empty part ends here
    // too.
    return 0;
}

Hotkey Hotkey::parse(const QString &hotkey)
{
    Hotkey result;
    // Empty parts are kept on purpose: "A+" gives "A" and "", the empty part replaces "A" as key
    // name, and the result is NoKey. A plus key therefore has to be written as "Plus".
    const QStringList parts = hotkey.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (const std::uint64_t flag = modifierFlag(part))
            result.flags |= flag;
        else
            result.keyName = part;
    }

    const QString &key = result.keyName;
    if (key.isEmpty()) {
        result.error = Error::NoKey;
        return result;
    }
    if (key.size() == 1) {
        // Upper-casing makes "c" and "C" equal: index 2 gives 0x08. Case adds no Shift flag; that
        // comes from a modifier part alone.
        const QChar c = key.at(0).toUpper();
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            result.keyCode = kLetterCodes[c.unicode() - 'A'];
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            result.keyCode = kDigitCodes[c.unicode() - '0'];
        else if (punctuationCodes().contains(key.at(0)))
            result.keyCode = punctuationCodes().value(key.at(0));
        else
            result.error = Error::UnsupportedKey;
        return result;
    }
    const auto it = namedCodes().constFind(key);
    if (it == namedCodes().constEnd())
        result.error = Error::UnsupportedKey;
    else
        result.keyCode = it.value();
    return result;
}
