#include "cellinput.h"

#include "dataaccess/columntypes.h"
#include "editor/dateinput.h"

#include <algorithm>
#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <limits>

using dataaccess::Field;
using dataaccess::TypeClass;

namespace {

CellInput refuse(const Field& field, const QString& problem)
{
    return {QVariant(), QStringLiteral("Column \"%1\": %2").arg(field.name, problem)};
}

CellInput accept(const QString& text)
{
    return {QVariant(text), QString()};
}

// The start of what the user typed, for a message: a value of 20,000 characters must not
// make a box of 20,000. Whole characters (a surrogate pair is never cut in two).
QString shown(const QString& text)
{
    constexpr int kShownCharacters = 60;
    qsizetype end = 0;
    for (int n = 0; n < kShownCharacters && end < text.size(); ++n)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return end < text.size() ? text.left(end) + QChar(0x2026) : text;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

struct IntegerRange {
    qlonglong low;
    qulonglong high;
};

IntegerRange integerRange(const Field& field)
{
    switch (field.sqlType) {
    case SQL_TINYINT:
        return field.isUnsigned ? IntegerRange{0, 255} : IntegerRange{-128, 127};
    case SQL_SMALLINT:
        return field.isUnsigned ? IntegerRange{0, 65535} : IntegerRange{-32768, 32767};
    case SQL_INTEGER:
        return field.isUnsigned ? IntegerRange{0, 4294967295ULL} : IntegerRange{-2147483648LL, 2147483647ULL};
    default:
        return field.isUnsigned ? IntegerRange{0, std::numeric_limits<qulonglong>::max()}
                                : IntegerRange{std::numeric_limits<qlonglong>::min(),
                                               qulonglong(std::numeric_limits<qlonglong>::max())};
    }
}

CellInput integer(const Field& field, const QString& text)
{
    static const QRegularExpression form(QStringLiteral(R"(^([+-]?)(\d+)$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return refuse(field, quoted(text) + QStringLiteral(" is not a whole number."));
    const IntegerRange range = integerRange(field);
    const QString outOfRange = QStringLiteral("%1 is out of range (%2 to %3).").arg(shown(text)).arg(range.low).arg(range.high);
    bool ok = false;
    if (m.captured(1) == QLatin1String("-")) {
        const qlonglong v = text.toLongLong(&ok);
        if (!ok || v < range.low)
            return refuse(field, outOfRange);
        return accept(QString::number(v));
    }
    const qulonglong v = m.captured(2).toULongLong(&ok);
    if (!ok || v > range.high)
        return refuse(field, outOfRange);
    return accept(QString::number(v));
}

CellInput exactNumber(const Field& field, const QString& text)
{
    static const QRegularExpression form(QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || m.capturedLength(2) + m.capturedLength(3) == 0)
        return refuse(field, quoted(text) + QStringLiteral(" is not a number."));
    QString whole = m.captured(2);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString fraction = m.captured(3);
    const int scale = qMax(0, int(field.scale));
    // Zeros past the scale carry no value.
    while (fraction.size() > scale && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (field.size > 0) {
        if (fraction.size() > scale)
            return refuse(field, QStringLiteral("%1 has more than %2 digits after the decimal point.").arg(shown(text)).arg(scale));
        const qsizetype wholeDigits = whole == QLatin1String("0") ? 0 : whole.size();
        const qsizetype room = qsizetype(field.size) - scale;
        if (wholeDigits > room)
            return refuse(field, QStringLiteral("%1 has more than %2 digits before the decimal point.").arg(shown(text)).arg(room));
    }
    const QString sign = m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
    return accept(sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction));
}

CellInput approxNumber(const Field& field, const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // toDouble also takes "inf" and "nan", which no column holds.
    if (!ok || !std::isfinite(v))
        return refuse(field, quoted(text) + QStringLiteral(" is not a number."));
    // A real is what the text rounds to as a float: "3.4028235e+38", the largest real as
    // shown, rounds to FLT_MAX and is in range; what rounds past it is not.
    if (field.sqlType == SQL_REAL && !std::isfinite(static_cast<float>(v)))
        return refuse(field, QStringLiteral("%1 is out of range for a real number.").arg(shown(text)));
    return accept(text);
}

CellInput boolean(const Field& field, const QString& text)
{
    const QString t = text.toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true"))
        return accept(QStringLiteral("1"));
    if (t == QLatin1String("0") || t == QLatin1String("false"))
        return accept(QStringLiteral("0"));
    return refuse(field, quoted(text) + QStringLiteral(" is not 0 or 1 (or true or false)."));
}

CellInput dateTime(const Field& field, const QString& text, TypeClass kind, int fractionDigits)
{
    const DateTimeInput read = readDateTime(text, kind, fractionDigits);
    if (read.tooFine)
        return refuse(field, QStringLiteral("%1 has more fractional-second digits than the column keeps (%2).")
                                 .arg(shown(text)).arg(fractionDigits));
    if (read.value.isEmpty())
        return refuse(field, quoted(text) + (kind == TypeClass::Date   ? QStringLiteral(" is not a date")
                                             : kind == TypeClass::Time ? QStringLiteral(" is not a time of day")
                                                                       : QStringLiteral(" is not a date and time"))
                                 + read.why);
    return accept(read.value);
}

// ASE's time of day, which FreeTDS describes as SQL Server's time2 (SQL_SS_TIME2, which no
// ODBC header here names and the type table does not know): the fractional digits it
// keeps, milliseconds for time and microseconds for bigtime (Reference Manual: Building
// Blocks, "Date and time datatypes"); 0 for any other column.
int aseTimeDigits(const Field& field)
{
    constexpr short kTime2 = -154;
    const bool big = field.typeName.compare(QLatin1String("bigtime"), Qt::CaseInsensitive) == 0;
    if (field.sqlType != kTime2 && !big)
        return 0;
    return big ? 6 : 3;
}

// More than a column of fixed size holds (long columns have no size to keep to).
bool exceedsColumn(const Field& field, qsizetype length)
{
    return !dataaccess::sqlTypeInfo(field.sqlType).isLong && field.size > 0 && qulonglong(length) > field.size;
}

CellInput binary(const Field& field, const QString& text)
{
    // Checked by hand: a regular expression gives up on a value of 100,000 bytes.
    const QStringView digits = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? QStringView(text).mid(2) : QStringView(text);
    const bool hex = digits.size() % 2 == 0 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (!hex)
        return refuse(field, quoted(text) + QStringLiteral(" is not hexadecimal bytes (two digits a byte)."));
    const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    if (exceedsColumn(field, bytes.size()))
        return refuse(field, QStringLiteral("%1 bytes are too many; the column holds at most %2.").arg(bytes.size()).arg(field.size));
    return {QVariant(bytes), QString()};
}

// Counted as the server counts: ASE's char and varchar in bytes of its character set,
// everything else in characters (code points, not UTF-16 units). The bytes are UTF-8's, the
// client character set the program asks FreeTDS for; where the server's own set is
// single-byte (iso_1, cp850) a text beyond ASCII takes fewer bytes there, so this may
// refuse a text that would have fitted, but never lets through one that does not.
CellInput characters(const Field& field, const QString& text)
{
    const qsizetype length = field.lengthInBytes ? text.toUtf8().size() : text.toUcs4().size();
    if (exceedsColumn(field, length))
        return refuse(field, QStringLiteral("the text is too long: %1 %2, the column holds at most %3.")
                                 .arg(length)
                                 .arg(field.lengthInBytes ? QStringLiteral("bytes") : QStringLiteral("characters"))
                                 .arg(field.size));
    return accept(text);
}

// A column whose type the server calls numeric or decimal holds exact digits, whatever
// SQL type the driver maps it to (some drivers give NUMERIC as DOUBLE, DECIMAL as VARCHAR).
bool namesExactNumber(const Field& field)
{
    static const QRegularExpression name(QStringLiteral(R"(^\s*(numeric|decimal)\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.match(field.typeName).hasMatch();
}

}

CellInput parseCellInput(const Field& field, const QString& text)
{
    if (field.readOnly)
        return refuse(field, QStringLiteral("the column cannot be changed."));
    const int timeDigits = aseTimeDigits(field);
    const TypeClass kind = timeDigits > 0 ? TypeClass::Time : dataaccess::typeClass(field);
    const QString t = text.trimmed();   // for everything but text, blanks around mean nothing
    if ((kind == TypeClass::Text || kind == TypeClass::ApproxNumber) && namesExactNumber(field))
        return exactNumber(field, t);
    switch (kind) {
    case TypeClass::Text:
    case TypeClass::Other:
        return characters(field, text);
    case TypeClass::Binary:
        return binary(field, t);
    case TypeClass::Integer:
        return integer(field, t);
    case TypeClass::ExactNumber:
        return exactNumber(field, t);
    case TypeClass::ApproxNumber:
        return approxNumber(field, t);
    case TypeClass::Boolean:
        return boolean(field, t);
    case TypeClass::Date:
    case TypeClass::Time:
    case TypeClass::Timestamp:
        return dateTime(field, t, kind, timeDigits > 0 ? timeDigits : field.scale);
    }
    return accept(text);
}
