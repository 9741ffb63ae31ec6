#include "session.h"

#include "aseerrors.h"
#include "schema.h"

#include <sqlite3.h>
#include <unistd.h>

namespace {

sqlite3* openFile(const std::string& path, std::string* error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error)
            *error = path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    // "x" is an identifier here, never a string that SQLite falls back to when no column
    // of that name exists: [nosuch] must fail as it does in ASE.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // A session that ends leaves the log for SQLite's own checkpoints: a checkpoint on
    // close takes the file for a moment from whoever reads it then (a test, say).
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return db;
}

} // namespace

Session::Session(ServerState& server, int fd)
    : m_server(server)
    , m_fd(fd)
    , m_io(fd)
    , m_spid(server.nextSpid())
    , m_owner(m_spid)
{
}

Session::~Session()
{
    m_server.processes().remove(m_spid);
    if (m_db) {
        rollbackAll();
        m_guard.reset();
        sqlite3_close(m_db);
    }
    if (m_fresh)
        sqlite3_close(m_fresh);
    ::close(m_fd);
}

void Session::send(Bytes& out)
{
    m_io.write(out.data);
    m_io.flushReply();
    out.data.clear();
}

void Session::run()
{
    if (!m_server.waitWhileHung() || !login()) {
        m_server.wireLog("CLOSE");
        return;
    }
    unsigned char type = 0;
    std::string payload;
    while (!m_server.stopping() && m_io.readMessage(type, payload)) {
        if (!m_server.waitWhileHung())
            break;
        showProcess("running");
        const bool goOn = handle(type, payload);
        showProcess("recv sleep", "AWAITING COMMAND");
        if (!goOn)
            break;
    }
    m_server.wireLog("CLOSE");
}

bool Session::useDatabase(const std::string& name, Bytes& out, std::string* error)
{
    const std::string path = m_server.databasePath(name);
    if (path.empty()) {
        if (error)
            *error = "no database " + name;
        return false;
    }
    sqlite3* db = openFile(path, error);
    if (!db)
        return false;
    if (m_db) {
        rollbackAll();
        m_guard.reset();
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    if (m_fresh) {
        sqlite3_close(m_fresh);
        m_fresh = nullptr;
    }
    const std::string old = m_database.empty() ? "master" : m_database;
    m_db = db;
    m_database = name;
    m_shared = &m_server.database(name);
    m_guard = std::make_unique<ChangeGuard>(*m_shared, m_owner, m_db,
                                            [this](const std::string& storage) -> SharedTable& { return sharedTable(storage); });
    const std::string setup = schema::prepareConnection(db, m_guard->undoing());
    if (!setup.empty())
        std::fprintf(stderr, "orvantis_tdsserver: %s\n", setup.c_str());
    sqlite3_busy_handler(db, &Session::busyHandler, this);
    registerFunctions(db);
    m_columnCache.clear();
    tokens::envChange(out, tokens::EnvDatabase, name, old);
    return true;
}

sqlite3* Session::freshDb()
{
    if (!m_fresh) {
        m_fresh = openFile(m_server.databasePath(m_database), nullptr);
        if (m_fresh) {
            sqlite3_busy_handler(m_fresh, &Session::busyHandler, this);
            schema::registerFunctions(m_fresh);   // its reads compare datetimes as ASE does too
            registerFunctions(m_fresh);
        }
    }
    return m_fresh;
}

SharedTable& Session::sharedTable(const std::string& storage)
{
    SharedTable& t = m_shared->table(storage);
    if (t.configured())
        return t;
    // Read through the second connection: the first may be inside SQLite's change.
    sqlite3* db = freshDb();
    return db ? m_shared->configured(db, storage) : t;
}

bool Session::handle(unsigned char type, const std::string& payload)
{
    if (type == PacketCancel) {
        // An attention after the reply went out: acknowledge it all the same.
        m_server.wireLog("CANCEL");
        Bytes out;
        tokens::done(out, tokens::DoneAttention, m_tranCount > 0, 0);
        send(out);
        return true;
    }
    if (m_server.takeDropNext()) {
        // The request was read and is dropped unanswered, as when a server dies: an
        // orderly close. (A reset instead makes FreeTDS report "Unknown error", HY000.)
        m_server.wireLog("DROP");
        m_io.shutdown();
        return false;
    }
    if (type == PacketQuery) {
        const std::string text = toUtf8(payload, m_clientCharset);
        m_server.wireLog("QUERY " + text);
        runBatch(text);
        return !m_io.failed();
    }
    if (type == PacketNormal && !payload.empty()) {
        const unsigned char token = static_cast<unsigned char>(payload[0]);
        if (token == 0x71) {   // LOGOUT
            m_server.wireLog("LOGOUT");
            Bytes out;
            tokens::done(out, tokens::DoneFinal, false, 0);
            send(out);
            return false;
        }
        handleNormal(payload);
        return !m_io.failed();
    }
    m_server.wireLog("UNKNOWN packet type " + std::to_string(type));
    return false;
}

void Session::handleNormal(const std::string& payload)
{
    const unsigned char token = static_cast<unsigned char>(payload[0]);
    if (token == 0x21 && payload.size() >= 6) {   // LANGUAGE: length(4), status(1), text
        const uint32_t length = readU32(reinterpret_cast<const unsigned char*>(payload.data()) + 1);
        const std::string text = toUtf8(payload.substr(6, length >= 1 ? length - 1 : 0), m_clientCharset);
        m_server.wireLog("LANGUAGE " + text);
        runBatch(text);
        return;
    }
    if (token == 0xe6) {   // DBRPC
        ProcCall call;
        Bytes out;
        if (!parseRpc(payload, call)) {
            m_server.wireLog("RPC (unreadable)");
            fail(out, aseerrors::syntaxError("RPC"));
            tokens::done(out, tokens::DoneError, m_tranCount > 0, 0);
            send(out);
            return;
        }
        for (auto& arg : call.args)
            if (arg.second)
                *arg.second = toUtf8(*arg.second, m_clientCharset);
        m_server.wireLog("RPC " + call.logText());
        m_columnCache.clear();
        showProcess("running", "EXECUTE");
        const Outcome o = runProcedure(call, out, false);
        unsigned status = o.error ? unsigned(tokens::DoneError) : 0u;
        if (o.cancelled || m_io.takeWaitingCancel()) {
            m_server.wireLog("CANCEL");
            status = tokens::DoneAttention;
        }
        tokens::done(out, status, m_tranCount > 0, 0, tokens::DoneProc);
        send(out);
        return;
    }
    if (token == 0xe7) {
        handleDynamic(payload);
        return;
    }
    m_server.wireLog("UNKNOWN token " + std::to_string(token));
    Bytes out;
    fail(out, aseerrors::syntaxError("token"));
    tokens::done(out, tokens::DoneError, m_tranCount > 0, 0);
    send(out);
}

void Session::handleDynamic(const std::string& payload)
{
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    Bytes out;
    if (payload.size() < 6) {
        tokens::done(out, tokens::DoneError, m_tranCount > 0, 0);
        send(out);
        return;
    }
    const unsigned type = p[3];
    const size_t idLength = p[5];
    const std::string id = payload.substr(6, idLength);
    std::string text;
    if (payload.size() >= 6 + idLength + 2) {
        const size_t textLength = readU16(p + 6 + idLength);
        text = toUtf8(payload.substr(8 + idLength, textLength), m_clientCharset);
    }
    const auto as = sqltext::lower(text).find(" as ");
    const std::string body = text.rfind("create proc ", 0) == 0 && as != std::string::npos ? text.substr(as + 4) : text;
    if (type == 0x01) {   // prepare
        m_server.wireLog("DYNAMIC PREPARE " + body);
        // We do not keep prepared statements. FreeTDS answers message 2782 after the
        // acknowledgement by preparing on its side (src/tds/token.c) and then sends each
        // execution as language text with the values inlined, as it does for SQLExecDirect.
        tokens::dynamicAck(out, id);
        tokens::Message m;
        m.number = 2782;
        m.severity = 10;
        m.text = "Prepared statements are emulated by the client with this server.";
        tokens::eed(out, m, m_tranCount > 0);
        tokens::done(out, tokens::DoneFinal, m_tranCount > 0, 0);
        send(out);
        return;
    }
    if (type == 0x08) {   // execute immediately
        m_server.wireLog("DYNAMIC EXEC " + body);
        runBatch(body);
        return;
    }
    m_server.wireLog("DYNAMIC " + std::to_string(type) + " " + id);
    tokens::dynamicAck(out, id);
    tokens::done(out, tokens::DoneFinal, m_tranCount > 0, 0);
    send(out);
}

int Session::busyHandler(void* p, int)
{
    // Another session's statement holds the file's write lock for the moment it takes to
    // run; no session holds it while it waits for anything.
    auto* s = static_cast<Session*>(p);
    if (s->m_server.stopping())
        return 0;
    if (s->m_io.takeWaitingCancel()) {
        s->m_cancelled = true;
        return 0;
    }
    usleep(1000);
    return 1;
}
