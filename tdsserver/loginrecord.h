#pragma once

#include <string>

// The fields of a TDS 5.0 login record, byte for byte as they arrived (no charset
// conversion: FreeTDS sends them in the client's charset, UTF-8 for the ODBC driver).
struct LoginRecord {
    std::string host, user, password, hostProcess, application, server;
    std::string remotePassword;        // the password from the long remote-password area
    std::string remoteServer;          // the server name paired with it (empty from FreeTDS)
    std::string library, language, charset, packetSize;
    std::string capabilityRequest, capabilityResponse;   // 14 bytes each when present
    unsigned securityFlags = 0;        // seclogin: 0x20|0x80 ask for an encrypted password
    bool valid = false;
};

LoginRecord parseLoginRecord(const std::string& payload);

// Request capabilities a client sets before the server sends it these types (FreeTDS
// include/freetds/enum_cap.h): bit n of the request mask, whose bytes run from the highest
// bit numbers to the lowest (defaultcaps, src/tds/mem.c).
enum RequestCapability { RequestUniText = 80, RequestBigDateTime = 93, RequestBigTime = 94 };
bool asksFor(const LoginRecord& login, RequestCapability capability);
// One line for the login log: every field in hex with its length, and how the password
// came ("rsa" when encrypted, empty when in the record).
std::string loginLogLine(const LoginRecord& login, const std::string& passwordEncryption);
