#include "datetimeinput.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace datetimeinput {

long daysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + static_cast<long>(yoe * 365 + yoe / 4 - yoe / 100 + doy) - 719468;
}

void civilFromDays(long z, int& y, int& m, int& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(long(yoe) + era * 400 + (m <= 2));
}

namespace {

struct Part {
    enum Kind { Number, Word, Separator } kind;
    std::string text;
};

std::vector<Part> lex(const std::string& s)
{
    std::vector<Part> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c) || c == ',') {
            ++i;
            continue;
        }
        size_t j = i;
        if (std::isdigit(c)) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Part::Number, s.substr(i, j - i)});
        } else if (std::isalpha(c)) {
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
                ++j;
            std::string w = s.substr(i, j - i);
            for (char& ch : w)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out.push_back({Part::Word, w});
        } else {
            j = i + 1;
            out.push_back({Part::Separator, s.substr(i, 1)});
        }
        i = j;
    }
    return out;
}

int month(const std::string& word)
{
    static const char* const names[] = {"january", "february", "march", "april", "may", "june", "july",
                                        "august", "september", "october", "november", "december"};
    for (int m = 0; m < 12; ++m) {
        const std::string full = names[m];
        if (word == full || (word.size() == 3 && full.compare(0, 3, word) == 0))
            return m + 1;
    }
    return 0;
}

int year(const std::string& digits)
{
    const int v = std::atoi(digits.c_str());
    if (digits.size() > 2)
        return v;
    return v < 50 ? 2000 + v : 1900 + v;   // two-digit years: under 50 are 20yy
}

bool validDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// hh[:mm[:ss[:mmm | .f]]][AM|PM] from parts[at], to the microsecond; the parts used are
// removed. `pointDigits`: the most digits a fraction after a point may have.
bool takeTime(std::vector<Part>& parts, long long& microsOfDay, bool& found, size_t pointDigits)
{
    size_t at = 0;
    for (; at < parts.size(); ++at) {
        if (parts[at].kind != Part::Number)
            continue;
        const bool colon = at + 1 < parts.size() && parts[at + 1].text == ":";
        const bool meridiem = at + 1 < parts.size() && (parts[at + 1].text == "am" || parts[at + 1].text == "pm");
        if (colon || meridiem)
            break;
    }
    found = at < parts.size();
    if (!found)
        return true;
    size_t i = at;
    int fields[3] = {0, 0, 0};
    int n = 0;
    long long fraction = 0;   // microseconds
    for (;;) {
        if (i >= parts.size() || parts[i].kind != Part::Number || parts[i].text.size() > 2)
            return false;
        fields[n++] = std::atoi(parts[i].text.c_str());
        ++i;
        if (n == 3 || i >= parts.size() || parts[i].text != ":")
            break;
        ++i;   // ':'
    }
    if (n == 3 && i + 1 < parts.size() && (parts[i].text == ":" || parts[i].text == ".")
        && parts[i + 1].kind == Part::Number) {
        const std::string& digits = parts[i + 1].text;
        // After a colon up to three digits count milliseconds; after a point the digits
        // are a decimal fraction of a second, three at most for datetime and time, six
        // for bigdatetime and bigtime.
        const bool point = parts[i].text == ".";
        if (digits.size() > (point ? pointDigits : 3))
            return false;
        fraction = std::atoll(digits.c_str());
        for (size_t k = point ? digits.size() : 3; k < 6; ++k)
            fraction *= 10;
        i += 2;
    }
    int hour = fields[0];
    if (i < parts.size() && (parts[i].text == "am" || parts[i].text == "pm")) {
        if (hour < 1 || hour > 12)
            return false;
        hour = parts[i].text == "am" ? hour % 12 : hour % 12 + 12;
        ++i;
    }
    if (hour > 23 || fields[1] > 59 || fields[2] > 59)
        return false;
    microsOfDay = ((hour * 60LL + fields[1]) * 60 + fields[2]) * 1000000 + fraction;
    parts.erase(parts.begin() + long(at), parts.begin() + long(i));
    return true;
}

bool takeDate(const std::vector<Part>& parts, DateOrder order, int& y, int& m, int& d)
{
    y = 1900;
    m = d = 1;
    if (parts.empty())
        return true;   // a time alone is on 1 January 1900
    std::vector<std::string> numbers;
    std::vector<std::string> separators;
    int named = 0;
    for (const Part& p : parts) {
        if (p.kind == Part::Number)
            numbers.push_back(p.text);
        else if (p.kind == Part::Separator)
            separators.push_back(p.text);
        else if (!(named = month(p.text)))
            return false;
    }
    if (named) {
        m = named;
        if (!separators.empty() || numbers.empty() || numbers.size() > 2)
            return false;
        // The four-digit number is the year; otherwise the day comes first.
        if (numbers.size() == 1) {
            if (numbers[0].size() != 4)
                return false;
            y = year(numbers[0]);
        } else if (numbers[0].size() == 4) {
            y = year(numbers[0]);
            d = std::atoi(numbers[1].c_str());
        } else {
            d = std::atoi(numbers[0].c_str());
            y = year(numbers[1]);
        }
        return validDate(y, m, d);
    }
    if (numbers.size() == 1 && separators.empty()) {
        const std::string& n = numbers[0];
        if (n.size() == 4) {
            y = std::atoi(n.c_str());
        } else if (n.size() == 6 || n.size() == 8) {
            const size_t yl = n.size() - 4;
            y = year(n.substr(0, yl));
            m = std::atoi(n.substr(yl, 2).c_str());
            d = std::atoi(n.substr(yl + 2, 2).c_str());
        } else {
            return false;
        }
        return validDate(y, m, d);
    }
    if (numbers.size() != 3 || separators.size() != 2)
        return false;
    for (const std::string& s : separators)
        if (s != "/" && s != "-" && s != ".")
            return false;
    if (numbers[0].size() == 4) {
        order = DateOrder::YMD;   // a four-digit year first, as FreeTDS's ODBC driver sends dates
    }
    int* slot[3];
    switch (order) {
    case DateOrder::MDY: slot[0] = &m; slot[1] = &d; slot[2] = &y; break;
    case DateOrder::DMY: slot[0] = &d; slot[1] = &m; slot[2] = &y; break;
    case DateOrder::YMD: slot[0] = &y; slot[1] = &m; slot[2] = &d; break;
    case DateOrder::YDM: slot[0] = &y; slot[1] = &d; slot[2] = &m; break;
    case DateOrder::MYD: slot[0] = &m; slot[1] = &y; slot[2] = &d; break;
    case DateOrder::DYM: slot[0] = &d; slot[1] = &y; slot[2] = &m; break;
    }
    for (int k = 0; k < 3; ++k)
        *slot[k] = slot[k] == &y ? year(numbers[size_t(k)]) : std::atoi(numbers[size_t(k)].c_str());
    return validDate(y, m, d);
}

// bigdatetime and bigtime keep the microseconds as given; bigdatetime's years run from
// 1 to 9999 (Reference Manual: Building Blocks, "Date and time datatypes").
std::optional<std::string> microStorage(AseKind kind, int y, int m, int d, long long microsOfDay)
{
    const long long s = microsOfDay / 1000000, us = microsOfDay % 1000000;
    char out[40];
    if (kind == AseKind::BigTime) {
        std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld.%06lld", s / 3600, s / 60 % 60, s % 60, us);
        return std::string(out);
    }
    if (y < 1 || y > 9999)
        return std::nullopt;
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02lld:%02lld:%02lld.%06lld", y, m, d, s / 3600, s / 60 % 60, s % 60,
                  us);
    return std::string(out);
}

} // namespace

bool parseDateOrder(const std::string& text, DateOrder& out)
{
    static const std::pair<const char*, DateOrder> orders[] = {{"mdy", DateOrder::MDY}, {"dmy", DateOrder::DMY},
                                                               {"ymd", DateOrder::YMD}, {"ydm", DateOrder::YDM},
                                                               {"myd", DateOrder::MYD}, {"dym", DateOrder::DYM}};
    for (const auto& [name, order] : orders) {
        if (text == name) {
            out = order;
            return true;
        }
    }
    return false;
}

std::optional<std::string> toStorage(const std::string& literal, AseKind kind, DateOrder order)
{
    std::vector<Part> parts = lex(literal);
    long long microsOfDay = 0;
    bool hasTime = false;
    int y = 0, m = 0, d = 0;
    const bool big = kind == AseKind::BigDateTime || kind == AseKind::BigTime;
    if (!takeTime(parts, microsOfDay, hasTime, big ? 6 : 3) || !takeDate(parts, order, y, m, d))
        return std::nullopt;
    if (big)
        return microStorage(kind, y, m, d, microsOfDay);
    const long msOfDay = long(microsOfDay / 1000);
    long days = daysFromCivil(y, unsigned(m), unsigned(d));
    char out[32];
    if (kind == AseKind::Date) {   // the date alone; a time given with it is dropped
        if (y < 1 || y > 9999)
            return std::nullopt;
        std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
        return std::string(out);
    }
    if (kind == AseKind::Time) {   // the time alone, at 1/300 s as datetime keeps it
        const long ms = std::min((msOfDay * 3 + 5) / 10, 300L * 86400 - 1) * 10 / 3;
        std::snprintf(out, sizeof out, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(out);
    }
    if (kind == AseKind::SmallDateTime) {
        long minutes = (msOfDay + 30000) / 60000;   // to the nearest minute
        days += minutes / 1440;
        minutes %= 1440;
        civilFromDays(days, y, m, d);
        if (y < 1900 || (y == 2079 && (m > 6 || (m == 6 && d > 6))) || y > 2079)
            return std::nullopt;
        std::snprintf(out, sizeof out, "%04d-%02d-%02d %02ld:%02ld:00", y, m, d, minutes / 60, minutes % 60);
        return std::string(out);
    }
    // 1/300 s: the last digit of the milliseconds becomes 0, 3 or 6, and 9 carries.
    long ticks = (msOfDay * 3 + 5) / 10;
    days += ticks / (300L * 86400);
    ticks %= 300L * 86400;
    civilFromDays(days, y, m, d);
    if (y < 1753 || y > 9999)
        return std::nullopt;
    const long ms = ticks * 10 / 3;
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02ld:%02ld:%02ld.%03ld", y, m, d, ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return std::string(out);
}

} // namespace datetimeinput
