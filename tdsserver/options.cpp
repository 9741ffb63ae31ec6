#include "options.h"

#include <cstdlib>
#include <cstring>

const char* usageText()
{
    return "usage: orvantis_tdsserver --database NAME=PATH [--database ...] --login USER:PASSWORD [...]\n"
           "                          [--port N] [--port-file PATH] [--product NAME] [--base-names]\n"
           "                          [--wire-log PATH] [--login-log PATH] [--hang]\n"
           "                          [--lock-scheme allpages|datapages|datarows] [--charset utf8|iso_1]\n"
           "                          [--password-encryption offered|required|unsupported]\n"
           "Serves SQLite files over TDS 5.0 on 127.0.0.1 as an ASE server would, for tests.\n"
           "  --database NAME=PATH  the SQLite file that serves database NAME; the first is the default\n"
           "  --login USER:PASSWORD a login (the password may be empty)\n"
           "  --port N              the port to listen on; 0 (the default) takes any free port\n"
           "  --port-file PATH      written once listening, holding just the port number\n"
           "  --product NAME        product name in the login acknowledgement (default ASE)\n"
           "  --base-names          fill base table and column names in row formats (default empty)\n"
           "  --wire-log PATH       one line per request that arrives\n"
           "  --login-log PATH      one line per login attempt, every field in hex\n"
           "  --hang                accept connections and answer nothing (until 'answer' on stdin)\n"
           "  --lock-scheme S       the lock scheme of tables the file does not give one (default allpages)\n"
           "  --charset C           the server's character set (default utf8)\n"
           "  --password-encryption offered (default): encrypted passwords when a client asks;\n"
           "                        required: clear passwords refused (1640); unsupported: never offered\n"
           "Lines on stdin while running: hang, answer, drop-next, deadlock-next,\n"
           "  stall-select TABLE, stall-catalog, unstall, quit.\n"
           "Stops on quit, SIGTERM or SIGINT; the end of stdin does not stop it.\n";
}

namespace {

bool splitAt(const std::string& text, char sep, std::pair<std::string, std::string>& out)
{
    const auto at = text.find(sep);
    if (at == std::string::npos || at == 0)
        return false;
    out = {text.substr(0, at), text.substr(at + 1)};
    return true;
}

} // namespace

bool parseOptions(int argc, char** argv, Options& out, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--database") {
            std::pair<std::string, std::string> db;
            if (!value(v) || !splitAt(v, '=', db)) {
                error = error.empty() ? "--database takes NAME=PATH" : error;
                return false;
            }
            out.databases.push_back(db);
        } else if (arg == "--login") {
            std::pair<std::string, std::string> login;
            if (!value(v) || !splitAt(v, ':', login)) {
                error = error.empty() ? "--login takes USER:PASSWORD" : error;
                return false;
            }
            out.logins.push_back(login);
        } else if (arg == "--port") {
            if (!value(v))
                return false;
            out.port = std::atoi(v.c_str());
        } else if (arg == "--port-file") {
            if (!value(out.portFile))
                return false;
        } else if (arg == "--product") {
            if (!value(out.product))
                return false;
        } else if (arg == "--wire-log") {
            if (!value(out.wireLog))
                return false;
        } else if (arg == "--login-log") {
            if (!value(out.loginLog))
                return false;
        } else if (arg == "--lock-scheme" || arg == "--charset" || arg == "--password-encryption") {
            if (!value(v))
                return false;
            const bool ok = arg == "--lock-scheme" ? (v == "allpages" || v == "datapages" || v == "datarows")
                          : arg == "--charset"     ? (v == "utf8" || v == "iso_1")
                                                   : (v == "offered" || v == "required" || v == "unsupported");
            if (!ok) {
                error = "unknown value " + v + " for " + arg;
                return false;
            }
            (arg == "--lock-scheme" ? out.lockScheme : arg == "--charset" ? out.charset : out.passwordEncryption) = v;
        } else if (arg == "--base-names") {
            out.baseNames = true;
        } else if (arg == "--hang") {
            out.hang = true;
        } else if (arg == "--help" || arg == "-h") {
            error = "help";
            return false;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (out.databases.empty()) {
        error = "at least one --database is needed";
        return false;
    }
    if (out.logins.empty()) {
        error = "at least one --login is needed";
        return false;
    }
    return true;
}
