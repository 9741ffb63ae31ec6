#include "odbcredirect.h"

#include "testdialects.h"

#include <QFile>
#include <QtGlobal>

OdbcRedirect::OdbcRedirect(Driver driver)
{
    registerTestDialects();
    const char* library = driver == Sqlite ? "libsqlite3odbc.so" : "psqlodbcw.so";
    QFile ini(m_dir.filePath(QStringLiteral("odbcinst.ini")));
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write(QByteArray("[FreeTDS]\nDescription=test driver\nDriver=") + library + "\n");
        ini.close();
    }
    QFile(m_dir.filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_dir.filePath(QStringLiteral("odbc.ini"))));
}
