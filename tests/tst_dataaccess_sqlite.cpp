// The data-access layer against a real SQLite database, reached through the ODBC driver
// name "FreeTDS" redirected to the SQLite ODBC driver.
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"

#include <QtTest>

using namespace dataaccess;

namespace {
QString sqliteString(const QString& file)
{
    return BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"),
                                 QStringLiteral("sa"), QString(), file);
}

struct SchemaRow {
    QString type;
    QString name;
    bool schemaIsNull;
};
}

class TestDataAccessSqlite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndCloses();
    void failureCarriesTheDriversText();
    void schemaRowsInDriverOrder();
    void schemaRowsAfterEndAndMisuse();
    void settingsBeforeOpen();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestDataAccessSqlite::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestDataAccessSqlite::opensAndCloses()
{
    SqliteDb db;
    Connection cn;
    QVERIFY(!cn.isOpen());
    cn.open(sqliteString(db.path()));
    QVERIFY(cn.isOpen());
    // Opening twice is refused, the open connection stays usable.
    QVERIFY_THROWS_EXCEPTION(DataError, cn.open(sqliteString(db.path())));
    cn.close();
    QVERIFY(!cn.isOpen());
    cn.open(sqliteString(db.path()));
    QVERIFY(cn.isOpen());
}

void TestDataAccessSqlite::failureCarriesTheDriversText()
{
    Connection cn;
    try {
        cn.open(sqliteString(QStringLiteral("/nonexistent-folder/sub/none.db")));
        QFAIL("a database in a missing folder opened");
    } catch (const DataError& e) {
        QVERIFY(!e.sqlState().isEmpty());
        QVERIFY2(!e.description().isEmpty(), "no description");
        QVERIFY2(e.description().contains(e.sqlState()), qPrintable(e.description()));
    }
    QVERIFY(!cn.isOpen());
}

void TestDataAccessSqlite::schemaRowsInDriverOrder()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Customers(id INTEGER PRIMARY KEY, name TEXT);"
                     "CREATE TABLE \"Order Lines\"(id INTEGER);"
                     "CREATE TABLE \"odd]name\"(id INTEGER);"
                     "CREATE VIEW CustomerNames AS SELECT name FROM Customers;"),
             QString());
    Connection cn;
    cn.open(sqliteString(db.path()));
    SchemaRows rows = cn.tables();
    QList<SchemaRow> seen;
    while (!rows.atEnd()) {
        const auto type = rows.value(QStringLiteral("TABLE_TYPE"));
        const auto name = rows.value(QStringLiteral("TABLE_NAME"));
        QVERIFY(type && name);
        // SQLite has no schemas: the driver reports NULL, which must not read as "".
        seen.append({*type, *name, !rows.value(QStringLiteral("TABLE_SCHEMA")).has_value()});
        rows.next();
    }
    QStringList tables, views;
    for (const SchemaRow& r : seen) {
        (r.type == QLatin1String("TABLE") ? tables : views) << r.name;
        QVERIFY(r.schemaIsNull);
    }
    QCOMPARE(tables.size(), 3);
    QVERIFY(tables.contains("Customers"));
    QVERIFY(tables.contains("Order Lines"));
    QVERIFY(tables.contains("odd]name"));
    QCOMPARE(views, QStringList{"CustomerNames"});
}

void TestDataAccessSqlite::schemaRowsAfterEndAndMisuse()
{
    SqliteDb db;
    Connection cn;
    cn.open(sqliteString(db.path()));
    SchemaRows rows = cn.tables();
    QVERIFY(rows.atEnd());   // an empty database
    QVERIFY_THROWS_EXCEPTION(DataError, rows.next());
    QVERIFY_THROWS_EXCEPTION(DataError, rows.value(QStringLiteral("TABLE_NAME")));
    QVERIFY_THROWS_EXCEPTION(UsageError, rows.value(QStringLiteral("NO_SUCH_FIELD")));
    // A closed connection runs no schema query.
    cn.close();
    QVERIFY_THROWS_EXCEPTION(DataError, cn.tables());
}

void TestDataAccessSqlite::settingsBeforeOpen()
{
    SqliteDb db;
    Connection cn;
    cn.setCommandTimeout(5000);
    cn.setConnectionTimeout(5000);
    cn.open(sqliteString(db.path()));
    QCOMPARE(cn.commandTimeout(), 5000);
    QVERIFY_THROWS_EXCEPTION(DataError, cn.setConnectionTimeout(10));   // only before it opens
    // The time-out reaches every statement: the schema query still runs.
    SchemaRows rows = cn.tables();
    QVERIFY(rows.atEnd());
}

QTEST_GUILESS_MAIN(TestDataAccessSqlite)
#include "tst_dataaccess_sqlite.moc"
