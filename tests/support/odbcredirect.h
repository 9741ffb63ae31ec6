#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the ODBC driver name "FreeTDS" at another driver for this test process, through
// a private ODBCSYSINI folder. Set up before the first ODBC call, once: unixODBC keeps the
// library it first found for the name whatever ODBCSYSINI says later.
class OdbcRedirect {
public:
    enum Driver { Sqlite, PostgreSql };
    explicit OdbcRedirect(Driver driver);
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
