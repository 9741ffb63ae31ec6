#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the ODBC driver name "FreeTDS" at another driver for this test process, through
// a private ODBCSYSINI folder. Must be set up before the process makes its first ODBC call.
class OdbcRedirect {
public:
    enum Driver { Sqlite, PostgreSql, RealFreeTds };
    explicit OdbcRedirect(Driver driver);
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
