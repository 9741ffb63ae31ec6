#pragma once

#include "changeguard.h"
#include "charset.h"
#include "datetimeinput.h"
#include "lockmanager.h"
#include "loginrecord.h"
#include "packetio.h"
#include "resultwriter.h"
#include "rpcparams.h"
#include "serverstate.h"
#include "sqltext.h"
#include "tokens.h"
#include "translate.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;
struct RowSource;

// One client connection: its login, its database connection (one sqlite3 per session,
// each statement committed to the file at once) and its requests. Transactions, locks and
// isolation are the server's own (lockmanager.h, changeguard.h), shared with every session.
class Session {
public:
    Session(ServerState& server, int fd);
    ~Session();
    void run();

private:
    // session.cpp: the connection's life
    bool handle(unsigned char type, const std::string& payload);
    void handleNormal(const std::string& payload);
    void handleDynamic(const std::string& payload);
    bool useDatabase(const std::string& name, Bytes& out, std::string* error);
    void send(Bytes& out);
    sqlite3* freshDb();
    SharedTable& sharedTable(const std::string& storage);
    static int busyHandler(void* session, int count);

    // sessionlogin.cpp: the login, with an encrypted password when the client asks
    bool login();
    bool loginPassword(const LoginRecord& record, std::string& password, std::string& how, Bytes& refusal);
    void refuseLogin(Bytes& out, const tokens::Message& message);

    // statements.cpp: running language batches and procedures
    struct Outcome {
        bool ran = true;          // false: skipped by its IF
        bool error = false;
        bool hasCount = false;
        long long count = 0;
        bool stopBatch = false;
        bool cancelled = false;
        bool procedure = false;   // ends with DONEPROC
    };
    void runBatch(const std::string& text);
    Outcome runStatement(const sqltext::Statement& st, Bytes& out);
    Outcome runSql(const sqltext::Statement& st, Bytes& out);
    Outcome runPlain(const std::string& sql, Bytes& out);
    Outcome runProcedure(const ProcCall& call, Bytes& out, bool inBatch);
    Outcome runSet(const sqltext::Statement& st, Bytes& out);
    Outcome runAlterLock(const sqltext::Statement& st, Bytes& out);
    Outcome selectVariables(const sqltext::Statement& st, Bytes& out, bool& handled);
    Outcome fail(Bytes& out, const tokens::Message& message, bool stopBatch = true);
    Outcome failFromSqlite(Bytes& out, int code, const std::string& text);
    bool conditionHolds(const std::vector<sqltext::Token>& condition) const;
    std::map<std::string, std::string> variables() const;
    sqltext::TranslateContext translateContext();
    std::string resolveTable(const std::string& owner, const std::string& name);
    std::vector<std::pair<std::string, AseType>> columnTypes(const std::string& storage);

    // transactions.cpp: transactions, lock waits and where they end
    Outcome runTransactionVerb(const sqltext::Statement& st, Bytes& out);
    WaitPolicy waitPolicy();
    // Waits for a lock; false with ASE's outcome in `failure` (12205 or 1205, both ending
    // the transaction; or an attention).
    bool waitForLock(const LockKey& key, LockMode mode, bool keep, Bytes& out, Outcome& failure, bool* waited = nullptr);
    void rollbackAll();
    void endStatement();

    // reads.cpp: SELECT, its rows read under the locks ASE takes
    Outcome runSelect(const sqltext::Translation& tr, Bytes& out);
    bool waitForTableReaders(const std::vector<std::string>& storages, bool hold, Bytes& out, Outcome& failure);
    bool waitForChangedRows(const sqltext::Translation& tr, const sqltext::TableUse& table, bool hold, Bytes& out,
                            Outcome& failure);
    Outcome streamRows(sqlite3_stmt* statement, int firstStep, long long limit, Bytes& out, RowSource* source);
    std::vector<ColumnFormat> rowFormat(sqlite3_stmt* st, int rc, int columns);
    void writeRow(Bytes& out, sqlite3_stmt* st, const std::vector<ColumnFormat>& formats);
    void writeText(Bytes& out, const ColumnFormat& format, Cell cell);

    // writes.cpp: INSERT, UPDATE and DELETE under exclusive locks
    Outcome runChange(const sqltext::Statement& st, const sqltext::Translation& tr, Bytes& out);
    bool lockCandidates(const sqltext::Translation& tr, Bytes& out, Outcome& failure);
    std::vector<int64_t> qualifyingBeforeImages(const sqltext::Translation& tr, const sqltext::TableUse& use,
                                                SharedTable& table);
    void afterInsert(const std::string& target);

    // sessionstall.cpp: a statement held by a stall switch; false with its outcome (an
    // attention, the server stopping) when it does not go on.
    bool sitOutStall(const std::function<bool()>& stalled, Bytes& out, Outcome& ended);

    // sessionprocess.cpp: the session's row in master..sysprocesses, and reading the table
    void showLogin(const LoginRecord& record);
    // `cmd` empty: the command shown stays.
    void showProcess(const std::string& status, const std::string& cmd = {});
    bool readProcesses(Bytes& out, Outcome& failure);
    void registerFunctions(sqlite3* db);
    static void suserName(sqlite3_context* context, int count, sqlite3_value** values);

    // triggerrollback.cpp: what a trigger's rollback does to its statement and transaction,
    // and identity_insert
    void registerTriggerFunctions(sqlite3* db);
    Outcome setIdentityInsert(const std::vector<sqltext::Token>& tokens, Bytes& out);

    ServerState& m_server;
    int m_fd;
    PacketIO m_io;
    int m_spid;
    std::string m_login;
    std::string m_user;   // the database user: the login's name, dbo for sa
    std::string m_database;
    sqlite3* m_db = nullptr;
    sqlite3* m_fresh = nullptr;   // reads rows again after a wait, outside the reader's snapshot
    SharedDatabase* m_shared = nullptr;
    LockOwner m_owner;
    std::unique_ptr<ChangeGuard> m_guard;
    std::vector<LockKey> m_statementUpdateLocks;
    int m_tranCount = 0;
    std::string m_tranName;       // as sysprocesses names the open transaction
    long long m_rowCount = 0;
    std::string m_identity = "0";
    int m_lockWaitSeconds = -1;   // ASE waits for locks without end unless told otherwise
    int m_isolation = 1;          // ASE's default isolation level
    int m_textSize = 32768;       // ASE's default @@textsize
    long long m_rowLimit = 0;     // set rowcount
    datetimeinput::DateOrder m_dateOrder = datetimeinput::DateOrder::MDY;
    Charset m_clientCharset = Charset::Utf8;   // what the client reads and sends
    bool m_takesBigDateTime = false;   // the client asked for bigdatetime and bigtime values
    bool m_takesBigTime = false;
    bool m_charsLost = false;     // a character the client's set has not became '?'
    int m_lastError = 0;
    bool m_cancelled = false;
    bool m_rollbackPending = false;   // a lock wait failed: the transaction ends with the statement
    std::map<std::string, std::vector<std::pair<std::string, AseType>>> m_columnCache;
    // A trigger of the running statement called for a rollback (see triggerrollback.cpp).
    enum class TriggerRollback { None, Transaction, Statement };
    TriggerRollback m_triggerRollback = TriggerRollback::None;
    std::string m_identityInsert;   // the table whose identity column takes given values
};
