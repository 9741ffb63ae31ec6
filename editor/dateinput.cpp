#include "dateinput.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

using dataaccess::TypeClass;

namespace {

struct DateRead {
    QString date;    // yyyy-mm-dd; empty when refused
    QString why;     // refused: why
    QString rest;    // what followed the date (a time)
};

int monthByName(const QString& name)
{
    static const QStringList names{QStringLiteral("january"), QStringLiteral("february"), QStringLiteral("march"),
                                   QStringLiteral("april"),   QStringLiteral("may"),      QStringLiteral("june"),
                                   QStringLiteral("july"),    QStringLiteral("august"),   QStringLiteral("september"),
                                   QStringLiteral("october"), QStringLiteral("november"), QStringLiteral("december")};
    const QString lower = name.toLower();
    for (int m = 0; m < 12; ++m)
        if (lower == names[m] || lower == names[m].left(3))
            return m + 1;
    return 0;
}

DateRead dateOf(int year, int month, int day, const QString& rest)
{
    if (month < 1 || month > 12)
        return {{}, QStringLiteral(": there is no month %1.").arg(month), rest};
    const QDate date(year, month, day);
    if (!date.isValid()) {
        const QDate first(year, month, 1);
        const QString monthName = QLocale::c().monthName(month);
        if (!first.isValid())
            return {{}, QStringLiteral(": there is no year %1.").arg(year), rest};
        return {{}, QStringLiteral(": %1 %2 has %3 days.").arg(monthName).arg(year).arg(first.daysInMonth()), rest};
    }
    return {date.toString(QStringLiteral("yyyy-MM-dd")), {}, rest};
}

// The date at the start of `text`, in one of the forms of dateinput.h; `rest` is what
// follows it after a blank (or a T after a numeric date).
DateRead readDate(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(?:[ T](.*))?$)"));
    static const QRegularExpression yearFirst(QStringLiteral(R"(^(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(?:[ T](.*))?$)"));
    // Commas are optional ("Entering dates").
    static const QRegularExpression monthFirst(QStringLiteral(R"(^([A-Za-z]+)\s+(\d{1,2})(?:,\s*|\s+)(\d{4})(?:\s+(.*))?$)"));
    static const QRegularExpression dayFirst(QStringLiteral(R"(^(\d{1,2})\s+([A-Za-z]+)(?:,\s*|\s+)(\d{4})(?:\s+(.*))?$)"));
    QRegularExpressionMatch m = digits.match(text);
    if (m.hasMatch())
        return dateOf(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4));
    if ((m = yearFirst.match(text)).hasMatch())
        return dateOf(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5));
    m = monthFirst.match(text);
    const bool nameFirst = m.hasMatch();
    if (!nameFirst && !(m = dayFirst.match(text)).hasMatch())
        return {};
    const QString name = m.captured(nameFirst ? 1 : 2);
    const int month = monthByName(name);
    if (month == 0)
        return {{}, QStringLiteral(": \"%1\" is no month's name or three-letter abbreviation in English.").arg(name), {}};
    return dateOf(m.captured(3).toInt(), month, m.captured(nameFirst ? 2 : 1).toInt(), m.captured(4));
}

struct TimeRead {
    QString time;   // hh:mm:ss[.f]; empty when refused
    bool tooFine = false;
};

// h[h][:mm[:ss[.f|:mmm]]][ ][AM|PM], a colon or AM/PM in it (as "Entering times" asks).
TimeRead readTime(const QString& text, int fractionDigits)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d{1,2})(?::(\d{2})(?::(\d{2})(?:(?:\.(\d{1,9}))|(?::(\d{1,3})))?)?)?\s*([AaPp][Mm])?$)"));
    const QRegularExpressionMatch m = form.match(text);
    const bool half = m.capturedLength(6) > 0;
    if (!m.hasMatch() || (!half && m.capturedLength(2) == 0))
        return {};
    int hour = m.captured(1).toInt();
    if (half) {
        if (hour < 1 || hour > 12)
            return {};
        hour = hour % 12 + (m.captured(6).toLower() == QLatin1String("pm") ? 12 : 0);
    }
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    if (!QTime::isValid(hour, minute, second))
        return {};
    // After a colon the number counts thousandths; after a point it is a decimal fraction.
    QString fraction = m.capturedLength(5) ? m.captured(5).rightJustified(3, QLatin1Char('0')) : m.captured(4);
    QString significant = fraction;
    while (significant.endsWith(QLatin1Char('0')))
        significant.chop(1);
    QString time = QStringLiteral("%1:%2:%3").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'))
                       .arg(second, 2, 10, QLatin1Char('0'));
    if (!fraction.isEmpty())
        time += QLatin1Char('.') + fraction;
    return {time, fractionDigits > 0 && significant.size() > fractionDigits};
}

QString formsOf(TypeClass kind)
{
    if (kind == TypeClass::Time)
        return QStringLiteral(" (hh:mm:ss).");
    if (kind == TypeClass::Date)
        return QStringLiteral(" (yyyy-mm-dd, yyyymmdd, yyyy/mm/dd, Apr 15 2024 or 15 Apr 2024).");
    return QStringLiteral(" (yyyy-mm-dd hh:mm:ss; the date also as yyyymmdd, yyyy/mm/dd, Apr 15 2024 or 15 Apr 2024).");
}

}

DateTimeInput readDateTime(const QString& text, TypeClass kind, int fractionDigits)
{
    if (kind == TypeClass::Time) {
        const TimeRead t = readTime(text, fractionDigits);
        if (t.time.isEmpty())
            return {{}, formsOf(kind), false};
        return t.tooFine ? DateTimeInput{{}, {}, true} : DateTimeInput{t.time, {}, false};
    }
    const DateRead d = readDate(text);
    if (d.date.isEmpty())
        return {{}, d.why.isEmpty() ? formsOf(kind) : d.why, false};
    if (d.rest.isEmpty())
        return {kind == TypeClass::Date ? d.date : d.date + QStringLiteral(" 00:00:00"), {}, false};
    if (kind == TypeClass::Date)
        return {{}, QStringLiteral(": the column holds a date without a time of day."), false};
    const TimeRead t = readTime(d.rest, fractionDigits);
    if (t.time.isEmpty())
        return {{}, formsOf(kind), false};
    return t.tooFine ? DateTimeInput{{}, {}, true} : DateTimeInput{d.date + QLatin1Char(' ') + t.time, {}, false};
}
