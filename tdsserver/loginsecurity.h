#pragma once

#include "bytes.h"

#include <string>

// The encrypted-password login of TDS 5.0 as FreeTDS 1.3.17 speaks it (src/tds/login.c,
// src/tds/sec_negotiate.c): the client's login record asks for it in its security flags
// and carries no password; the server answers a LOGINACK "negotiate", a MSG
// TDS_MSG_SEC_ENCRYPT3 and three parameters (cipher suite 1 for RSA, the public key, a
// nonce); the client sends MSG TDS_MSG_SEC_LOGPWD3 with RSA(nonce + password).
namespace loginsecurity {

enum : unsigned { SecEncrypt2 = 0x20, SecEncrypt3 = 0x80 };      // login record security flags
enum : unsigned { MsgEncrypt3 = 30, MsgLoginPassword3 = 31 };    // MSG token types

void writeKeyOffer(Bytes& out, const std::string& publicKeyPem, const std::string& nonce);
// The encrypted password from the client's reply; false when it holds none.
bool readEncryptedPassword(const std::string& payload, std::string& cipher);

} // namespace loginsecurity
