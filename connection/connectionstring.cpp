#include "connectionstring.h"

namespace {
QString attributeValue(const QString& value)
{
    const bool unsafe = value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('"'))
                     || value.startsWith(QLatin1Char('\''));
    if (!unsafe)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
}

QString BuildConnectionString(const QString& server, const QString& port, const QString& user,
                              const QString& password, const QString& database)
{
    // Server and port share Data Source; a ":" or ";" in the server therefore needs the
    // quoting of the whole "server:port" value.
    return QLatin1String("Provider=ASEOLEDB;Data Source=")
         + attributeValue(server + QLatin1Char(':') + port)
         + QLatin1String(";User Id=") + attributeValue(user)
         + QLatin1String(";Password=") + attributeValue(password)
         + QLatin1String(";")
         + QLatin1String(";Catalog=") + attributeValue(database);
}
