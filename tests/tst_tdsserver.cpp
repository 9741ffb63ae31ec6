// The TDS 5.0 test server (tdsserver) driven by the real FreeTDS driver, by its
// registered name, through the raw ODBC API: login, types, writes, transactions, catalog,
// errors, locks and the hung and dropped connections a table editor must survive.
#include "sqlitedb.h"
#include "tdsserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One ODBC diagnostic record: the five-character SQLSTATE, the native error number the driver or
// server attached, and the message text.
struct Diag {
    QString state;
    int native = 0;
    QString text;
};

// Gathers every diagnostic record of a handle, asking for record 1, 2, 3 and so on, and stopping
// at the first number that does not succeed, which is SQL_NO_DATA once past the last record. It
// has to run straight after the call it reports on, because the next ODBC call on the same handle
// clears the records.
QList<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QList<Diag> out;
    for (SQLSMALLINT i = 1;; ++i) {
        // Six characters: the five of the SQLSTATE and the terminator the driver writes after
        // them.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        // The wide call counts both the buffer size and the returned length in characters, so 1024
        // matches the array and length can go straight into QString.
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text, 1024, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        // The casts to QChar take SQLWCHAR to be a 16-bit UTF-16 unit. wide(), w() and every wide
        // call in this file rely on the same layout.
        out << Diag{QString(reinterpret_cast<const QChar*>(state), 5), static_cast<int>(native),
                    QString(reinterpret_cast<const QChar*>(text), length)};
    }
    return out;
}

// Builds one line for failure messages and logs, each record as "[state] native N: text", with
// records joined by " | ". An empty list gives an empty string.
QString describe(const QList<Diag>& diags)
{
    QStringList lines;
    for (const Diag& d : diags)
        lines << QStringLiteral("[%1] native %2: %3").arg(d.state).arg(d.native).arg(d.text);
    return lines.join(QLatin1String(" | "));
}

// True when any record carries this native number. Drivers often add records of their own, so the
// tests look for the server's number anywhere in the list, not only in the first record.
bool hasNative(const QList<Diag>& diags, int native)
{
    return std::any_of(diags.begin(), diags.end(), [native](const Diag& d) { return d.native == native; });
}

// True when any record has this SQLSTATE. It is used where the driver, not the server, decides the
// outcome, such as HYT00 for a query time-out or 08S01 for a lost connection.
bool hasState(const QList<Diag>& diags, const char* state)
{
    return std::any_of(diags.begin(), diags.end(), [state](const Diag& d) { return d.state == QLatin1String(state); });
}

// Turns a length that a wide ODBC call returns in bytes into characters. For example, 18 bytes
// give 9 UTF-16 units. An odd byte count loses its last byte.
QString wide(const SQLWCHAR* p, SQLLEN bytes)
{
    return QString(reinterpret_cast<const QChar*>(p), static_cast<int>(bytes / sizeof(SQLWCHAR)));
}

// One environment and one connection, freed in the destructor.
class Connection {
public:
    // The environment is told it runs under ODBC 3 before the connection handle is allocated. ODBC
    // requires that order, and the version also selects ODBC 3 SQLSTATEs and catalog column names
    // for every call on this connection.
    Connection()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    }
    // Disconnects only when open() succeeded, because an unconnected handle refuses SQLDisconnect.
    // The connection handle is freed before the environment that owns it.
    ~Connection()
    {
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    SQLHDBC dbc() const { return m_dbc; }
    // For integer-valued attributes such as SQL_ATTR_AUTOCOMMIT, ODBC takes the value itself in
    // the pointer argument, hence the cast and the zero length.
    void setAttribute(SQLINTEGER attribute, SQLULEN value)
    {
        SQLSetConnectAttr(m_dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    // Connects with the whole connection string and SQL_DRIVER_NOPROMPT, so the driver never shows
    // a dialog and fails instead when something is missing. SQL_SUCCESS_WITH_INFO counts as
    // connected.
    bool open(const QString& connectionString)
    {
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        // SQL_NTS lets the terminator end the string; QString::utf16() always ends with one. The
        // completed connection string written to out is not used.
        const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(connectionString.utf16())),
                                               SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
        m_connected = SQL_SUCCEEDED(rc);
        // Diagnostics are kept after a success too, so the login test can log what the driver
        // reported even when the login worked.
        m_diags = diagnostics(SQL_HANDLE_DBC, m_dbc);
        return m_connected;
    }
    QList<Diag> diags() const { return m_diags; }
    // Commits or rolls back the connection's open transaction. It only has an effect once
    // autocommit is off, and it returns false when the driver refuses.
    bool endTransaction(SQLSMALLINT completion)
    {
        return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, completion));
    }
    // Reads a string-valued SQLGetInfo item. The buffer size is passed in bytes and the returned
    // length comes back in bytes, which wide() halves into characters.
    QString info(SQLUSMALLINT what)
    {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        SQLGetInfoW(m_dbc, what, buffer, sizeof buffer, &length);
        return wide(buffer, length);
    }

private:
    // The environment owns the connection; both live exactly as long as this object.
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    // Set only by open(); the destructor uses it to decide whether to disconnect.
    bool m_connected = false;
    // Diagnostics of the last open(), kept because the handle's own records are replaced by later
    // calls.
    QList<Diag> m_diags;
};

// One statement handle with the reads the tests need.
class Statement {
public:
    // The statement belongs to the connection handle, so the Connection must outlive it. Freeing
    // the handle in the destructor also drops any cursor still open on it.
    explicit Statement(Connection& c) { SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &m_stmt); }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); }
    SQLHSTMT handle() const { return m_stmt; }

    // Runs one batch directly. It first closes any cursor an earlier call left open, since a
    // statement handle with an unread result set refuses a new statement. SQL_NO_DATA counts as
    // success because a searched UPDATE or DELETE that touches no row returns it; boundUpdate's
    // run with id 99 relies on that.
    bool exec(const QString& sql)
    {
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        const SQLRETURN rc = SQLExecDirectW(m_stmt, reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(sql.utf16())), SQL_NTS);
        m_diags = diagnostics(SQL_HANDLE_STMT, m_stmt);
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }
    // Records the diagnostics of a call made directly on handle(), such as a catalog function,
    // SQLPrepare or SQLExecute, and applies the same success rule as exec().
    bool check(SQLRETURN rc)
    {
        m_diags = diagnostics(SQL_HANDLE_STMT, m_stmt);
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }
    // False both at the end of the result set and on a fetch error. Callers that need to tell the
    // two apart look at the rows they got, not at this value.
    bool fetch() { return SQL_SUCCEEDED(SQLFetch(m_stmt)); }
    // A column of the current row as text; a null QString for NULL.
    QString text(int column)
    {
        // Stays a null QString until a piece is appended. The final return turns that null into an
        // empty string, so only the NULL branch yields a null QString, which rows() shows as
        // "NULL". A failed read therefore gives an empty string, not NULL.
        QString value;
        // 2048 characters, which is 4096 bytes; SQLGetData is given the size in bytes.
        SQLWCHAR buffer[2048];
        SQLLEN indicator = 0;
        for (;;) {
            // Repeated calls on the same column continue where the last one stopped.
            // SQL_SUCCESS_WITH_INFO means the piece was cut to fit the buffer and more remains.
            const SQLRETURN rc = SQLGetData(m_stmt, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
                break;
            if (indicator == SQL_NULL_DATA)
                return QString();
            // A cut piece fills the buffer less one character for the terminator, so 4094 bytes
            // are taken. Worked case: a 3000-character value is 6000 bytes. The first call reports
            // 6000 and keeps 4094 bytes (2047 characters). The second reports the remaining 1906
            // bytes with SQL_SUCCESS, adding 953 characters, for 3000 in all.
            const SQLLEN got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)) ? SQLLEN(sizeof buffer) - 2 : indicator;
            value += wide(buffer, got);
            // SQL_SUCCESS means the last piece has been read; SQL_SUCCESS_WITH_INFO loops for the
            // next one.
            if (rc == SQL_SUCCESS)
                break;
        }
        return value.isNull() ? QStringLiteral("") : value;
    }
    // A column of the current row as bytes, read whole in pieces.
    QByteArray bytes(int column)
    {
        // Binary data has no terminator, so a cut piece fills all 4096 bytes. A NULL value and an
        // empty value both come back as an empty array.
        QByteArray value;
        char buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(m_stmt, static_cast<SQLUSMALLINT>(column), SQL_C_BINARY, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA)
                break;
            // Worked case: a 40000-byte image arrives as nine full 4096-byte pieces (36864 bytes)
            // and then a last piece of 3136 bytes with SQL_SUCCESS. SQL_NO_TOTAL, when the driver
            // cannot tell the remaining length, also means a full buffer.
            const SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof buffer)) ? SQLLEN(sizeof buffer) : indicator;
            value.append(buffer, static_cast<int>(got));
            if (rc == SQL_SUCCESS)
                break;
        }
        return value;
    }
    // Every row, each column as text ("NULL" for NULL).
    QList<QStringList> rows()
    {
        // Reads the result set row by row and column by column with text(). A NULL becomes the
        // word "NULL", so a text value "NULL" cannot be told apart from a real NULL. The cursor is
        // closed afterwards.
        QList<QStringList> out;
        SQLSMALLINT columns = 0;
        // The column count is read once, before fetching; for a statement with no result set it
        // stays 0 and the loop yields nothing useful.
        SQLNumResultCols(m_stmt, &columns);
        while (fetch()) {
            QStringList row;
            for (int i = 1; i <= columns; ++i) {
                const QString v = text(i);
                row << (v.isNull() ? QStringLiteral("NULL") : v);
            }
            out << row;
        }
        SQLFreeStmt(m_stmt, SQL_CLOSE);   // ready for the next call on this handle
        return out;
    }
    SQLLEN rowCount()
    {
        // -2 stays when SQLRowCount does not write the count. That keeps it apart from the -1 ODBC
        // uses for a count that is not available.
        SQLLEN n = -2;
        SQLRowCount(m_stmt, &n);
        return n;
    }
    QString columnAttribute(int column, SQLUSMALLINT field)
    {
        // Reads a string descriptor field such as SQL_DESC_LABEL or SQL_DESC_BASE_TABLE_NAME of a
        // result column. The length comes back in bytes, and an empty field gives an empty string.
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        SQLColAttributeW(m_stmt, static_cast<SQLUSMALLINT>(column), field, buffer, sizeof buffer, &length, nullptr);
        return wide(buffer, length);
    }
    QList<Diag> diags() const { return m_diags; }

private:
    // Diagnostics of the last exec() or check(); tests read them after a call that failed.
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    QList<Diag> m_diags;
};

// Hands a QString to ODBC as a null-terminated wide string without copying. The pointer lives only
// as long as the QString, which for a temporary means until the end of the full expression
// containing the ODBC call.
SQLWCHAR* w(const QString& s)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(s.utf16()));
}

} // namespace

// Each test gets a fresh SQLite file from init() and starts its own server on it through
// startServer(), often with options. It then drives the server only through the FreeTDS ODBC
// driver, checking results, diagnostics, the server's wire log and the file itself.
class TestTdsServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // login
    void login_data();
    void login();
    void loginRecordBytes_data();
    void loginRecordBytes();
    void dbmsNameFollowsProduct_data();
    void dbmsNameFollowsProduct();

    // reading
    void everyTypeReadsBack_data();
    void everyTypeReadsBack();
    void nullsReadAsNull();
    void manyRowsStreamWhole();
    void baseNames_data();
    void baseNames();

    // writing
    void identityAndTimestamp();
    void boundUpdate_data();
    void boundUpdate();
    void transactions();
    void rollbackRestoresRowsWhole_data();
    void rollbackRestoresRowsWhole();

    // catalog
    void tablesWithOwnersAndKinds();
    void columnsDescribeAseTypes();
    void keysIndexesAndRowIdentifier();

    // errors and concurrency
    void errors_data();
    void errors();
    void deadlockRollsBackTheVictim();
    void lockWaitEndsWithAseError();
    void queryTimeoutCancelsALockWait();

    // locks as sessions meet them
    void readerWaitsForTheOutcome_data();
    void readerWaitsForTheOutcome();
    void whoWaitsForWhom_data();
    void whoWaitsForWhom();
    void sharedLocksKeptOrNot_data();
    void sharedLocksKeptOrNot();
    void lockWaitLimits_data();
    void lockWaitLimits();
    void deadlockChoosesOneVictim();
    void attentionStopsAReadWait();
    void sysprocessesNamesTheBlocker_data();
    void sysprocessesNamesTheBlocker();
    void concurrentCountersStayRight_data();
    void concurrentCountersStayRight();

    // values as ASE gives and takes them
    void textSize_data();
    void textSize();
    void isoServer_data();
    void isoServer();
    void datetimeLiterals_data();
    void datetimeLiterals();
    void ownersAsAseResolves_data();
    void ownersAsAseResolves();
    void passwordEncryption_data();
    void passwordEncryption();

    // hung and dropped servers
    void hungLogin();
    void hungQuery();
    void droppedConnection();
    void stalledStatementEnds_data();
    void stalledStatementEnds();

private:
    // Starts a server on the test's file, or on the databases the options name. It returns false
    // with a warning instead of failing, so callers wrap it in QVERIFY.
    bool startServer(TdsServer::Options options = {});
    // The file the server serves. Tests also read it directly to see what actually reached the
    // disk, apart from what the driver reports.
    std::unique_ptr<SqliteDb> m_db;
    // Reset by cleanup(), or earlier by tests that need to restart the server or force its
    // connections closed.
    std::unique_ptr<TdsServer> m_server;
};

void TestTdsServer::init()
{
    // Every test starts from the same fixture: people with two rows (1 Ann, 2 Bo) and two unique
    // indexes, an empty dbo customers with an identity and a timestamp, bob's customers and a
    // view.
    m_db = std::make_unique<SqliteDb>();
    // Owners: "bob.customers" is bob's table customers; plain names belong to dbo.
    const QString error = m_db->exec(QStringLiteral(
        "create table people(id int not null primary key, name varchar(40) not null, photo varbinary(16) null, note char(6) null);"
        "create unique index people_name on people(name);"
        "insert into people values (1, 'Ann', null, 'x'), (2, 'Bo', X'0102', null);"
        "create table customers(id \"numeric(10,0) identity\", name varchar(20) null, ts timestamp);"
        "create table \"bob.customers\"(id int not null primary key, city varchar(20) null);"
        "create view v_people as select id, name from people;"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestTdsServer::cleanup()
{
    // The server is released before the database it was started on, so it stops while its file
    // still exists.
    m_server.reset();
    m_db.reset();
}

bool TestTdsServer::startServer(TdsServer::Options options)
{
    // Without an explicit list, the server offers the fixture file under the database name "test"
    // that every connection string asks for.
    if (options.databases.isEmpty())
        options.databases = {{QStringLiteral("test"), m_db->path()}};
    m_server = std::make_unique<TdsServer>();
    if (!m_server->start(options)) {
        qWarning("%s", qPrintable(m_server->error()));
        return false;
    }
    return true;
}

// --- login -------------------------------------------------------------------------

void TestTdsServer::login_data()
{
    // Each row gives the login parts and the native error number the driver must report; 0 means
    // the login succeeds.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("native");   // 0: the login succeeds
    QTest::newRow("good") << "sa" << "secret" << "test" << 0;
    QTest::newRow("wrong password") << "sa" << "wrong" << "test" << 4002;
    QTest::newRow("unknown user") << "nobody" << "secret" << "test" << 4002;
    QTest::newRow("unknown database") << "sa" << "secret" << "nosuch" << 911;
}

void TestTdsServer::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(int, native);
    // Each row starts its own server, so the wire log checked below holds only this row's login.
    QVERIFY(startServer());
    Connection c;
    const bool opened = c.open(m_server->connectionString(user, password, database));
    qInfo("driver said: %s", qPrintable(describe(c.diags())));
    // The driver must say yes exactly when the row expects success, and on a refusal it must pass
    // the server's native number through.
    QCOMPARE(opened, native == 0);
    if (native != 0)
        QVERIFY2(hasNative(c.diags(), native), qPrintable(describe(c.diags())));
    const QStringList log = m_server->wireLog();
    // The login record always arrives and is logged first, with the user as sent, even when the
    // login is refused.
    QVERIFY2(!log.isEmpty() && log.first().startsWith(QStringLiteral("LOGIN user=") + user), qPrintable(log.join('\n')));
    // Only a refused login (4002) ends before the follow-up batch. The unknown-database row logs
    // in, sends that batch, and fails on it with 911.
    if (native != 4002)   // after a good login FreeTDS asks for @@spid and the database
        QVERIFY2(log.contains(QStringLiteral("LANGUAGE select @@spid use [%1]").arg(database)), qPrintable(log.join('\n')));
}

void TestTdsServer::loginRecordBytes_data()
{
    QTest::addColumn<QString>("uidValue");   // as written in the connection string
    QTest::addColumn<QString>("pwdValue");
    QTest::addColumn<QByteArray>("user");    // what arrives in the login record
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("remotePassword");
    // One user of 34 bytes and one password of 40, both over the 30-byte limit the last row
    // describes.
    const QByteArray longUser = "u234567890123456789012345678901234";   // 34 bytes
    const QByteArray longPassword = "p234567890123456789012345678901234567890";   // 40 bytes
    QTest::newRow("plain") << "sa" << "secret" << QByteArray("sa") << QByteArray("secret") << QByteArray("secret");
    QTest::newRow("semicolon in braces") << "sa" << "{se;cret}" << QByteArray("sa") << QByteArray("se;cret") << QByteArray("se;cret");
    QTest::newRow("equals sign") << "sa" << "a=b" << QByteArray("sa") << QByteArray("a=b") << QByteArray("a=b");
    QTest::newRow("quotes") << "o'neil" << "say \"hi\"" << QByteArray("o'neil") << QByteArray("say \"hi\"") << QByteArray("say \"hi\"");
    QTest::newRow("blanks inside") << "{two words}" << "{ a b }" << QByteArray("two words") << QByteArray(" a b ") << QByteArray(" a b ");
    QTest::newRow("braces unbraced") << "sa" << "a}b{c" << QByteArray("sa") << QByteArray("a}b{c") << QByteArray("a}b{c");
    // FreeTDS's connection-string parser (src/odbc/connectparams.c) ends a braced value at
    // the first "}" followed by ";" and does not undo "}}".
    QTest::newRow("doubled closing brace") << "sa" << "{a}}b}" << QByteArray("sa") << QByteArray("a}}b") << QByteArray("a}}b");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zoë") << QString::fromUtf8("pässwörd€") << QByteArray("Zo\xc3\xab")
                               << QByteArray("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac") << QByteArray("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
    // Over 30 bytes: FreeTDS cuts user and password fields at 30 bytes (TDS_MAXNAME in
    // tds_send_login); the remote-password area still carries the whole password.
    QTest::newRow("over 30 bytes") << QString::fromLatin1(longUser) << QString::fromLatin1(longPassword)
                                   << longUser.left(30) << longPassword.left(30) << longPassword;
}

void TestTdsServer::loginRecordBytes()
{
    QFETCH(QString, uidValue);
    QFETCH(QString, pwdValue);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, remotePassword);
    TdsServer::Options options;
    // The server's only login is what the row expects to arrive, cut and unescaped. So the login
    // succeeding below proves that the bytes the server compared were these.
    options.logins = {{QString::fromUtf8(user), QString::fromUtf8(password)}};
    QVERIFY(startServer(options));
    Connection c;
    // Built by hand rather than through connectionString() so the UID and PWD values reach the
    // driver exactly as the row writes them, braces and quotes included.
    const QString cs = QStringLiteral("DRIVER={FreeTDS};TDS_Version=5.0;ClientCharset=UTF-8;SERVER=127.0.0.1;PORT=%1;UID=%2;PWD=%3;DATABASE=test")
                           .arg(m_server->port())
                           .arg(uidValue, pwdValue);
    const bool opened = c.open(cs);
    const auto logins = m_server->logins();
    // Exactly one login record reaches the server per connection attempt.
    QCOMPARE(logins.size(), 1);
    const auto& got = logins.first();
    QCOMPARE(got.value("user"), user);
    // user_len is the length field of the record, in bytes; for "Zoë" it is 4 because ë takes two
    // UTF-8 bytes.
    QCOMPARE(got.value("user_len").toInt(), user.size());
    QCOMPARE(got.value("password"), password);
    QCOMPARE(got.value("remote_password"), remotePassword);
    QCOMPARE(got.value("charset"), QByteArray());   // FreeTDS sends an empty charset and converts itself
    QCOMPARE(got.value("library"), QByteArray());   // the ODBC driver leaves the library name empty
    // The packet size is compared as the text the server recorded.
    QCOMPARE(got.value("packet_size"), QByteArray("512"));
    // The server's login matches what arrived, so every row logs in.
    QVERIFY2(opened, qPrintable(describe(c.diags())));
}

void TestTdsServer::dbmsNameFollowsProduct_data()
{
    QTest::addColumn<QString>("product");
    QTest::newRow("ASE") << "ASE";
    QTest::newRow("sql server") << "sql server";
}

void TestTdsServer::dbmsNameFollowsProduct()
{
    QFETCH(QString, product);
    TdsServer::Options options;
    options.product = product;
    QVERIFY(startServer(options));
    Connection c;
    // This connectionString() overload takes only the database and logs in with the server's
    // default login.
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    QCOMPARE(c.info(SQL_DBMS_NAME), product);
}

// --- reading -----------------------------------------------------------------------

void TestTdsServer::everyTypeReadsBack_data()
{
    // Each row declares one column in the SQLite file, stores one SQLite literal in it, and gives
    // the text the driver must return.
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("stored");     // SQLite literal
    QTest::addColumn<QString>("expected");   // as SQL_C_WCHAR, or hex for binary types
    QTest::newRow("int") << "int not null" << "-2147483648" << "-2147483648";
    QTest::newRow("smallint") << "smallint null" << "-7" << "-7";
    QTest::newRow("tinyint") << "tinyint not null" << "255" << "255";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading it back intact
    // shows the value travels as an integer.
    QTest::newRow("bigint") << "bigint null" << "9007199254740993" << "9007199254740993";
    QTest::newRow("numeric") << "numeric(10,2) null" << "'12345.67'" << "12345.67";
    // SQLite keeps NUMERIC values as 64-bit integers or doubles: longer ones lose digits.
    QTest::newRow("numeric negative") << "numeric(38,0) not null" << "'-123456789012345678'" << "-123456789012345678";
    QTest::newRow("decimal") << "decimal(5,3) null" << "-1.25" << "-1.250";
    QTest::newRow("float") << "float null" << "1.5" << "1.5";
    QTest::newRow("real") << "real not null" << "0.25" << "0.25";
    QTest::newRow("money") << "money null" << "'-1234567.8901'" << "-1234567.8901";
    QTest::newRow("smallmoney") << "smallmoney not null" << "1.5" << "1.5000";
    QTest::newRow("bit") << "bit not null" << "1" << "1";
    QTest::newRow("char padded") << "char(6) not null" << "'ab'" << "ab    ";
    // A char column that allows NULL is variable-length in ASE: not padded.
    QTest::newRow("char null not padded") << "char(6) null" << "'ab'" << "ab";
    QTest::newRow("varchar") << "varchar(20) null" << "'O''Néil'" << QString::fromUtf8("O'Néil");
    QTest::newRow("varchar trailing blanks") << "varchar(20) not null" << "'ab  '" << "ab";
    // An empty varchar comes back as one blank, as the row name says.
    QTest::newRow("varchar empty is a blank") << "varchar(20) not null" << "''" << " ";
    // printf with %.300c repeats 'x' 300 times, past the 255 bytes that TDS 5.0's short string
    // types hold.
    QTest::newRow("long varchar") << "varchar(400) null" << "printf('%.300c', 'x')" << QString(300, QLatin1Char('x'));
    QTest::newRow("unichar padded") << "unichar(4) not null" << "'Zo'" << "Zo  ";
    QTest::newRow("unichar null not padded") << "unichar(4) null" << "'Zo'" << "Zo";
    QTest::newRow("univarchar") << "univarchar(10) null" << "'Zoë€𝄞'" << QString::fromUtf8("Zoë€𝄞");
    QTest::newRow("datetime") << "datetime null" << "'2024-01-05 13:02:03.500'" << "2024-01-05 13:02:03.500";
    QTest::newRow("smalldatetime") << "smalldatetime not null" << "'2024-02-29 23:59:00'" << "2024-02-29 23:59:00";
    QTest::newRow("date") << "date null" << "'1899-12-31'" << "1899-12-31";
    QTest::newRow("time") << "time null" << "'23:59:58'" << "23:59:58.000";   // FreeTDS adds the fraction
    QTest::newRow("binary padded") << "binary(4) not null" << "X'0102'" << "01020000";
    QTest::newRow("binary null not padded") << "binary(4) null" << "X'0102'" << "0102";
    QTest::newRow("varbinary") << "varbinary(8) null" << "X'00ff'" << "00ff";
    QTest::newRow("text") << "text null" << "'many words of text'" << "many words of text";
    QTest::newRow("image") << "image null" << "X'cafebabe'" << "cafebabe";
    // The year as FreeTDS writes it: strftime's %Y, no zeros in front.
    QTest::newRow("bigdatetime") << "bigdatetime null" << "'0001-01-01 00:00:00.000001'" << "1-01-01 00:00:00.000001";
    QTest::newRow("bigtime") << "bigtime not null" << "'23:59:59.999999'" << "23:59:59.999999";
    QTest::newRow("unitext as image bytes of UTF-16") << "unitext null" << QString::fromUtf8("'Zoë𝄞'") << "5a006f00eb0034d81edd";
}

void TestTdsServer::everyTypeReadsBack()
{
    QFETCH(QString, declared);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The table is created before the server starts, so the server sees it when serving the file.
    QCOMPARE(m_db->exec(QStringLiteral("create table v(k int primary key, c %1); insert into v values (1, %2);").arg(declared, stored)), QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY2(s.exec(QStringLiteral("SELECT [c] FROM [v]")), qPrintable(describe(s.diags())));
    QVERIFY(s.fetch());
    // Binary types are compared as hex of their raw bytes, because reading them as SQL_C_WCHAR
    // would give the driver's own hex spelling. The check matches binary and varbinary by
    // substring, and image and unitext by prefix.
    const bool binary = declared.contains(QLatin1String("binary")) || declared.startsWith(QLatin1String("image"))
                     || declared.startsWith(QLatin1String("unitext"));
    const QString got = binary ? QString::fromLatin1(s.bytes(1).toHex()) : s.text(1);
    QCOMPARE(got, expected);
}

void TestTdsServer::nullsReadAsNull()
{
    // Only k is inserted, so all nine columns, one per type family, hold NULL.
    QCOMPARE(m_db->exec(QStringLiteral(
                 "create table n(k int primary key, a int null, b numeric(5,1) null, c char(3) null, d datetime null,"
                 " e univarchar(3) null, f varbinary(3) null, g text null, h money null, i float null);"
                 "insert into n(k) values (1);")), QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY2(s.exec(QStringLiteral("SELECT a, b, c, d, e, f, g, h, i FROM n")), qPrintable(describe(s.diags())));
    const auto rows = s.rows();
    // One row of nine "NULL"s: the driver reported SQL_NULL_DATA for each, not an empty value.
    QCOMPARE(rows, (QList<QStringList>{QStringList(9, QStringLiteral("NULL"))}));
}

void TestTdsServer::manyRowsStreamWhole()
{
    // The recursive CTE counts 1 to 30000 and inserts a row "row N" for each N.
    QCOMPARE(m_db->exec(QStringLiteral(
                 "create table big(id int not null primary key, label varchar(30) not null);"
                 "with recursive k(i) as (select 1 union all select i + 1 from k where i < 30000)"
                 " insert into big select i, 'row ' || i from k;")), QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY2(s.exec(QStringLiteral("SELECT * FROM [big]")), qPrintable(describe(s.diags())));
    // Counting, summing and keeping the last label shows that no row was dropped, repeated or
    // reordered across the many packets the result takes.
    long long count = 0, sum = 0;
    QString last;
    while (s.fetch()) {
        ++count;
        sum += s.text(1).toLongLong();
        last = s.text(2);
    }
    QCOMPARE(count, 30000LL);
    // 1 + 2 + ... + 30000 = 30000 × 30001 / 2 = 450015000.
    QCOMPARE(sum, 30000LL * 30001 / 2);
    QCOMPARE(last, QStringLiteral("row 30000"));
}

void TestTdsServer::baseNames_data()
{
    // Whether the server is started with base names on; without them, the base table and column
    // descriptors stay empty.
    QTest::addColumn<bool>("baseNames");
    QTest::newRow("default: empty") << false;
    QTest::newRow("--base-names") << true;
}

void TestTdsServer::baseNames()
{
    QFETCH(bool, baseNames);
    TdsServer::Options options;
    options.baseNames = baseNames;
    QVERIFY(startServer(options));
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // A cross join of bob's customers and people. No row is read; only the column descriptors of
    // the result are checked.
    QVERIFY2(s.exec(QStringLiteral("SELECT [name] AS shown, [city] FROM [bob].[customers], people")), qPrintable(describe(s.diags())));
    // The label is the alias. The base column, when base names are on, is still the column the
    // alias names.
    QCOMPARE(s.columnAttribute(1, SQL_DESC_LABEL), QStringLiteral("shown"));
    QCOMPARE(s.columnAttribute(1, SQL_DESC_BASE_TABLE_NAME), baseNames ? QStringLiteral("people") : QString());
    QCOMPARE(s.columnAttribute(1, SQL_DESC_BASE_COLUMN_NAME), baseNames ? QStringLiteral("name") : QString());
    // Column 2 comes from bob's customers, so the base table name is given without its owner.
    QCOMPARE(s.columnAttribute(2, SQL_DESC_BASE_TABLE_NAME), baseNames ? QStringLiteral("customers") : QString());
}

// --- writing -----------------------------------------------------------------------

void TestTdsServer::identityAndTimestamp()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // The identity column is left out, so the server numbers the row itself, and one row is
    // reported changed.
    QVERIFY2(s.exec(QStringLiteral("INSERT INTO [customers] ([name]) VALUES ('a')")), qPrintable(describe(s.diags())));
    QCOMPARE(s.rowCount(), SQLLEN(1));
    QVERIFY(s.exec(QStringLiteral("INSERT INTO [customers] ([name]) VALUES ('b')")));
    // @@identity holds the number given to the latest insert: 2 after the second row.
    QVERIFY(s.exec(QStringLiteral("select @@identity")));
    QCOMPARE(s.rows(), (QList<QStringList>{{QStringLiteral("2")}}));
    QVERIFY(s.exec(QStringLiteral("SELECT [id], [name], [ts] FROM [customers] ORDER BY [id]")));
    QVERIFY(s.fetch());
    QCOMPARE(s.text(1), QStringLiteral("1"));
    // The timestamp column holds 8 bytes.
    const QByteArray before = s.bytes(3);
    QCOMPARE(before.size(), 8);
    QVERIFY(s.exec(QStringLiteral("UPDATE [customers] SET [name] = 'c' WHERE [id] = 1")));
    QCOMPARE(s.rowCount(), SQLLEN(1));
    QVERIFY(s.exec(QStringLiteral("SELECT [ts] FROM [customers] WHERE [id] = 1")));
    QVERIFY(s.fetch());
    const QByteArray after = s.bytes(1);
    // Equal-length lowercase hex strings sort like the bytes read as a big-endian number, so the
    // string comparison checks that the row version grew on update.
    QVERIFY2(after != before && after.toHex() > before.toHex(), qPrintable(before.toHex() + " -> " + after.toHex()));
    // ASE refuses a value for an identity column.
    QVERIFY(!s.exec(QStringLiteral("INSERT INTO [customers] ([id], [name]) VALUES (7, 'x')")));
    QVERIFY2(hasNative(s.diags(), 584), qPrintable(describe(s.diags())));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from customers")), QStringLiteral("2"));
}

void TestTdsServer::boundUpdate_data()
{
    // The same update is run once by direct execution and once through prepare and execute; both
    // must leave the same result and the same logged statement.
    QTest::addColumn<bool>("prepared");
    QTest::newRow("SQLExecDirect") << false;
    QTest::newRow("SQLPrepare + SQLExecute") << true;
}

void TestTdsServer::boundUpdate()
{
    QFETCH(bool, prepared);
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // Nine UTF-16 units, with an apostrophe to be doubled and letters outside Latin-1.
    const QString name = QString::fromUtf8("O'Néil ŽŸ");
    const QByteArray photo("\x00\xff\x10", 3);
    SQLINTEGER id = 2;
    // Lengths of bound character data are in bytes: 9 units × 2 = 18. The indicator of the integer
    // is not read, because a fixed-size type has a known length.
    SQLLEN nameLength = name.size() * 2, photoLength = photo.size(), idLength = 0;
    // The parameters are bound to the variables' addresses, and the driver reads them again at
    // each execution. That is why changing id below and running again updates a different row.
    SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, w(name), nameLength, &nameLength);
    SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 16, 0, const_cast<char*>(photo.data()), photoLength, &photoLength);
    SQLBindParameter(s.handle(), 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLength);
    const QString sql = QStringLiteral("UPDATE [people] SET [name] = ?, [photo] = ? WHERE [id] = ?");
    auto run = [&]() {
        if (!prepared)
            return s.exec(sql);
        // A prepared statement is executed again after closing its cursor. The statement text
        // stays prepared across SQL_CLOSE.
        SQLFreeStmt(s.handle(), SQL_CLOSE);
        return s.check(SQLExecute(s.handle()));
    };
    if (prepared)
        QVERIFY(s.check(SQLPrepareW(s.handle(), w(sql), SQL_NTS)));
    QVERIFY2(run(), qPrintable(describe(s.diags())));
    QCOMPARE(s.rowCount(), SQLLEN(1));
    QCOMPARE(m_db->scalar(QStringLiteral("select name || '|' || hex(photo) from people where id = 2")), name + QStringLiteral("|00FF10"));
    // Row 1 is untouched: the WHERE clause used the bound id.
    QCOMPARE(m_db->scalar(QStringLiteral("select name from people where id = 1")), QStringLiteral("Ann"));
    // The values arrive inlined as literals in a language packet: quotes doubled, UTF-8
    // with no N prefix, binary as 0x..., numbers bare.
    QVERIFY2(m_server->wireLog().contains(QStringLiteral("QUERY UPDATE [people] SET [name] = 'O''Néil ŽŸ', [photo] = 0x00ff10 WHERE [id] = 2")),
             qPrintable(m_server->wireLog().join('\n')));
    // No row has id 99, so the update succeeds with SQL_NO_DATA and reports 0 rows.
    id = 99;
    QVERIFY2(run(), qPrintable(describe(s.diags())));
    QCOMPARE(s.rowCount(), SQLLEN(0));
}

void TestTdsServer::transactions()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    // With autocommit off, the insert below stays in a transaction the server holds open until
    // SQLEndTran.
    c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement s(c);
    QVERIFY(s.exec(QStringLiteral("INSERT INTO people (id, name) VALUES (10, 'gone')")));
    {
        // Not yet committed: another session cannot read it. (The file holds the row at
        // once; the server's locks keep it from others.)
        Connection other;
        QVERIFY2(other.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(other.diags())));
        Statement o(other);
        // Without nowait the other session would block on the uncommitted row instead of failing
        // at once.
        QVERIFY(o.exec(QStringLiteral("set lock nowait")));
        QVERIFY(!o.exec(QStringLiteral("SELECT name FROM people WHERE id = 10")));
        QVERIFY2(hasNative(o.diags(), 12205), qPrintable(describe(o.diags())));
    }
    QVERIFY(c.endTransaction(SQL_ROLLBACK));
    // The row written to the file during the transaction is gone after the rollback.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from people where id = 10")), QStringLiteral("0"));
    QVERIFY(s.exec(QStringLiteral("INSERT INTO people (id, name) VALUES (11, 'kept')")));
    QVERIFY(s.exec(QStringLiteral("select @@trancount")));
    // A transaction is open again straight after the rollback, as the new insert shows:
    // @@trancount is 1 before the commit.
    QCOMPARE(s.rows(), (QList<QStringList>{{QStringLiteral("1")}}));
    QVERIFY(c.endTransaction(SQL_COMMIT));
    // Only 11 remains: 10 was rolled back and 11 committed.
    QCOMPARE(m_db->scalar(QStringLiteral("select group_concat(id) from people where id >= 10")), QStringLiteral("11"));
    c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    const QStringList log = m_server->wireLog();
    // Each batch must appear in the wire log; the check ignores order and any other lines.
    for (const char* sent : {"LANGUAGE BEGIN TRANSACTION", "LANGUAGE IF @@TRANCOUNT > 0 ROLLBACK BEGIN TRANSACTION",
                             "LANGUAGE IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION", "LANGUAGE IF @@TRANCOUNT > 0 ROLLBACK"})
        QVERIFY2(log.contains(QLatin1String(sent)), qPrintable(QLatin1String(sent) + QLatin1String(" missing in:\n") + log.join('\n')));
}

// ROLLBACK writes rows back as they were, row versions and identities included, and the
// file's triggers' changes with them.
void TestTdsServer::rollbackRestoresRowsWhole_data()
{
    // Each row changes customers in one way that the rollback must undo, identities and row
    // versions included.
    QTest::addColumn<QString>("change");
    QTest::newRow("update") << "UPDATE customers SET name = 'changed' WHERE name = 'a'";
    QTest::newRow("delete") << "DELETE FROM customers WHERE name = 'a'";
    QTest::newRow("insert") << "INSERT INTO customers (name) VALUES ('c')";
}

void TestTdsServer::rollbackRestoresRowsWhole()
{
    QFETCH(QString, change);
    // Two triggers count updates and deletes of customers in changes, so the test can see whether
    // work done by the file's triggers is undone too. Inserts are not counted.
    QCOMPARE(m_db->exec(QStringLiteral("create table changes(n int not null); insert into changes values (0);"
                                       "create trigger counted after update on customers begin update changes set n = n + 1; end;"
                                       "create trigger counted_delete after delete on customers begin update changes set n = n + 1; end;")),
             QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY(s.exec(QStringLiteral("INSERT INTO customers (name) VALUES ('a')")));
    QVERIFY(s.exec(QStringLiteral("INSERT INTO customers (name) VALUES ('b')")));
    const QString rows = QStringLiteral("select group_concat(id || ':' || name || ':' || hex(ts), ' ') from customers");
    // The snapshot covers id, name and the timestamp bytes of every row, so a restored row must
    // match in all three.
    const QString before = m_db->scalar(rows);
    const QString counted = m_db->scalar(QStringLiteral("select n from changes"));
    c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    QVERIFY2(s.exec(change), qPrintable(describe(s.diags())));
    // The change reached the file before the rollback, so the comparison after it is meaningful.
    QVERIFY(m_db->scalar(rows) != before);
    QVERIFY(c.endTransaction(SQL_ROLLBACK));
    QCOMPARE(m_db->scalar(rows), before);
    // The trigger's own update of changes is undone along with the row.
    QCOMPARE(m_db->scalar(QStringLiteral("select n from changes")), counted);
    // The file's triggers fire again afterwards.
    QVERIFY(s.exec(QStringLiteral("UPDATE customers SET name = 'b2' WHERE name = 'b'")));
    QVERIFY(c.endTransaction(SQL_COMMIT));
    // The committed update after the rollback fires the update trigger again, so the counter
    // moves.
    QVERIFY(m_db->scalar(QStringLiteral("select n from changes")) != counted);
}

// --- catalog -----------------------------------------------------------------------

void TestTdsServer::tablesWithOwnersAndKinds()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // All-null arguments list every table, view and system table of the current database.
    QVERIFY2(s.check(SQLTablesW(s.handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)), qPrintable(describe(s.diags())));
    QCOMPARE(s.columnAttribute(1, SQL_DESC_LABEL), QStringLiteral("TABLE_CAT"));   // renamed by FreeTDS for ODBC 3
    QSet<QString> seen;
    for (const QStringList& row : s.rows())
        seen << row.mid(0, 4).join('|');
    for (const char* expected : {"test|dbo|customers|TABLE", "test|bob|customers|TABLE", "test|dbo|people|TABLE",
                                 "test|dbo|v_people|VIEW", "test|dbo|sysobjects|SYSTEM TABLE"})
        QVERIFY2(seen.contains(QLatin1String(expected)), qPrintable(QStringList(seen.values()).join('\n')));
    // The server's own bookkeeping tables, named with the prefix kLockTables uses, must not be
    // listed.
    QVERIFY(!std::any_of(seen.begin(), seen.end(), [](const QString& r) { return r.contains(QLatin1String("_orvantis_")); }));
    // One owner's table only.
    QVERIFY(s.check(SQLTablesW(s.handle(), nullptr, 0, w(QStringLiteral("bob")), SQL_NTS, w(QStringLiteral("customers")), SQL_NTS, nullptr, 0)));
    // Both owner and name given, so only bob's customers is listed, not dbo's.
    QCOMPARE(s.rows().size(), 1);
}

void TestTdsServer::columnsDescribeAseTypes()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY2(s.check(SQLColumnsW(s.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("customers")), SQL_NTS, nullptr, 0)),
             qPrintable(describe(s.diags())));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(s.handle(), &columns);
    // SQLColumns returns the 18 columns ODBC 3 defines.
    QCOMPARE(columns, SQLSMALLINT(18));
    QCOMPARE(s.columnAttribute(7, SQL_DESC_LABEL), QStringLiteral("COLUMN_SIZE"));
    QStringList got;
    for (const QStringList& row : s.rows())   // owner, column, DATA_TYPE, TYPE_NAME, NULLABLE, ORDINAL_POSITION
        got << QStringList{row[1], row[3], row[4], row[5], row[10], row[16]}.join('|');
    // Without an owner: the user's own table, else dbo's (sa is dbo), never every owner's.
    QCOMPARE(got, (QStringList{"dbo|id|2|numeric identity|0|1", "dbo|name|12|varchar|1|2", "dbo|ts|-3|timestamp|0|3"}));
    // Dates: ODBC 2 codes from the server, turned into ODBC 3 ones by FreeTDS.
    QCOMPARE(m_db->exec(QStringLiteral("create table d(a datetime null, b date null)")), QString());
    // The server is replaced by a fresh one on the file that now holds d before the question is
    // asked.
    m_server.reset();
    QVERIFY(startServer());
    Connection c2;
    QVERIFY(c2.open(m_server->connectionString(QStringLiteral("test"))));
    Statement s2(c2);
    QVERIFY(s2.check(SQLColumnsW(s2.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("d")), SQL_NTS, nullptr, 0)));
    const auto rows = s2.rows();
    QCOMPARE(rows.size(), 2);
    // DATA_TYPE of datetime column a, then of date column b.
    QCOMPARE(rows[0][4], QString::number(SQL_TYPE_TIMESTAMP));
    QCOMPARE(rows[1][4], QString::number(SQL_TYPE_DATE));
}

void TestTdsServer::keysIndexesAndRowIdentifier()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QVERIFY2(s.check(SQLPrimaryKeysW(s.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("people")), SQL_NTS)), qPrintable(describe(s.diags())));
    // SQLPrimaryKeys gives six columns; fields 1 to 4 are owner, table, column and key sequence.
    auto rows = s.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].size(), 6);
    QCOMPARE(rows[0].mid(1, 4), (QStringList{"dbo", "people", "id", "1"}));

    QVERIFY(s.check(SQLStatisticsW(s.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("people")), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK)));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(s.handle(), &columns);
    // SQLStatistics gives the 13 columns ODBC defines.
    QCOMPARE(columns, SQLSMALLINT(13));
    rows = s.rows();
    QVERIFY(rows.size() >= 3);
    // Field 6 is TYPE, where 0 is SQL_TABLE_STAT; field 10 is CARDINALITY.
    QCOMPARE(rows[0][6], QStringLiteral("0"));    // the table's statistics row first
    QCOMPARE(rows[0][10], QStringLiteral("2"));   // its cardinality: the rows
    QStringList indexColumns;
    // The remaining rows are the unique indexes, the primary key on id and people_name on name.
    // Field 8 is COLUMN_NAME; sorting makes the check independent of index order.
    for (const auto& row : rows.mid(1))
        indexColumns << row[8];
    indexColumns.sort();
    QCOMPARE(indexColumns, (QStringList{"id", "name"}));

    // Asks for the best row identifier. SQL_NULLABLE lets nullable columns be returned too; the
    // answer is the primary key alone.
    QVERIFY(s.check(SQLSpecialColumnsW(s.handle(), SQL_BEST_ROWID, nullptr, 0, nullptr, 0, w(QStringLiteral("people")), SQL_NTS,
                                       SQL_SCOPE_TRANSACTION, SQL_NULLABLE)));
    SQLNumResultCols(s.handle(), &columns);
    QCOMPARE(columns, SQLSMALLINT(8));
    rows = s.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1], QStringLiteral("id"));
    // Field 1 is COLUMN_NAME and field 2 is DATA_TYPE, here SQL_INTEGER.
    QCOMPARE(rows[0][2], QString::number(SQL_INTEGER));
    // The calls arrive as RPCs, the table of sp_special_columns unnamed.
    const QStringList log = m_server->wireLog();
    QVERIFY2(log.contains(QStringLiteral("RPC sp_pkeys @table_name='people'")), qPrintable(log.join('\n')));
    QVERIFY2(std::any_of(log.begin(), log.end(), [](const QString& l) {
                 return l.startsWith(QLatin1String("RPC sp_special_columns 'people', @col_type='R'"));
             }), qPrintable(log.join('\n')));
}

// --- errors and concurrency ---------------------------------------------------------

void TestTdsServer::errors_data()
{
    // Each row is a failing statement and the native number the server must give for it.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("native");
    QTest::newRow("missing object") << "SELECT * FROM [nosuch]" << 208;
    QTest::newRow("invalid column") << "SELECT [nosuch] FROM [people]" << 207;
    QTest::newRow("duplicate key") << "INSERT INTO [people] ([id], [name]) VALUES (1, 'again')" << 2601;
    // Renaming Bo to Ann breaks the unique index on name, not the primary key, yet it reports the
    // same number.
    QTest::newRow("duplicate unique index") << "UPDATE [people] SET [name] = 'Ann' WHERE [id] = 2" << 2601;
    QTest::newRow("null into not null") << "UPDATE [people] SET [name] = NULL WHERE [id] = 1" << 515;
    QTest::newRow("syntax") << "SELEC * FROM people" << 102;
}

void TestTdsServer::errors()
{
    QFETCH(QString, sql);
    QFETCH(int, native);
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // The statement fails on a live connection; the data is left as the fixture had it.
    QVERIFY(!s.exec(sql));
    qInfo("driver said: %s", qPrintable(describe(s.diags())));
    QVERIFY2(hasNative(s.diags(), native), qPrintable(describe(s.diags())));
    // The session goes on.
    QVERIFY2(s.exec(QStringLiteral("SELECT count(*) FROM [people]")), qPrintable(describe(s.diags())));
    // The connection still answers after the error, and people still has its two rows: none of the
    // failing statements changed the file.
    QCOMPARE(s.rows(), (QList<QStringList>{{QStringLiteral("2")}}));
}

void TestTdsServer::deadlockRollsBackTheVictim()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement s(c);
    QVERIFY(s.exec(QStringLiteral("INSERT INTO people (id, name) VALUES (20, 'earlier')")));
    // Arms a one-time switch so that the server makes this session's next statement a deadlock
    // victim.
    m_server->control(QStringLiteral("deadlock-next"));
    // Gives the server time to take the switch before the update is sent.
    QThread::msleep(100);
    QVERIFY(!s.exec(QStringLiteral("UPDATE people SET name = 'later' WHERE id = 1")));
    QVERIFY2(hasNative(s.diags(), 1205), qPrintable(describe(s.diags())));
    // Committing after the victim's error commits nothing. Row 20 from before the failed update is
    // missing from the file, so the deadlock rolled back the whole transaction, not just the one
    // statement.
    QVERIFY(c.endTransaction(SQL_COMMIT));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from people where id = 20")), QStringLiteral("0"));
    QCOMPARE(m_db->scalar(QStringLiteral("select name from people where id = 1")), QStringLiteral("Ann"));
    // The switch is spent: the next change goes through.
    QVERIFY2(s.exec(QStringLiteral("UPDATE people SET name = 'later' WHERE id = 1")), qPrintable(describe(s.diags())));
}

void TestTdsServer::lockWaitEndsWithAseError()
{
    QVERIFY(startServer());
    Connection reader, writer;
    QVERIFY2(reader.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(reader.diags())));
    QVERIFY2(writer.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(writer.diags())));
    reader.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement r(reader), wst(writer);
    // HOLDLOCK keeps the shared lock on row 1 until the reader's transaction ends, and autocommit
    // off keeps that transaction open.
    QVERIFY2(r.exec(QStringLiteral("SELECT * FROM [people] HOLDLOCK WHERE [id] = 1")), qPrintable(describe(r.diags())));
    QCOMPARE(r.rows().size(), 1);
    // The wait limit is in seconds, so the update should fail after about 2 s.
    QVERIFY(wst.exec(QStringLiteral("set lock wait 2")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!wst.exec(QStringLiteral("UPDATE [people] SET [name] = 'Zed' WHERE [id] = 1")));
    const qint64 waited = clock.elapsed();
    qInfo("the update waited %lld ms: %s", waited, qPrintable(describe(wst.diags())));
    QVERIFY2(hasNative(wst.diags(), 12205), qPrintable(describe(wst.diags())));
    // 1900 ms allows for timer slack below the 2-second limit; the 6000 ms upper bound shows the
    // limit, not something else, ended the wait.
    QVERIFY2(waited >= 1900 && waited < 6000, qPrintable(QString::number(waited)));
    QVERIFY(reader.endTransaction(SQL_COMMIT));
    // The lock is gone with the reader's transaction.
    QVERIFY2(wst.exec(QStringLiteral("UPDATE [people] SET [name] = 'Zed' WHERE [id] = 1")), qPrintable(describe(wst.diags())));
    // One row changed now that the reader's commit released its lock.
    QCOMPARE(wst.rowCount(), SQLLEN(1));
}

void TestTdsServer::queryTimeoutCancelsALockWait()
{
    QVERIFY(startServer());
    Connection reader, writer;
    QVERIFY2(reader.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(reader.diags())));
    QVERIFY2(writer.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(writer.diags())));
    reader.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement r(reader), wst(writer);
    // Row 2 is held under HOLDLOCK in an open transaction, so the writer's update of that row
    // blocks.
    QVERIFY(r.exec(QStringLiteral("SELECT * FROM [people] HOLDLOCK WHERE [id] = 2")));
    QCOMPARE(r.rows().size(), 1);
    // No lock wait limit: ASE waits without end, so only the query time-out ends the wait,
    // through FreeTDS's cancel, which the server acknowledges.
    SQLSetStmtAttr(wst.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!wst.exec(QStringLiteral("UPDATE [people] SET [name] = 'Zed' WHERE [id] = 2")));
    const qint64 waited = clock.elapsed();
    qInfo("cancelled after %lld ms: %s", waited, qPrintable(describe(wst.diags())));
    QVERIFY2(hasState(wst.diags(), "HYT00"), qPrintable(describe(wst.diags())));
    // The ceiling is tighter than in lockWaitEndsWithAseError: the server must acknowledge the
    // cancel promptly instead of leaving the driver waiting.
    QVERIFY2(waited >= 1900 && waited < 3500, qPrintable(QString::number(waited)));
    QVERIFY2(m_server->wireLog().contains(QStringLiteral("CANCEL")), qPrintable(m_server->wireLog().join('\n')));
    QVERIFY(reader.endTransaction(SQL_COMMIT));
    // The cancelled connection goes on, and the update it cancelled did not happen.
    QVERIFY2(wst.exec(QStringLiteral("SELECT [name] FROM [people] WHERE [id] = 2")), qPrintable(describe(wst.diags())));
    // Still Bo: the cancelled update left the row as it was.
    QCOMPARE(wst.rows(), (QList<QStringList>{{QStringLiteral("Bo")}}));
}

// --- locks as sessions meet them ----------------------------------------------------

namespace {

// Whether a statement that `server` has received is still waiting: its line (or a line
// that begins with it) is in the wire log and its answer has not come.
template <typename T>
bool stillWaiting(std::future<T>& answer, TdsServer& server, const QString& line)
{
    // Waits up to 10 s, checking every 20 ms, for the statement to show up in the wire log. It
    // then gives the answer another 300 ms; true means the statement reached the server and is
    // still unanswered. The future is only waited on, never read, so the caller can still get()
    // it.
    QElapsedTimer clock;
    clock.start();
    auto arrived = [&] {
        const QStringList log = server.wireLog();
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line); });
    };
    while (!arrived() && clock.elapsed() < 10000)
        QThread::msleep(20);
    return answer.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
}

// The table where the file declares a lock scheme and a rows-per-page count per table;
// whoWaitsForWhom writes it before the server starts.
const char* kLockTables = "create table _orvantis_tables(name text primary key, lock_scheme text, max_rows_per_page integer);";

} // namespace

// A reader meets a row another session changed and has not committed: it waits, then reads
// what the other session's transaction left.
void TestTdsServer::readerWaitsForTheOutcome_data()
{
    // Each row: the writer's uncommitted change, whether it is committed or rolled back, and what
    // the waiting reader must read afterwards.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QList<QStringList>>("read");
    const QString update = QStringLiteral("UPDATE people SET name = 'Changed' WHERE id = 1");
    const QString remove = QStringLiteral("DELETE FROM people WHERE id = 1");
    QTest::newRow("update committed") << update << true << QList<QStringList>{{"Changed"}};
    QTest::newRow("update rolled back") << update << false << QList<QStringList>{{"Ann"}};
    // A committed delete leaves the reader no row at all.
    QTest::newRow("delete committed") << remove << true << QList<QStringList>{};
    QTest::newRow("delete rolled back") << remove << false << QList<QStringList>{{"Ann"}};
}

void TestTdsServer::readerWaitsForTheOutcome()
{
    QFETCH(QString, change);
    QFETCH(bool, commit);
    QFETCH(QList<QStringList>, read);
    TdsServer::Options options;
    // Row locks, so the reader waits on exactly the row the writer changed.
    options.lockScheme = QStringLiteral("datarows");
    QVERIFY(startServer(options));
    Connection writer, reader;
    QVERIFY2(writer.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(writer.diags())));
    QVERIFY2(reader.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(reader.diags())));
    writer.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement w(writer), r(reader);
    QVERIFY2(w.exec(change), qPrintable(describe(w.diags())));
    // A 20-second limit, long enough that only the writer's outcome ends the wait.
    QVERIFY(r.exec(QStringLiteral("set lock wait 20")));
    const QString select = QStringLiteral("SELECT name FROM people WHERE id = 1");
    // The read runs on another thread so this thread can end the writer's transaction while it
    // waits. A failure shows as the row "error", which matches no expected result.
    auto answer = std::async(std::launch::async, [&r, &select] {
        return r.exec(select) ? r.rows() : QList<QStringList>{{QStringLiteral("error")}};
    });
    // The reader must be blocked before the outcome is decided; otherwise the test would not show
    // that it waited.
    QVERIFY(stillWaiting(answer, *m_server, QStringLiteral("LANGUAGE ") + select));
    QVERIFY(writer.endTransaction(commit ? SQL_COMMIT : SQL_ROLLBACK));
    QCOMPARE(answer.get(), read);
}

// Which sessions wait for each other: rows under datarows, pages under datapages and
// allpages (rows 1 and 2 share a page unless the file gives one row per page).
void TestTdsServer::whoWaitsForWhom_data()
{
    // Each row gives the server's scheme, the file's scheme for people, an optional ALTER, whether
    // the other session reads or updates, which row it touches, and whether it must be refused.
    QTest::addColumn<QString>("serverScheme");   // --lock-scheme
    QTest::addColumn<QString>("fileScheme");     // the file's _orvantis_tables row, when given
    QTest::addColumn<int>("rowsPerPage");
    QTest::addColumn<QString>("alter");          // run by the first session before its change
    QTest::addColumn<bool>("reads");             // the second session reads, else updates
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("waits");
    // An empty scheme column means no setting at that level.
    QTest::newRow("datarows, another row, update") << "datarows" << "" << 0 << "" << false << 2 << false;
    QTest::newRow("datarows, another row, read") << "" << "datarows" << 0 << "" << true << 2 << false;
    QTest::newRow("datarows, the same row, update") << "datarows" << "" << 0 << "" << false << 1 << true;
    QTest::newRow("datarows, the same row, read") << "" << "datarows" << 0 << "" << true << 1 << true;
    QTest::newRow("datapages, another row on the page") << "" << "datapages" << 0 << "" << false << 2 << true;
    QTest::newRow("allpages by default, another row on the page, read") << "" << "" << 0 << "" << true << 2 << true;
    // One row per page puts rows 1 and 2 on different pages, so locking row 1's page leaves row 2
    // free.
    QTest::newRow("allpages, another row on another page") << "" << "allpages" << 1 << "" << false << 2 << false;
    // The holder switches people to row locks in its own transaction before the change, so its
    // lock on row 1 does not cover row 2.
    QTest::newRow("alter table ... lock datarows") << "" << "" << 0 << "alter table people lock datarows" << false << 2 << false;
}

void TestTdsServer::whoWaitsForWhom()
{
    QFETCH(QString, serverScheme);
    QFETCH(QString, fileScheme);
    QFETCH(int, rowsPerPage);
    QFETCH(QString, alter);
    QFETCH(bool, reads);
    QFETCH(int, row);
    QFETCH(bool, waits);
    // The scheme row is written only when the test row names a file scheme, and it goes in before
    // the server starts so the server reads it.
    if (!fileScheme.isEmpty())
        QCOMPARE(m_db->exec(QString::fromLatin1(kLockTables)
                            + QStringLiteral("insert into _orvantis_tables values ('people', '%1', %2);").arg(fileScheme).arg(rowsPerPage)),
                 QString());
    TdsServer::Options options;
    options.lockScheme = serverScheme;
    QVERIFY(startServer(options));
    Connection holder, other;
    QVERIFY2(holder.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(holder.diags())));
    QVERIFY2(other.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(other.diags())));
    holder.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement h(holder), o(other);
    if (!alter.isEmpty())
        QVERIFY2(h.exec(alter), qPrintable(describe(h.diags())));
    // The holder's uncommitted change of row 1, with autocommit off, is the lock everything else
    // meets.
    QVERIFY2(h.exec(QStringLiteral("UPDATE people SET note = 'held' WHERE id = 1")), qPrintable(describe(h.diags())));
    // nowait turns each would-be wait into an immediate 12205, so "waits" is tested without any
    // timing.
    QVERIFY(o.exec(QStringLiteral("set lock nowait")));
    const bool done = o.exec(reads ? QStringLiteral("SELECT name FROM people WHERE id = %1").arg(row)
                                   : QStringLiteral("UPDATE people SET note = 'other' WHERE id = %1").arg(row));
    // The statement must fail exactly when the row says it would have waited.
    QVERIFY2(done != waits, qPrintable(describe(o.diags())));
    if (waits)
        QVERIFY2(hasNative(o.diags(), 12205), qPrintable(describe(o.diags())));
}

// A shared lock goes once its row is read at isolation level 1; HOLDLOCK and level 3
// keep it to the end of the transaction.
void TestTdsServer::sharedLocksKeptOrNot_data()
{
    // Each row gives an optional setting run first, the reader's select of row 1, and whether the
    // shared lock must outlast the read.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("kept");
    QTest::newRow("level 1") << "" << "SELECT name FROM people WHERE id = 1" << false;
    QTest::newRow("HOLDLOCK") << "" << "SELECT name FROM people HOLDLOCK WHERE id = 1" << true;
    QTest::newRow("level 3") << "set transaction isolation level 3" << "SELECT name FROM people WHERE id = 1" << true;
    // NOHOLDLOCK on the select overrides the serializable level for that read.
    QTest::newRow("NOHOLDLOCK at level 3") << "set transaction isolation level serializable"
                                           << "SELECT name FROM people NOHOLDLOCK WHERE id = 1" << false;
}

void TestTdsServer::sharedLocksKeptOrNot()
{
    QFETCH(QString, setup);
    QFETCH(QString, read);
    QFETCH(bool, kept);
    TdsServer::Options options;
    options.lockScheme = QStringLiteral("datarows");
    QVERIFY(startServer(options));
    Connection reader, writer;
    QVERIFY2(reader.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(reader.diags())));
    QVERIFY2(writer.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(writer.diags())));
    reader.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement r(reader), w(writer);
    if (!setup.isEmpty())
        QVERIFY(r.exec(setup));
    QVERIFY2(r.exec(read), qPrintable(describe(r.diags())));
    // The read completes and its result set is closed before the writer tries; a level-1 lock is
    // gone by then.
    QCOMPARE(r.rows(), (QList<QStringList>{{QStringLiteral("Ann")}}));
    QVERIFY(w.exec(QStringLiteral("set lock nowait")));
    // With nowait, the update succeeds exactly when no shared lock remains on row 1.
    const bool written = w.exec(QStringLiteral("UPDATE people SET note = 'w' WHERE id = 1"));
    QVERIFY2(written != kept, qPrintable(describe(w.diags())));
    QVERIFY(reader.endTransaction(SQL_COMMIT));
    // Every row's update goes through once the reader commits; even a kept lock ends with the
    // transaction.
    QVERIFY2(w.exec(QStringLiteral("UPDATE people SET note = 'w' WHERE id = 1")), qPrintable(describe(w.diags())));
}

// set lock wait / nowait bound every wait, reads too; the waiting transaction is rolled
// back with 12205.
void TestTdsServer::lockWaitLimits_data()
{
    // Each row gives the wait setting, the statement that meets the held lock, and the least time
    // the failure must take.
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("wait 1, update") << "set lock wait 1" << "UPDATE people SET note = 'z' WHERE id = 1" << 950;
    QTest::newRow("wait 1, read") << "set lock wait 1" << "SELECT * FROM people WHERE id = 1" << 950;
    // nowait refuses at once, so the least time is 0. The full-table read meets the lock on row 1.
    QTest::newRow("nowait, read") << "set lock nowait" << "SELECT * FROM people" << 0;
}

void TestTdsServer::lockWaitLimits()
{
    QFETCH(QString, limit);
    QFETCH(QString, blocked);
    QFETCH(int, atLeastMs);
    QVERIFY(startServer());
    Connection holder, waiter;
    QVERIFY2(holder.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(holder.diags())));
    QVERIFY2(waiter.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(waiter.diags())));
    holder.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    // The waiter runs its own transaction so the test can see that it is rolled back whole.
    waiter.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement h(holder), w(waiter);
    QVERIFY(h.exec(QStringLiteral("UPDATE people SET note = 'held' WHERE id = 1")));
    // An insert made in the waiter's transaction before it blocks.
    QVERIFY2(w.exec(QStringLiteral("INSERT INTO customers (name) VALUES ('mine')")), qPrintable(describe(w.diags())));
    QVERIFY(w.exec(limit));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!w.exec(blocked));
    const qint64 waited = clock.elapsed();
    QVERIFY2(hasNative(w.diags(), 12205), qPrintable(describe(w.diags())));
    // The holder never lets go: only the limit ended the wait.
    QVERIFY2(waited >= atLeastMs && waited < 15000, qPrintable(QString::number(waited)));
    // No transaction is left open after 12205.
    QVERIFY(w.exec(QStringLiteral("select @@trancount")));
    QCOMPARE(w.rows(), (QList<QStringList>{{QStringLiteral("0")}}));
    // The insert made before the wait is gone from the file, so the rollback covered the whole
    // transaction.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from customers where name = 'mine'")), QStringLiteral("0"));
}

// Two sessions wait for each other: one is chosen, gets 1205 and loses its transaction;
// the other goes on.
void TestTdsServer::deadlockChoosesOneVictim()
{
    TdsServer::Options options;
    options.lockScheme = QStringLiteral("datarows");
    QVERIFY(startServer(options));
    Connection a, b;
    QVERIFY2(a.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(a.diags())));
    QVERIFY2(b.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(b.diags())));
    a.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    b.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement sa(a), sb(b);
    // Both sessions get a 20-second limit, so a deadlock, not the limit, ends the wait below.
    QVERIFY(sa.exec(QStringLiteral("set lock wait 20")) && sb.exec(QStringLiteral("set lock wait 20")));
    QVERIFY(sa.exec(QStringLiteral("UPDATE people SET note = 'a' WHERE id = 1")));
    // Now a holds row 1 and b holds row 2.
    QVERIFY(sb.exec(QStringLiteral("UPDATE people SET note = 'b' WHERE id = 2")));
    const QString aSecond = QStringLiteral("UPDATE people SET note = 'a' WHERE id = 2");
    // a asks for row 2 on another thread and blocks on b.
    auto aDone = std::async(std::launch::async, [&] { return sa.exec(aSecond); });
    QVERIFY(stillWaiting(aDone, *m_server, QStringLiteral("LANGUAGE ") + aSecond));
    // b asks for row 1 and closes the cycle. One of the two statements must fail.
    const bool bDone = sb.exec(QStringLiteral("UPDATE people SET note = 'b' WHERE id = 1"));
    const bool aOk = aDone.get();
    // Exactly one statement succeeds. If b is the victim, its rollback frees row 2 and a's waiting
    // update goes through.
    QVERIFY2(aOk != bDone, qPrintable(describe(sa.diags()) + " / " + describe(sb.diags())));
    Statement& victim = aOk ? sb : sa;
    Connection& survivor = aOk ? a : b;
    QVERIFY2(hasNative(victim.diags(), 1205), qPrintable(describe(victim.diags())));
    QVERIFY(victim.exec(QStringLiteral("select @@trancount")));
    // The victim's transaction is gone, including its first update.
    QCOMPARE(victim.rows(), (QList<QStringList>{{QStringLiteral("0")}}));
    QVERIFY(survivor.endTransaction(SQL_COMMIT));
    const QString kept = aOk ? QStringLiteral("a") : QStringLiteral("b");
    // The survivor's letter is on both rows: its own first update plus the row freed by the
    // victim's rollback, for example "a,a".
    QCOMPARE(m_db->scalar(QStringLiteral("select group_concat(note) from people")), kept + QLatin1Char(',') + kept);
}

// The client's cancel ends a read's wait for a lock, as it ends a write's.
void TestTdsServer::attentionStopsAReadWait()
{
    QVERIFY(startServer());
    Connection holder, reader;
    QVERIFY2(holder.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(holder.diags())));
    QVERIFY2(reader.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(reader.diags())));
    holder.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement h(holder), r(reader);
    QVERIFY(h.exec(QStringLiteral("UPDATE people SET name = 'Held' WHERE id = 2")));
    // No lock wait limit is set for the reader, so only the 2-second query time-out can end its
    // wait.
    SQLSetStmtAttr(r.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    QVERIFY(!r.exec(QStringLiteral("SELECT name FROM people WHERE id = 2")));
    QVERIFY2(hasState(r.diags(), "HYT00"), qPrintable(describe(r.diags())));
    QVERIFY2(m_server->wireLog().contains(QStringLiteral("CANCEL")), qPrintable(m_server->wireLog().join('\n')));
    // Rolling back puts Held back to Bo, so the next read sees the original name.
    QVERIFY(holder.endTransaction(SQL_ROLLBACK));
    QVERIFY2(r.exec(QStringLiteral("SELECT name FROM people WHERE id = 2")), qPrintable(describe(r.diags())));
    QCOMPARE(r.rows(), (QList<QStringList>{{QStringLiteral("Bo")}}));
}

// master..sysprocesses names the session that holds the lock another waits for, and its
// login, while the wait lasts; 0 once nothing blocks.
void TestTdsServer::sysprocessesNamesTheBlocker_data()
{
    // Each row gives a spelling of the process table and the statement that waits.
    QTest::addColumn<QString>("table");     // how the query names sysprocesses
    QTest::addColumn<QString>("blocked");   // what the waiting session runs
    const QString update = QStringLiteral("UPDATE people SET note = 'w' WHERE id = 1");
    QTest::newRow("master.., an update waits") << "master..sysprocesses" << update;
    QTest::newRow("bracketed, a read waits") << "[master]..[sysprocesses]" << "SELECT name FROM people WHERE id = 1";
    QTest::newRow("master.dbo., an update waits") << "master.dbo.sysprocesses" << update;
}

void TestTdsServer::sysprocessesNamesTheBlocker()
{
    QFETCH(QString, table);
    QFETCH(QString, blocked);
    TdsServer::Options options;
    // Two logins, so the holder can run as bob and sysprocesses must name him rather than sa.
    options.logins = {{QStringLiteral("sa"), QStringLiteral("secret")}, {QStringLiteral("bob"), QStringLiteral("pw")}};
    QVERIFY(startServer(options));
    Connection holder, waiter, watcher;
    QVERIFY2(holder.open(m_server->connectionString(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("test"))),
             qPrintable(describe(holder.diags())));
    QVERIFY2(waiter.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(waiter.diags())));
    QVERIFY2(watcher.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(watcher.diags())));
    holder.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Statement h(holder), wt(waiter), o(watcher);
    // Reads the session's spid; an empty string means the query failed.
    auto spidOf = [](Statement& s) { return s.exec(QStringLiteral("select @@spid")) ? s.rows().value(0).value(0) : QString(); };
    const QString holderSpid = spidOf(h), waiterSpid = spidOf(wt);
    QVERIFY(!holderSpid.isEmpty() && !waiterSpid.isEmpty() && holderSpid != waiterSpid);
    // The program's questions, its parameters inlined as FreeTDS sends them.
    const QString who = QStringLiteral("select b.spid, suser_name(b.suid) from %1 w, %1 b where w.spid = %2 and b.spid = w.blocked")
                            .arg(table, waiterSpid);
    const QString wait = QStringLiteral("select blocked, time_blocked, status from %1 where spid = %2").arg(table, waiterSpid);
    QVERIFY2(o.exec(who), qPrintable(describe(o.diags())));
    // Before anything is held, nobody blocks the waiter.
    QCOMPARE(o.rows(), QList<QStringList>());
    QVERIFY(h.exec(QStringLiteral("UPDATE people SET note = 'held' WHERE id = 1")));
    auto answer = std::async(std::launch::async, [&] { return wt.exec(blocked); });
    QVERIFY(stillWaiting(answer, *m_server, QStringLiteral("LANGUAGE ") + blocked));
    QVERIFY2(o.exec(who), qPrintable(describe(o.diags())));
    QCOMPARE(o.rows(), (QList<QStringList>{{holderSpid, QStringLiteral("bob")}}));
    // The wait is counted in seconds as it lasts, the waiter asleep on the lock.
    QList<QStringList> rows;
    QElapsedTimer clock;
    clock.start();
    do {
        QVERIFY2(o.exec(wait), qPrintable(describe(o.diags())));
        rows = o.rows();
    } while (rows.size() == 1 && rows[0][1].toInt() < 1 && clock.elapsed() < 10000 && (QThread::msleep(100), true));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0], holderSpid);
    QVERIFY2(rows[0][1].toInt() >= 1, qPrintable(rows[0].join(',')));
    // status is a padded character column, hence the trim.
    QCOMPARE(rows[0][2].trimmed(), QStringLiteral("lock sleep"));
    // Every column the program may read; the holder's login numbered after sa's 1, its
    // transaction named as ASE names one begun without a name.
    QVERIFY2(o.exec(QStringLiteral("select spid, kpid, suid, status, hostname, program_name, cmd, blocked, dbid, uid, time_blocked, tran_name"
                                   " from %1 where spid = %2").arg(table, holderSpid)),
             qPrintable(describe(o.diags())));
    rows = o.rows();
    QCOMPARE(rows.size(), 1);
    // suid 2 is bob, numbered after sa's 1; the holder is blocked by nobody (0).
    QCOMPARE(rows[0][2], QStringLiteral("2"));
    QCOMPARE(rows[0][7], QStringLiteral("0"));
    QCOMPARE(rows[0][11], QStringLiteral("$user_transaction"));
    QVERIFY(holder.endTransaction(SQL_COMMIT));
    // Once the holder commits, the waiting statement completes on its own thread.
    QVERIFY2(answer.get(), qPrintable(describe(wt.diags())));
    QVERIFY(o.exec(wait));
    QCOMPARE(o.rows().value(0).value(0), QStringLiteral("0"));
    QVERIFY(o.exec(who));
    QCOMPARE(o.rows(), QList<QStringList>());
    // suser_name() without an argument is the session's own login; with 1 it is sa.
    QVERIFY(h.exec(QStringLiteral("select suser_name(), suser_name(1)")));
    QCOMPARE(h.rows(), (QList<QStringList>{{QStringLiteral("bob"), QStringLiteral("sa")}}));
}

// Eight sessions add one to counters of 20 rows, each reading its row under HOLDLOCK and
// writing it in a transaction, with deadlocks and lock time-outs as they come: every wait
// ends, and every committed addition is in the file, none lost.
void TestTdsServer::concurrentCountersStayRight_data()
{
    // Each scheme runs the same load; under allpages, counters share pages, so more waits and
    // deadlocks are expected.
    QTest::addColumn<QString>("scheme");
    QTest::newRow("datarows") << "datarows";
    QTest::newRow("allpages") << "allpages";
}

void TestTdsServer::concurrentCountersStayRight()
{
    QFETCH(QString, scheme);
    // Twenty counters, ids 1 to 20, all at 0.
    QCOMPARE(m_db->exec(QStringLiteral("create table counters(id int not null primary key, n int not null);"
                                       "with recursive k(i) as (select 1 union all select i + 1 from k where i < 20)"
                                       " insert into counters select i, 0 from k;")),
             QString());
    TdsServer::Options options;
    options.lockScheme = scheme;
    QVERIFY(startServer(options));
    constexpr int sessions = 8;
    std::atomic<int> refused{0};
    // One tally per session, indexed by counter id 1 to 20 (slot 0 is unused). Each session writes
    // only its own tally, so the threads share nothing but refused, which is atomic.
    std::vector<std::array<int, 21>> added(sessions);
    std::vector<std::future<QString>> workers;
    const QString cs = m_server->connectionString(QStringLiteral("test"));
    for (int s = 0; s < sessions; ++s) {
        added[size_t(s)].fill(0);
        // Each worker gets its own connection and returns an empty string, or the text of the
        // first failure it cannot accept.
        workers.push_back(std::async(std::launch::async, [&, s]() -> QString {
            Connection c;
            if (!c.open(cs))
                return describe(c.diags());
            c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
            Statement st(c);
            // A 5-second wait limit, so a blocked session gets 12205 rather than hanging the test.
            if (!st.exec(QStringLiteral("set lock wait 5")))
                return describe(st.diags());
            QElapsedTimer clock;
            clock.start();
            // Each session works for 2 seconds, one read, add and commit per iteration.
            for (int i = 0; clock.elapsed() < 2000; ++i) {
                // Spreads sessions over the counters: session 1 starts at 1 + 7 % 20 = 8, then 11,
                // 14, and so on; session 0 starts at 1, then 4.
                const int row = 1 + (s * 7 + i * 3) % 20;
                const bool read = st.exec(QStringLiteral("SELECT n FROM counters HOLDLOCK WHERE id = %1").arg(row));
                const QList<QStringList> rows = read ? st.rows() : QList<QStringList>();
                // The new value is computed by the client from what it read under HOLDLOCK. A lost
                // update would show only if that lock failed to keep other writers off until the
                // commit.
                const bool written = read && rows.size() == 1
                                     && st.exec(QStringLiteral("UPDATE counters SET n = %1 WHERE id = %2").arg(rows[0][0].toInt() + 1).arg(row))
                                     && st.rowCount() == 1;
                if (!written) {
                    // Only a deadlock (1205) or a lock time-out (12205) may refuse an iteration;
                    // any other failure ends the worker with its diagnostics.
                    if (!hasNative(st.diags(), 1205) && !hasNative(st.diags(), 12205))
                        return describe(st.diags());
                    ++refused;
                    // Rolled back explicitly so the next iteration starts a new transaction.
                    c.endTransaction(SQL_ROLLBACK);
                    continue;
                }
                if (!c.endTransaction(SQL_COMMIT))
                    return QStringLiteral("commit failed");
                // Counted only after the commit succeeded, so the tally holds committed additions
                // only.
                ++added[size_t(s)][size_t(row)];
            }
            return QString();
        }));
    }
    for (auto& w : workers) {
        // 60 seconds per worker: a session stuck past that means some wait never ended.
        QVERIFY2(w.wait_for(std::chrono::seconds(60)) == std::future_status::ready, "a session never came back");
        const QString problem = w.get();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    int total = 0;
    for (int row = 1; row <= 20; ++row) {
        int committed = 0;
        for (const auto& a : added)
            committed += a[size_t(row)];
        total += committed;
        // Each counter in the file must equal the additions committed to it across all sessions.
        // Fewer would mean a lost update; more would mean a rolled-back addition survived.
        QCOMPARE(m_db->scalar(QStringLiteral("select n from counters where id = %1").arg(row)), QString::number(committed));
    }
    qInfo("%s: %d additions committed, %d refused (1205 or 12205)", qPrintable(scheme), total, refused.load());
    // At least one addition got through, so the load was not all refusals.
    QVERIFY(total > 0);
}

// --- values as ASE gives and takes them ---------------------------------------------

// text and image values are cut at @@textsize bytes (32K unless set; 0 sets it back).
void TestTdsServer::textSize_data()
{
    // Each row gives an optional setting batch, the column read, the bytes expected, and the
    // @@textsize expected afterwards.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("textsize");
    QTest::newRow("default, text") << "" << "t" << 32768 << 32768;
    QTest::newRow("default, image") << "" << "i" << 32768 << 32768;
    QTest::newRow("set, text") << "set textsize 100" << "t" << 100 << 100;
    QTest::newRow("set, image") << "set textsize 100" << "i" << 100 << 100;
    QTest::newRow("0 restores the default") << "set textsize 100 set textsize 0" << "t" << 32768 << 32768;
    // u holds five é, 10 UTF-8 bytes of two bytes each. A limit of 5 would split the third é, so
    // the cut falls at 4 bytes, the last whole character.
    QTest::newRow("not within a character") << "set textsize 5" << "u" << 4 << 5;
    QTest::newRow("shorter than the limit") << "set textsize 100" << "u" << 10 << 100;
}

void TestTdsServer::textSize()
{
    QFETCH(QString, setup);
    QFETCH(QString, column);
    QFETCH(int, bytes);
    QFETCH(int, textsize);
    // t and i hold 40000 bytes each, more than the 32768 default; i is random so only an exact
    // prefix can match.
    QCOMPARE(m_db->exec(QStringLiteral("create table docs(k int primary key, t text null, i image null, u text null);"
                                       "insert into docs values (1, printf('%.40000c', 'x'), randomblob(40000), 'ééééé');")),
             QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    if (!setup.isEmpty())
        QVERIFY2(s.exec(setup), qPrintable(describe(s.diags())));
    QVERIFY2(s.exec(QStringLiteral("SELECT %1 FROM docs").arg(column)), qPrintable(describe(s.diags())));
    QVERIFY(s.fetch());
    const QByteArray got = s.bytes(1);
    // Closes the cursor so the next statement on this handle is accepted; exec() would also do it.
    SQLFreeStmt(s.handle(), SQL_CLOSE);
    // The file's whole value, read as hex and decoded, so the prefix compared is the stored bytes.
    const QByteArray whole = QByteArray::fromHex(m_db->scalar(QStringLiteral("select hex(%1) from docs").arg(column)).toLatin1());
    QCOMPARE(got.size(), bytes);
    QCOMPARE(got, whole.left(bytes));
    QVERIFY(s.exec(QStringLiteral("select @@textsize")));
    QCOMPARE(s.rows(), (QList<QStringList>{{QString::number(textsize)}}));
}

// A server whose character set is iso_1: declared lengths in its bytes, values converted
// to and from the client's UTF-8 (by FreeTDS, which announces no character set).
void TestTdsServer::isoServer_data()
{
    // Each row is a read or a write on a varchar(10) holding ten accented letters, plus the native
    // number expected (0: no error).
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");   // the row read, or the file's value after the write
    QTest::addColumn<int>("native");
    QTest::newRow("ten characters read whole") << "SELECT s FROM w" << QString::fromUtf8("ÄÖÜäöüßéèê") << 0;
    QTest::newRow("ten characters written whole") << QString::fromUtf8("UPDATE w SET s = 'àáâãäåæçèé'")
                                                  << QString::fromUtf8("àáâãäåæçèé") << 0;
    // FreeTDS converts before sending: it says 2402 itself and sends the text cut before
    // the character, which the server cannot parse (src/tds/iconv.c, tds_iconv).
    QTest::newRow("a character iso_1 has not") << QString::fromUtf8("UPDATE w SET s = 'a€b'") << QString::fromUtf8("ÄÖÜäöüßéèê")
                                               << 2402;
}

void TestTdsServer::isoServer()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(int, native);
    // Ten characters that are 20 bytes in UTF-8 but 10 in iso_1, so they fit varchar(10) only when
    // counted in iso_1.
    QCOMPARE(m_db->exec(QString::fromUtf8("create table w(k int primary key, s varchar(10) null);"
                                          "insert into w values (1, 'ÄÖÜäöüßéèê');")),
             QString());
    TdsServer::Options options;
    // The server declares iso_1 as its character set.
    options.charset = QStringLiteral("iso_1");
    QVERIFY(startServer(options));
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    const bool ok = s.exec(sql);
    QCOMPARE(ok, native == 0);
    if (native)
        QVERIFY2(hasNative(s.diags(), native), qPrintable(describe(s.diags())));
    // A read checks the row returned; a write checks the file, which keeps the old value when the
    // write was refused.
    if (sql.startsWith(QLatin1String("SELECT")))
        QCOMPARE(s.rows(), (QList<QStringList>{{expected}}));
    else
        QCOMPARE(m_db->scalar(QStringLiteral("select s from w")), expected);
    // The column filter restricts SQLColumns to w.s, so exactly one row comes back.
    QVERIFY(s.check(SQLColumnsW(s.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("w")), SQL_NTS, w(QStringLiteral("s")), SQL_NTS)));
    const auto rows = s.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][6], QStringLiteral("10"));   // COLUMN_SIZE: iso_1 bytes
}

// Datetime literals as ASE reads them, kept at 1/300 s; the same literal in a WHERE
// clause finds the row.
void TestTdsServer::datetimeLiterals_data()
{
    // Each row gives a literal and the value the file must hold after it is written, with
    // milliseconds shown in three digits.
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("stored");   // empty: refused with 249
    QTest::newRow("ISO, three digits") << "2024-06-01 10:11:12.123" << "2024-06-01 10:11:12.123";
    QTest::newRow("digits only, colon before milliseconds") << "20240601 10:11:12:500" << "2024-06-01 10:11:12.500";
    // ":5" means 5 thousandths, 1.5 three-hundredths of a second, rounded up to 2, which is shown
    // as .006.
    QTest::newRow("after a colon: thousandths") << "2024-06-01 10:11:12:5" << "2024-06-01 10:11:12.006";
    QTest::newRow("after a point: tenths") << "2024-06-01 10:11:12.5" << "2024-06-01 10:11:12.500";
    // 999 ms is 299.7 three-hundredths, rounded to 300, a whole second, which carries through the
    // minute and hour into the next day.
    QTest::newRow("a ninth thousandth carries") << "2024-06-01 23:59:59.999" << "2024-06-02 00:00:00.000";
    QTest::newRow("month by name") << "Jun 1 2024 10:11PM" << "2024-06-01 22:11:00.000";
    QTest::newRow("numbers as mdy") << "06/01/2024" << "2024-06-01 00:00:00.000";
    QTest::newRow("six digits") << "2024-06-01 10:11:12.123456" << "";
}

void TestTdsServer::datetimeLiterals()
{
    QFETCH(QString, literal);
    QFETCH(QString, stored);
    // The starting value is stored in SQLite's own form, without milliseconds.
    QCOMPARE(m_db->exec(QStringLiteral("create table dt(k int primary key, d datetime null);"
                                       "insert into dt values (1, '2024-06-01 10:11:12');")),
             QString());
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // A value the file holds in another form compares as the datetime it is.
    QVERIFY2(s.exec(QStringLiteral("SELECT count(*) FROM dt WHERE d = '20240601 10:11:12:000'")), qPrintable(describe(s.diags())));
    QCOMPARE(s.rows(), (QList<QStringList>{{QStringLiteral("1")}}));
    const bool ok = s.exec(QStringLiteral("UPDATE dt SET d = '%1' WHERE k = 1").arg(literal));
    // A literal is refused exactly when the row gives no stored value.
    QCOMPARE(ok, !stored.isEmpty());
    if (!ok) {
        QVERIFY2(hasNative(s.diags(), 249), qPrintable(describe(s.diags())));
        // The refused update left the original text untouched.
        QCOMPARE(m_db->scalar(QStringLiteral("select d from dt")), QStringLiteral("2024-06-01 10:11:12"));
        return;
    }
    QCOMPARE(m_db->scalar(QStringLiteral("select d from dt")), stored);
    // The literal as written finds the value it produced, whatever form the file keeps it in.
    QVERIFY(s.exec(QStringLiteral("SELECT count(*) FROM dt WHERE d = '%1'").arg(literal)));
    QCOMPARE(s.rows(), (QList<QStringList>{{QStringLiteral("1")}}));
}

// A name without an owner is the user's own table, else dbo's; owner.name and
// [owner].[name] reach that owner's. The catalog procedures follow the same rule.
void TestTdsServer::ownersAsAseResolves_data()
{
    QTest::addColumn<QString>("login");
    // "columns X" or "keys X" asks SQLColumns or SQLPrimaryKeys about table X; anything starting
    // SELECT is run and its column labels are compared.
    QTest::addColumn<QString>("ask");        // a SELECT, or "columns"/"keys" of a table
    QTest::addColumn<QString>("expected");   // the columns read, or the owners listed
    QTest::newRow("sa: dbo's") << "sa" << "SELECT * FROM customers" << "id,name,ts";
    QTest::newRow("bob: his own") << "bob" << "SELECT * FROM customers" << "id,city";
    QTest::newRow("bob: dbo's by name") << "bob" << "SELECT * FROM dbo.customers" << "id,name,ts";
    QTest::newRow("sa: bob's in brackets") << "sa" << "SELECT * FROM [bob].[customers]" << "id,city";
    QTest::newRow("bob: dbo's when he has none") << "bob" << "SELECT * FROM people" << "id,name,photo,note";
    QTest::newRow("bob: sp_columns") << "bob" << "columns customers" << "bob";
    QTest::newRow("sa: sp_columns") << "sa" << "columns customers" << "dbo";
    QTest::newRow("bob: sp_pkeys") << "bob" << "keys customers" << "bob";
}

void TestTdsServer::ownersAsAseResolves()
{
    QFETCH(QString, login);
    QFETCH(QString, ask);
    QFETCH(QString, expected);
    TdsServer::Options options;
    options.logins = {{QStringLiteral("sa"), QStringLiteral("secret")}, {QStringLiteral("bob"), QStringLiteral("pw")}};
    QVERIFY(startServer(options));
    Connection c;
    // The fixture logins: sa with "secret", bob with "pw".
    const QString password = login == QLatin1String("sa") ? QStringLiteral("secret") : QStringLiteral("pw");
    QVERIFY2(c.open(m_server->connectionString(login, password, QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    QStringList got;
    if (ask.startsWith(QLatin1String("SELECT"))) {
        QVERIFY2(s.exec(ask), qPrintable(describe(s.diags())));
        SQLSMALLINT columns = 0;
        SQLNumResultCols(s.handle(), &columns);
        for (int i = 1; i <= columns; ++i)
            got << s.columnAttribute(i, SQL_DESC_LABEL);
    } else {
        // The word after the first space is the table name.
        const QString table = ask.section(QLatin1Char(' '), 1);
        QVERIFY(s.check(ask.startsWith(QLatin1String("columns"))
                            ? SQLColumnsW(s.handle(), nullptr, 0, nullptr, 0, w(table), SQL_NTS, nullptr, 0)
                            : SQLPrimaryKeysW(s.handle(), nullptr, 0, nullptr, 0, w(table), SQL_NTS)));
        // Field 1 is the owner. Duplicates are dropped in order of first appearance, so "bob"
        // means every row came from bob's table.
        for (const QStringList& row : s.rows())
            if (!got.contains(row[1]))
                got << row[1];
    }
    QCOMPARE(got.join(QLatin1Char(',')), expected);
}

// The password encrypted when FreeTDS asks (Encryption=request or require): RSA, as ASE
// offers it; a server that requires it refuses a clear one with 1640; FreeTDS does not
// fall back to a clear password when the server offers nothing.
void TestTdsServer::passwordEncryption_data()
{
    // Each row gives the server's encryption mode, what the connection string adds, the password
    // tried, the native number expected (0: logged in), and whether the password arrived
    // encrypted.
    QTest::addColumn<QString>("server");      // --password-encryption
    QTest::addColumn<QString>("attribute");   // added to the connection string
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("native");          // 0: logged in
    QTest::addColumn<bool>("encrypted");      // the password came encrypted
    QTest::newRow("asked, offered") << "offered" << "Encryption=require" << "secret" << 0 << true;
    QTest::newRow("request asks too") << "offered" << "Encryption=request" << "secret" << 0 << true;
    QTest::newRow("asked, wrong password") << "offered" << "Encryption=require" << "wrong" << 4002 << true;
    QTest::newRow("not asked") << "offered" << "" << "secret" << 0 << false;
    QTest::newRow("required, not asked") << "required" << "" << "secret" << 1640 << false;
    QTest::newRow("required, asked") << "required" << "Encryption=require" << "secret" << 0 << true;
    QTest::newRow("asked, not offered: no clear password") << "unsupported" << "Encryption=require" << "secret" << 4002 << false;
}

void TestTdsServer::passwordEncryption()
{
    QFETCH(QString, server);
    QFETCH(QString, attribute);
    QFETCH(QString, password);
    QFETCH(int, native);
    QFETCH(bool, encrypted);
    TdsServer::Options options;
    options.passwordEncryption = server;
    QVERIFY(startServer(options));
    Connection c;
    // The fourth argument adds the row's attribute to the connection string.
    const bool opened = c.open(m_server->connectionString(QStringLiteral("sa"), password, QStringLiteral("test"), attribute));
    QVERIFY2(opened == (native == 0), qPrintable(describe(c.diags())));
    if (native)
        QVERIFY2(hasNative(c.diags(), native), qPrintable(describe(c.diags())));
    const auto logins = m_server->logins();
    // Refused logins are recorded too, one per attempt.
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins[0].value("password_encryption"), encrypted ? QByteArray("rsa") : QByteArray());
    // Asked for, the password never travels in the login record.
    QCOMPARE(logins[0].value("password").isEmpty(), !attribute.isEmpty());
    QCOMPARE(logins[0].value("remote_password").isEmpty(), !attribute.isEmpty());
}

// --- hung and dropped servers -------------------------------------------------------

// A login in a child process, so that a driver that never returns can be left behind:
// the child reports 'y'/'n' (connected or not) through a pipe when SQLDriverConnect returns.
struct LoginChild {
    // -1 until a child is started; startLoginChild also returns -1 when no pipe could be made.
    pid_t pid = -1;
    // The read end of the pipe; the child holds the only write end.
    int pipe = -1;
};

// Runs one login in a forked child with its own ODBC environment, so a driver that never returns
// can be killed without stopping the test process. The parent closes its write end, so a child
// that dies without writing also makes the pipe readable, through end-of-file, and counts as
// returned.
LoginChild startLoginChild(const QString& connectionString, int loginTimeout, int connectionTimeout)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        SQLHENV env;
        SQLHDBC dbc;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // A zero timeout leaves the attribute unset, so only the connection string bounds the
        // login.
        if (loginTimeout)
            SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
        if (connectionTimeout)
            SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout)), 0);
        const QByteArray cs = connectionString.toUtf8();
        // The narrow call with UTF-8 text: the child needs no QString conversions after the fork.
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.constData())), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        const char answer = SQL_SUCCEEDED(rc) ? 'y' : 'n';
        (void)!::write(fds[1], &answer, 1);
        // _exit skips the exit handlers and destructors the child inherited from the test process.
        _exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

void TestTdsServer::hungLogin()
{
    // Every way we know of to bound a login, each in its own child, all at once.
    struct Case {
        // Label shown in the log and the failure message.
        const char* name;
        QString extra;
        int loginTimeout;
        int connectionTimeout;
        LoginChild child;
        // Milliseconds from start until the child's pipe became readable; -1 while it has not.
        qint64 returnedAfter = -1;
    };
    // Five ways to bound the login, each of 2 seconds: two connection attributes and three
    // connection string keywords, all tried at once against the same hung server.
    QList<Case> cases{{"SQL_ATTR_LOGIN_TIMEOUT 2", QString(), 2, 0, {}},
                      {"SQL_ATTR_CONNECTION_TIMEOUT 2", QString(), 0, 2, {}},
                      {"Timeout=2", QStringLiteral(";Timeout=2"), 0, 0, {}},
                      {"LoginTimeout=2", QStringLiteral(";LoginTimeout=2"), 0, 0, {}},
                      {"ConnectionTimeout=2", QStringLiteral(";ConnectionTimeout=2"), 0, 0, {}}};
    TdsServer::Options options;
    // The server accepts connections but answers nothing, and reads nothing, until told "answer".
    options.hang = true;
    QVERIFY(startServer(options));
    QElapsedTimer clock;
    clock.start();
    for (Case& c : cases) {
        // Each case appends its keyword to the connection string and passes its attribute values
        // to the child.
        c.child = startLoginChild(m_server->connectionString(QStringLiteral("test")) + c.extra, c.loginTimeout, c.connectionTimeout);
        QVERIFY(c.child.pid > 0);
    }
    // FreeTDS 1.3.17 does not come back from a login to a server that never answers, time-out
    // or not (see the report in tdsserver/README.md); give it 8 s.
    while (clock.elapsed() < 8000) {
        for (Case& c : cases) {
            // A zero timeout makes poll only check, so each case's first readable moment is noted
            // without blocking the loop.
            pollfd p{c.child.pipe, POLLIN, 0};
            if (c.returnedAfter < 0 && ::poll(&p, 1, 0) > 0)
                c.returnedAfter = clock.elapsed();
        }
        QThread::msleep(50);
    }
    // Every child is killed and reaped, and its pipe closed, before any check can fail, so no
    // child outlives the test.
    for (Case& c : cases) {
        qInfo("hung login, %s: %s", c.name,
              c.returnedAfter < 0 ? "still waiting after 8 s" : qPrintable(QStringLiteral("returned after %1 ms").arg(c.returnedAfter)));
        ::kill(c.child.pid, SIGKILL);
        ::waitpid(c.child.pid, nullptr, 0);
        ::close(c.child.pipe);
    }
    for (const Case& c : cases)
        QVERIFY2(c.returnedAfter < 0, c.name);
    // The server read nothing while hung; told to answer, it serves logins again.
    const QStringList log = m_server->wireLog();
    // Not even a login record was read during the hang.
    QVERIFY2(!std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith(QLatin1String("LOGIN")); }),
             qPrintable(log.join('\n')));
    m_server->control(QStringLiteral("answer"));
    Connection fresh;
    // The same server, told to answer, accepts a new login.
    QVERIFY2(fresh.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(fresh.diags())));
}

void TestTdsServer::hungQuery()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // A 2-second query time-out; it is the only bound on the hung query.
    SQLSetStmtAttr(s.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    m_server->control(QStringLiteral("hang"));
    // Gives the server time to take the switch before the query is sent.
    QThread::msleep(100);
    QElapsedTimer clock;
    clock.start();
    // Runs on another thread so that a query that never returns can still be ended by unhanging
    // the server.
    auto attempt = std::async(std::launch::async, [&s] { return s.exec(QStringLiteral("SELECT count(*) FROM people")); });
    const bool returned = attempt.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (!returned)
        m_server->control(QStringLiteral("answer"));
    const bool ok = attempt.get();
    const qint64 waited = clock.elapsed();
    qInfo("hung query: returned by itself %s after %lld ms; %s", returned ? "yes" : "no", waited, qPrintable(describe(s.diags())));
    QVERIFY(returned);
    QVERIFY(!ok);
    QVERIFY2(hasState(s.diags(), "HYT00"),
             qPrintable(describe(s.diags())));
    // The time-out, then a cancel that is not answered either: twice the time-out.
    QVERIFY2(waited >= 3500 && waited < 8000, qPrintable(QString::number(waited)));
    // The log is copied before the server is unhung, so it shows what the server read while hung.
    const QStringList log = m_server->wireLog();
    m_server->control(QStringLiteral("answer"));
    QVERIFY2(!log.contains(QStringLiteral("LANGUAGE SELECT count(*) FROM people")), "a hung server logs nothing");
    // FreeTDS closed the connection after the unanswered cancel.
    QVERIFY(!s.exec(QStringLiteral("SELECT 1")));
    QVERIFY2(hasState(s.diags(), "08S01"),
             qPrintable(describe(s.diags())));
}

void TestTdsServer::droppedConnection()
{
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    // Makes the server close the connection when the next statement arrives, instead of answering
    // it.
    m_server->control(QStringLiteral("drop-next"));
    // Gives the server time to take the switch before the statement is sent.
    QThread::msleep(100);
    QVERIFY(!s.exec(QStringLiteral("SELECT * FROM people")));
    qInfo("driver said on the dropped statement: %s", qPrintable(describe(s.diags())));
    // FreeTDS 1.3.17 reports the end of the stream as its message 20017 (SQLSTATE 01000)
    // on the statement that was cut, and 08S01 on every later use of the connection.
    QVERIFY2(hasNative(s.diags(), 20017), qPrintable(describe(s.diags())));
    QVERIFY(m_server->wireLog().contains(QStringLiteral("DROP")));
    // The next statement fails on the closed connection without reaching the server.
    QVERIFY(!s.exec(QStringLiteral("SELECT * FROM people")));
    qInfo("driver said on the next statement: %s", qPrintable(describe(s.diags())));
    QVERIFY2(hasState(s.diags(), "08S01"), qPrintable(describe(s.diags())));
}

// A statement held by a stall switch ends as ASE ends a cancelled command when the client
// cancels it (HY008, the session usable at once, its transaction still open), goes on when
// the switch is taken off, and does not keep the server from stopping.
void TestTdsServer::stalledStatementEnds_data()
{
    // Each row gives the switch that holds a statement, the request, how it ends, whether a
    // transaction is open, and the rows read when the switch is simply removed.
    QTest::addColumn<QString>("stall");     // the control line
    QTest::addColumn<QString>("request");   // SQL, or "columns" for SQLColumns (an RPC)
    QTest::addColumn<QString>("ending");    // cancel, unstall or quit
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<int>("rows");          // read once the switch is off
    const QString select = QStringLiteral("SELECT name FROM people");
    QTest::newRow("select, cancelled") << "stall-select people" << select << "cancel" << false << 0;
    QTest::newRow("select, cancelled in a transaction") << "stall-select people" << select << "cancel" << true << 0;
    // The switch holds only bob's customers; the later count of dbo's customers is not held.
    QTest::newRow("owner's table, cancelled") << "stall-select bob.customers" << "SELECT * FROM [bob].[customers]" << "cancel" << true << 0;
    // A two-statement batch whose second select is the one held.
    QTest::newRow("second statement of a batch, cancelled") << "stall-select people" << "SELECT count(*) FROM customers " + select
                                                            << "cancel" << false << 0;
    QTest::newRow("catalog RPC, cancelled in a transaction") << "stall-catalog" << "columns" << "cancel" << true << 0;
    QTest::newRow("catalog as exec text, cancelled") << "stall-catalog" << "exec sp_columns people" << "cancel" << false << 0;
    QTest::newRow("select, unstalled") << "stall-select people" << select << "unstall" << true << 2;
    // sp_columns on people returns one row per column: four.
    QTest::newRow("catalog RPC, unstalled") << "stall-catalog" << "columns" << "unstall" << false << 4;
    QTest::newRow("select, server told to quit") << "stall-select people" << select << "quit" << false << 0;
}

void TestTdsServer::stalledStatementEnds()
{
    QFETCH(QString, stall);
    QFETCH(QString, request);
    QFETCH(QString, ending);
    QFETCH(bool, inTransaction);
    QFETCH(int, rows);
    QVERIFY(startServer());
    Connection c;
    QVERIFY2(c.open(m_server->connectionString(QStringLiteral("test"))), qPrintable(describe(c.diags())));
    Statement s(c);
    if (inTransaction) {
        c.setAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
        // An uncommitted insert, so the checks below can see whether the transaction survived.
        QVERIFY(s.exec(QStringLiteral("INSERT INTO customers (name) VALUES ('kept')")));
    }
    m_server->control(stall);
    const bool columns = request == QLatin1String("columns");
    // Runs on another thread and returns the row count, or -1 when the call failed, so the main
    // thread can cancel or release it.
    auto answer = std::async(std::launch::async, [&]() -> int {
        const bool ok = columns ? s.check(SQLColumnsW(s.handle(), nullptr, 0, nullptr, 0, w(QStringLiteral("people")), SQL_NTS, nullptr, 0))
                                : s.exec(request);
        return ok ? int(s.rows().size()) : -1;
    });
    // An RPC shows in the log under its procedure name, a text batch under LANGUAGE.
    QVERIFY(stillWaiting(answer, *m_server, columns ? QStringLiteral("RPC sp_columns") : QStringLiteral("LANGUAGE ") + request));
    if (ending == QLatin1String("cancel"))
        QVERIFY(SQL_SUCCEEDED(SQLCancel(s.handle())));   // from another thread than the waiting one
    else
        m_server->control(ending);
    const bool ended = answer.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    // Destroying the server closes the connection, which makes the held call return so get()
    // cannot block for ever.
    if (!ended)
        m_server.reset();   // the driver returns once the connection closes
    const int got = answer.get();
    QVERIFY2(ended, "the stalled statement did not end");
    if (ending == QLatin1String("quit")) {
        QCOMPARE(got, -1);
        // A server told to quit must actually stop within 10 s, even with a statement held.
        QVERIFY(m_server->finished(10000));
        return;
    }
    if (ending == QLatin1String("cancel")) {
        QCOMPARE(got, -1);
        QVERIFY2(hasState(s.diags(), "HY008"), qPrintable(describe(s.diags())));
        // The driver's cancel reached the server.
        QVERIFY2(m_server->wireLog().contains(QStringLiteral("CANCEL")), qPrintable(m_server->wireLog().join('\n')));
    } else {
        QCOMPARE(got, rows);
    }
    // The same connection goes on at once, nothing of the cancelled statement left to read,
    // in its transaction when it had one (dbo's customers is not bob's, whatever stalls).
    QVERIFY2(s.exec(QStringLiteral("SELECT count(*) FROM customers")), qPrintable(describe(s.diags())));
    // dbo's customers holds 1 row only when this session's uncommitted insert is still there,
    // which shows the cancel did not roll the transaction back.
    QCOMPARE(s.rows(), (QList<QStringList>{{inTransaction ? QStringLiteral("1") : QStringLiteral("0")}}));
    QVERIFY(s.exec(QStringLiteral("select @@trancount")));
    // The transaction count agrees: 1 when one was open before the stall, 0 otherwise.
    QCOMPARE(s.rows(), (QList<QStringList>{{inTransaction ? QStringLiteral("1") : QStringLiteral("0")}}));
    if (inTransaction) {
        QVERIFY(c.endTransaction(SQL_COMMIT));
        // The committed insert reached the file.
        QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from customers where name = 'kept'")), QStringLiteral("1"));
    }
}

QTEST_GUILESS_MAIN(TestTdsServer)
#include "tst_tdsserver.moc"
