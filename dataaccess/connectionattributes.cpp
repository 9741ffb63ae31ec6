#include "connectionattributes.h"

#include "dataerror.h"

#include <algorithm>

namespace dataaccess {

namespace {
DataError syntaxError(const QString& detail)
{
    return DataError(QStringLiteral("08001"),
                     QStringLiteral("The connection string cannot be read: %1").arg(detail));
}
}

// One scanner over the text: its state (where a value starts, its quote) is read best
// in one place.
ConnectionAttributes ConnectionAttributes::parse(const QString& text)
{
    ConnectionAttributes result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype end = text.indexOf(QLatin1Char(';'), i);
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0 || (end >= 0 && eq > end)) {
            // No "=" in this attribute: only an empty one is allowed.
            const QString piece = text.mid(i, end < 0 ? n - i : end - i);
            if (!piece.trimmed().isEmpty())
                throw syntaxError(QStringLiteral("\"%1\" has no value.").arg(piece.trimmed()));
            i = end < 0 ? n : end + 1;
            continue;
        }
        const QString name = text.mid(i, eq - i).trimmed();
        if (name.isEmpty())
            throw syntaxError(QStringLiteral("an attribute has no name."));
        qsizetype v = eq + 1;
        QString value;
        const QChar quote = v < n ? text.at(v) : QChar();
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            ++v;
            bool closed = false;
            while (v < n) {
                if (text.at(v) == quote) {
                    if (v + 1 < n && text.at(v + 1) == quote) {
                        value += quote;
                        v += 2;
                        continue;
                    }
                    closed = true;
                    ++v;
                    break;
                }
                value += text.at(v++);
            }
            if (!closed)
                throw syntaxError(QStringLiteral("the value of \"%1\" has no closing quote.").arg(name));
            while (v < n && text.at(v) == QLatin1Char(' '))
                ++v;
            if (v < n && text.at(v) != QLatin1Char(';'))
                throw syntaxError(QStringLiteral("text follows the quoted value of \"%1\".").arg(name));
            i = v + 1;
        } else {
            const qsizetype stop = text.indexOf(QLatin1Char(';'), v);
            value = text.mid(v, stop < 0 ? n - v : stop - v);
            i = stop < 0 ? n : stop + 1;
        }
        result.m_attributes.append({name, value});
    }
    return result;
}

bool ConnectionAttributes::contains(const QString& name) const
{
    for (const auto& a : m_attributes)
        if (a.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ConnectionAttributes::value(const QString& name) const
{
    QString found;
    for (const auto& a : m_attributes)
        if (a.first.compare(name, Qt::CaseInsensitive) == 0)
            found = a.second;
    return found;
}

OdbcLogin OdbcLogin::fromProviderString(const QString& connectionString)
{
    const ConnectionAttributes attributes = ConnectionAttributes::parse(connectionString);
    const QString provider = attributes.value(QStringLiteral("Provider"));
    if (provider.compare(QLatin1String("ASEOLEDB"), Qt::CaseInsensitive) != 0) {
        throw DataError(QStringLiteral("IM002"),
                        QStringLiteral("Provider \"%1\" is not supported: Orvantis connects only "
                                       "through the Sybase ASE provider ASEOLEDB.")
                            .arg(provider));
    }
    OdbcLogin login;
    const QString source = attributes.value(QStringLiteral("Data Source"));
    const qsizetype colon = source.lastIndexOf(QLatin1Char(':'));
    login.server = colon < 0 ? source : source.left(colon);
    login.port = colon < 0 ? QString() : source.mid(colon + 1);
    login.user = attributes.value(QStringLiteral("User Id"));
    login.password = attributes.value(QStringLiteral("Password"));
    login.database = attributes.value(QStringLiteral("Catalog"));
    return login;
}

std::optional<QString> odbcValue(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')))
        return value;
    if (value.contains(QLatin1Char('}')))
        return std::nullopt;
    return QLatin1Char('{') + value + QLatin1Char('}');
}

namespace {
// A port as the user typed it, when it is one: decimal digits only, 1 to 65535. FreeTDS
// would take "70000" as port 4464 and send the login there.
bool isPortNumber(const QString& port)
{
    bool ok = false;
    const uint number = port.toUInt(&ok, 10);
    const bool digitsOnly = !port.isEmpty()
                         && std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return ok && digitsOnly && number >= 1 && number <= 65535;
}

// The network packet size asked for at login. FreeTDS 1.3 sends it in the login record
// ("PacketSize" is its "initial block size", src/odbc/connectparams.c, 512 to 65535) and
// then uses the size the server's answer names (ENVCHANGE, tds_process_env_chg in
// src/tds/token.c), smaller ones included; a server that grants less is no error. Rows
// come in fewer packets, and so in fewer reads: the reading of a large table spends much
// of its time in the kernel at 512 bytes a packet.
constexpr int kPacketSize = 8192;

// The password goes encrypted: FreeTDS 1.3.17 asks for ASE's RSA password exchange with
// "Encryption=request" at TDS 5.0 (src/tds/login.c, sec_negotiate.c). It does not fall
// back to a clear password when the server offers no exchange (the login fails), and the
// program does not either: a clear second try could be forced by anyone between, and would
// count a mistyped password twice towards the server's limit of failed logins.

// The TDS 5.0 login record holds 30 bytes of a user name and of a password; FreeTDS 1.3
// cuts longer ones without a word (login.c, TDS_MAXNAME).
constexpr qsizetype kLoginFieldBytes = 30;

void requireLoginField(const QString& value, const QString& what)
{
    const qsizetype bytes = value.toUtf8().size();
    if (bytes > kLoginFieldBytes)
        throw DataError(QStringLiteral("08001"),
                        QStringLiteral("The %1 is %2 bytes long in UTF-8; the FreeTDS driver sends at most %3 bytes of "
                                       "it to the server and would cut the rest, so nothing was sent.")
                            .arg(what)
                            .arg(bytes)
                            .arg(kLoginFieldBytes));
}
}

QString OdbcLogin::odbcConnectionString() const
{
    if (!isPortNumber(port))
        throw DataError(QStringLiteral("08001"),
                        QStringLiteral("The port \"%1\" is not a port number (1 to 65535); nothing was sent.").arg(port));
    requireLoginField(user, QStringLiteral("user name"));
    requireLoginField(password, QStringLiteral("password"));
    QString s = QStringLiteral("DRIVER={FreeTDS};TDS_Version=5.0;ClientCharset=UTF-8;PacketSize=%1;Encryption=request;")
                    .arg(kPacketSize);
    const auto add = [&s](const char* key, const QString& what, const QString& value) {
        const std::optional<QString> carried = odbcValue(value);
        if (!carried)
            throw DataError(QStringLiteral("08001"),
                            QStringLiteral("The %1 holds \";\" or starts with \"{\", and also holds \"}\": the "
                                           "FreeTDS driver cannot receive such a value unchanged, so nothing was sent.")
                                .arg(what));
        s += QLatin1String(key) + QLatin1Char('=') + *carried + QLatin1Char(';');
    };
    add("SERVER", QStringLiteral("server name"), server);
    add("PORT", QStringLiteral("port"), port);
    add("UID", QStringLiteral("user name"), user);
    add("PWD", QStringLiteral("password"), password);
    add("DATABASE", QStringLiteral("database name"), database);
    return s;
}

} // namespace dataaccess
