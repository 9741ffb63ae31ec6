#include "serverstate.h"

#include <unistd.h>

ServerState::ServerState(const Options& options)
    : m_options(options)
    , m_hang(options.hang)
{
    if (!options.wireLog.empty())
        m_wireLog = std::fopen(options.wireLog.c_str(), "a");
    if (!options.loginLog.empty())
        m_loginLog = std::fopen(options.loginLog.c_str(), "a");
    if (pipe(m_stopPipe) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    parseCharset(options.charset, m_charset);
    LockScheme scheme = LockScheme::AllPages;
    parseLockScheme(options.lockScheme, scheme);
    for (const auto& [name, path] : options.databases)
        m_databases[name] = std::make_unique<SharedDatabase>(scheme);
}

ServerState::~ServerState()
{
    if (m_wireLog)
        std::fclose(m_wireLog);
    if (m_loginLog)
        std::fclose(m_loginLog);
}

std::string ServerState::databasePath(const std::string& name) const
{
    for (const auto& [db, path] : m_options.databases) {
        if (db == name)
            return path;
    }
    return {};
}

bool ServerState::checkLogin(const std::string& user, const std::string& password) const
{
    for (const auto& [u, p] : m_options.logins) {
        if (u == user && p == password)
            return true;
    }
    return false;
}

SharedDatabase& ServerState::database(const std::string& name)
{
    return *m_databases.at(name);   // created for every --database at start, never after
}

int ServerState::suidOf(const std::string& login) const
{
    if (login == "sa")
        return 1;
    int suid = 1;
    for (const auto& [user, password] : m_options.logins) {
        if (user == "sa")
            continue;
        ++suid;
        if (user == login)
            return suid;
    }
    return 0;
}

std::string ServerState::loginOf(int suid) const
{
    if (suid == 1)
        return "sa";
    for (const auto& [user, password] : m_options.logins)
        if (user != "sa" && suidOf(user) == suid)
            return user;
    return {};
}

int ServerState::databaseId(const std::string& name) const
{
    for (size_t i = 0; i < m_options.databases.size(); ++i)
        if (m_options.databases[i].first == name)
            return int(i) + 4;
    return 0;
}

std::map<int, ProcessWait> ServerState::lockWaits()
{
    const auto now = std::chrono::steady_clock::now();
    std::map<int, ProcessWait> out;
    for (auto& [name, database] : m_databases)
        for (const LockWait& w : database->locks().waits())
            out[w.spid] = {w.blocker, int(std::chrono::duration_cast<std::chrono::seconds>(now - w.since).count())};
    return out;
}

const PasswordKey& ServerState::passwordKey()
{
    std::call_once(m_keyOnce, [this] { m_key = std::make_unique<PasswordKey>(); });
    return *m_key;
}

void ServerState::setHang(bool hang)
{
    {
        std::lock_guard lock(m_hangMutex);
        m_hang = hang;
    }
    m_hangChanged.notify_all();
}

bool ServerState::waitWhileHung()
{
    std::unique_lock lock(m_hangMutex);
    m_hangChanged.wait(lock, [this] { return !m_hang || m_stopping; });
    return !m_stopping;
}

void ServerState::stop()
{
    {
        std::lock_guard lock(m_hangMutex);
        m_stopping = true;
    }
    m_hangChanged.notify_all();
    if (m_stopPipe[1] >= 0)
        (void)!write(m_stopPipe[1], "q", 1);
}

void ServerState::writeLine(FILE* file, const std::string& line)
{
    if (!file)
        return;
    std::lock_guard lock(m_logMutex);
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

void ServerState::wireLog(const std::string& line)
{
    // One request, one line: line breaks inside statements are written as \n.
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    writeLine(m_wireLog, out);
}

void ServerState::loginLog(const std::string& line)
{
    writeLine(m_loginLog, line);
}
