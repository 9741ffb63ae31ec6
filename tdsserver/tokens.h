#pragma once

#include "bytes.h"

#include <string>

// Writers for the TDS 5.0 tokens the server sends; each appends one token to `out`.
namespace tokens {

// DONE status bits.
enum DoneStatus : unsigned {
    DoneFinal = 0x00,
    DoneMore = 0x01,
    DoneError = 0x02,
    DoneInTransaction = 0x04,
    DoneCount = 0x10,
    DoneAttention = 0x20,
};

enum DoneKind : unsigned char { Done = 0xfd, DoneProc = 0xfe, DoneInProc = 0xff };

void done(Bytes& out, unsigned status, bool inTransaction, int64_t count, DoneKind kind = Done);

struct Message {
    int number = 0;
    int state = 1;
    int severity = 16;
    std::string sqlState = "ZZZZZ";   // FreeTDS then looks the native number up itself
    std::string text;
    std::string server;
    std::string procedure;
    int line = 1;
};
void eed(Bytes& out, const Message& message, bool inTransaction);

// 7: further negotiation follows (TDS_LOG_NEGOTIATE in the TDS 5.0 headers of public
// TDS clients; FreeTDS reads anything but 5 as "not logged in yet", tds_process_loginack).
enum LoginStatus : unsigned char { LoginSucceeded = 5, LoginFailed = 6, LoginNegotiate = 7 };
void loginAck(Bytes& out, LoginStatus status, const std::string& product);

enum EnvType : unsigned char { EnvDatabase = 1, EnvLanguage = 2, EnvCharset = 3, EnvPacketSize = 4 };
void envChange(Bytes& out, EnvType type, const std::string& newValue, const std::string& oldValue);

// The capability token as the server's answer: `request` and `response` are the
// 14-byte masks (request first, as in the login record).
void capability(Bytes& out, const std::string& request, const std::string& response);

void returnStatus(Bytes& out, int status);

// The acknowledgement of a dynamic statement (FreeTDS looks it up by its id).
void dynamicAck(Bytes& out, const std::string& id);

} // namespace tokens
