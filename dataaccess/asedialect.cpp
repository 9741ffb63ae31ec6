#include "asedialect.h"

#include "dataerror.h"
#include "parameters.h"
#include "statement.h"
#include "tabledescription.h"
#include "columntypes.h"

#include <QRegularExpression>

namespace dataaccess {

namespace {
// FreeTDS describes ASE's time (and bigtime) as SQL Server's time2 (SQL_SS_TIME2), which
// no ODBC header here names.
constexpr SQLSMALLINT kTime2 = -154;

TypeClass aseTypeClass(const Field& field)
{
    return field.sqlType == kTime2 ? TypeClass::Time : typeClass(field);
}
}

QString AseDialect::quote(const QString& name) const
{
    // Brackets, as the table's own SELECT names it, with "]" doubled inside.
    QString inner = name;
    inner.replace(QLatin1String("]"), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QStringList AseDialect::sessionSettings(const Limits& limits) const
{
    return {
        // ASE waits for a lock without end unless told (Reference Manual: Commands, "set
        // lock"); reads at isolation level 1 wait for uncommitted changes too.
        QStringLiteral("set lock wait %1").arg(limits.lockWaitSeconds),
        // ASE returns at most @@textsize bytes of a text or image value, 32K unless set
        // (Reference Manual: Commands, "set textsize"); FreeTDS sets it only when its
        // configuration names a size. A value cut there must never be written back.
        QStringLiteral("set textsize %1").arg(limits.textSizeBytes),
    };
}

QString AseDialect::lockedSelect(const QString& columns, const QString& target, const QString& where) const
{
    // HOLDLOCK keeps the shared locks to the end of the transaction.
    return QLatin1String("SELECT ") + columns + QLatin1String(" FROM ") + target + QLatin1String(" HOLDLOCK") + where;
}

bool AseDialect::countsBytes(const Field& field) const
{
    // char and varchar lengths count bytes, unichar and univarchar characters.
    return field.sqlType == SQL_CHAR || field.sqlType == SQL_VARCHAR;
}

MadeValues AseDialect::madeValues(const TableDescription& table, const QList<int>& missing) const
{
    for (int c : missing)
        if (table.field(c).autoIncrement)   // one identity column per table
            return {MadeValues::Query, {c}, {}};
    return {};
}

void AseDialect::readMadeValues(const std::shared_ptr<Session>& session, const TableDescription&,
                                const MadeValues& made, QList<QVariant>& row) const
{
    // ASE documents @@identity as the last identity value the session inserted; whether an
    // insert made by a trigger of the statement changes it is not documented that we found
    // (SQL Server's @@IDENTITY then holds the trigger's value, SQL Anywhere's does not), so
    // NewRow also finds the row by every comparable value given.
    const std::optional<QString> identity = firstValue(session, QStringLiteral("select @@identity"));
    // NULL or 0: no identity value was made for the row.
    if (!identity || identity->trimmed() == QLatin1String("0"))
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("The server gave no identity value for the new row; nothing was added."));
    row[made.columns.front()] = *identity;
}

BoundValue AseDialect::bound(const Field& field, const QVariant& value) const
{
    // FreeTDS writes a date and time parameter as a literal with six fractional digits,
    // which ASE documents for bigdatetime only (datetime takes three: Reference Manual:
    // Building Blocks, "Date and time datatypes"). Dates and times go as the text the grid
    // holds instead, the date as eight digits, year first (Transact-SQL User's Guide,
    // "Entering dates"), a form that no month name or day-month order is read into.
    // unitext, read as image bytes, goes as the text it holds, which the server converts.
    if (holdsUtf16Bytes(field))
        return {value, true};
    const TypeClass kind = aseTypeClass(field);
    if (!value.isValid() || (kind != TypeClass::Timestamp && kind != TypeClass::Date && kind != TypeClass::Time))
        return {value, false};
    // The year as read has no zeros in front (FreeTDS writes it as strftime's %Y): years
    // before 1000 of date and bigdatetime are given their four digits back, or "1-01-01"
    // would be read as month, day and a two-digit year.
    static const QRegularExpression isoDate(QStringLiteral(R"(^(\d{1,4})-(\d{2})-(\d{2})(?:[ T](.*))?$)"));
    const QString text = value.toString();
    const QRegularExpressionMatch m = isoDate.match(text);
    if (!m.hasMatch())
        return {text, true};
    QString literal = m.captured(1).rightJustified(4, QLatin1Char('0')) + m.captured(2) + m.captured(3);
    if (m.capturedLength(4))
        literal += QLatin1Char(' ') + m.captured(4);
    return {literal, true};
}

std::optional<qint64> AseDialect::textSize(const std::shared_ptr<Session>& session) const
{
    const std::optional<QString> size = firstValue(session, QStringLiteral("select @@textsize"));
    bool ok = false;
    const qint64 bytes = size ? size->trimmed().toLongLong(&ok) : 0;
    return ok && bytes > 0 ? std::optional<qint64>(bytes) : std::nullopt;
}

QString AseDialect::commonOwner() const
{
    // The database owner: a bare name reaches the user's own object, else dbo's
    // (Reference Manual: Building Blocks, "Identifiers").
    return QStringLiteral("dbo");
}

bool AseDialect::comparesExactly(const Field& field) const
{
    // Dates and times too: a value read at 1/300 s, written back as the milliseconds it
    // shows, is the same tick again (Building Blocks, "Date and time datatypes"). Text and
    // floating point by the terms of sameValueTerm. Not text, unitext or image: ASE's error
    // 306, "TEXT, IMAGE and UNITEXT datatypes may not be used in a WHERE clause, except with
    // the LIKE expression and IS [NOT] NULL predicate on columns."
    switch (aseTypeClass(field)) {
    case TypeClass::Date:
    case TypeClass::Time:
    case TypeClass::Timestamp:
    case TypeClass::ApproxNumber:
        return true;
    case TypeClass::Text:
        // The compare converts to a varbinary as long as the column: its size must be known.
        return !sqlTypeInfo(field.sqlType).isLong && field.size > 0;
    default:
        return ServerDialect::comparesExactly(field);
    }
}

QString AseDialect::sameValueTerm(const QString& name, const Field& field, const QVariant& value,
                                  Parameters& params) const
{
    // A real is sent as the 9 digits that read back as the same single-precision number
    // (FreeTDS: tds_convert_real, src/tds/convert.c), whose nearest double is not the
    // real's (0.100000001 against 0.1f); both sides as real are the same number exactly. A
    // float goes as 17 digits (tds_convert_flt8), which read back as the double itself;
    // that ASE reads them so is our expectation, not a documented rule: a miss costs the
    // read under a lock that RowWriter falls back on, never a wrong write.
    if (field.sqlType == SQL_REAL) {
        params.add(field, value);
        return QLatin1String("convert(real, ") + name + QLatin1String(") = convert(real, ?)");
    }
    if (aseTypeClass(field) != TypeClass::Text || !comparesExactly(field))
        return ServerDialect::sameValueTerm(name, field, value, params);
    // `=` on text follows the sort order: case-blind on some servers, and trailing blanks
    // never count (Reference Manual: Building Blocks, "Treatment of blanks"). Bytes compare
    // as bytes, and the lengths in bytes tell trailing blanks apart, which are stored as
    // read: a char NOT NULL padded to its length, a varchar stripped of them, a value sent
    // keeping every one ("Data in variable-length variables and parameters retains all
    // trailing blanks", Building Blocks, "Character datatypes"). datalength counts the
    // bytes a value takes (Building Blocks, "Character datatypes", "Determining column
    // length with system functions"); the lengths also
    // make the compare hold whether or not varbinary's comparison looks past trailing zeros
    // ("Trailing zeros are truncated in all varbinary data", Building Blocks, "Treatment of
    // trailing zeros"). unichar and univarchar hold UTF-16, two bytes a character
    // (@@unicharsize), so the value sent is converted to the column's type first. The
    // varbinary is as long as the column holds, which the page size already bounds, and
    // converting to it cuts nothing a column holds (the default, 30, would).
    const bool unicode = field.sqlType == SQL_WCHAR || field.sqlType == SQL_WVARCHAR;
    const QString characters = QString::number(field.size);
    const QString bytes = QString::number(field.size * (unicode ? 2 : 1));
    const QString given = unicode ? QLatin1String("convert(univarchar(") + characters + QLatin1String("), ?)")
                                  : QStringLiteral("?");
    const QString binary = QLatin1String("convert(varbinary(") + bytes + QLatin1String("), ");
    params.add(field, value);
    params.add(field, value);
    return QLatin1String("datalength(") + name + QLatin1String(") = datalength(") + given + QLatin1String(") and ")
         + binary + name + QLatin1String(") = ") + binary + given + QLatin1Char(')');
}

QString AseDialect::touchRows(const QString& target, const QString& column, const QString& where) const
{
    // An UPDATE takes exclusive locks on the rows it changes, held to the end of the
    // transaction ("Types of page and row locks", Performance and Tuning Series: Locking and
    // Concurrency Control); that it does so for a row set to what it holds, as for any other
    // update, is our reading of the same text. Triggers for update fire on it.
    return QLatin1String("UPDATE ") + target + QLatin1String(" SET ") + column + QLatin1String(" = ") + column + where;
}

bool AseDialect::isLockContention(const DataError& error) const
{
    // 1205: chosen as a deadlock victim; 12205: a lock wait ran out. ASE's texts for both
    // say to run the command again (Troubleshooting and Error Messages Guide).
    for (const Diagnostic& d : error.diagnostics())
        if (d.nativeCode == 1205 || d.nativeCode == 12205)
            return true;
    return false;
}

std::optional<AroundStatement> AseDialect::oneRowLimit() const
{
    // set rowcount stops an update or a delete, not only a select, after that many rows,
    // and 0 turns it off (Reference Manual: Commands, "set", rowcount). It holds for the
    // session until changed, so it is lifted again whatever became of the statement.
    return AroundStatement{QStringLiteral("set rowcount 1"), QStringLiteral("set rowcount 0")};
}

std::optional<QString> AseDialect::openTransactionsQuery() const
{
    // A trigger's "rollback transaction" ends the whole transaction without an error, and
    // the statements after it run on their own, each committed (Transact-SQL User's Guide,
    // "Rolling back triggers"); FreeTDS's commit ("IF @@TRANCOUNT > 0 COMMIT",
    // src/odbc/odbc.c) then does nothing. Only the session's transaction count tells.
    return QStringLiteral("select @@trancount");
}

std::optional<AroundStatement> AseDialect::identityInsert(const QString& target) const
{
    // Only the table's owner, the database owner or a System Administrator may set it, for
    // one table at a time (Troubleshooting and Error Messages Guide, error 584; Reference
    // Manual: Commands, "set", identity_insert).
    return AroundStatement{QStringLiteral("set identity_insert %1 on").arg(target),
                           QStringLiteral("set identity_insert %1 off").arg(target)};
}

int AseDialect::processId(const std::shared_ptr<Session>& session) const
{
    const std::optional<QString> spid = firstValue(session, QStringLiteral("select @@spid"));
    return spid ? spid->trimmed().toInt() : 0;
}

std::optional<LockHolder> AseDialect::lockHolder(const std::shared_ptr<Session>& monitor, int waiting) const
{
    // sysprocesses names, for each session, the one whose lock it waits for ("blocked")
    // (Reference Manual: Tables, "sysprocesses"); reading it takes no lock. suser_name
    // gives the login of a server user id (Reference Manual: Building Blocks, "suser_name").
    Statement st(monitor);
    st.setQueryTimeout(monitor->limits.statementSeconds);
    SQLINTEGER spid = waiting;
    st.check(SQLBindParameter(st.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &spid, 0, nullptr),
             "SQLBindParameter");
    st.execDirect(QStringLiteral("select b.spid, suser_name(b.suid) from master..sysprocesses w, "
                                 "master..sysprocesses b where w.spid = ? and b.spid = w.blocked"));
    if (!st.fetch())
        return std::nullopt;
    LockHolder holder;
    holder.processId = st.text(1).value_or(QString()).trimmed().toInt();
    holder.login = st.text(2).value_or(QString()).trimmed();
    st.readToEnd();   // asked every second while a write waits: no cancel to close it
    if (holder.processId <= 0)
        return std::nullopt;
    return holder;
}

} // namespace dataaccess
