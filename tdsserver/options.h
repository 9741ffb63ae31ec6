#pragma once

#include <string>
#include <utility>
#include <vector>

// The command line of orvantis_tdsserver (see usageText()).
struct Options {
    std::vector<std::pair<std::string, std::string>> databases;   // name, SQLite file
    std::vector<std::pair<std::string, std::string>> logins;      // user, password
    int port = 0;
    std::string portFile;
    std::string product = "ASE";
    bool baseNames = false;
    std::string wireLog;
    std::string loginLog;
    bool hang = false;
    std::string lockScheme = "allpages";           // ASE's "lock scheme" default
    std::string charset = "utf8";                  // the server's character set
    std::string passwordEncryption = "offered";    // offered, required or unsupported
};

const char* usageText();
// Fills `out`; returns false with the reason in `error` when the line is wrong.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);
