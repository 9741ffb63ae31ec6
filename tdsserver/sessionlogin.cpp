// The login: the record, the password (in the record, or encrypted when the client asks),
// the database, and the reply FreeTDS waits for.
#include "session.h"

#include "aseerrors.h"
#include "loginsecurity.h"

namespace {

std::string databaseUser(const std::string& login)
{
    // The databases are taken as sa's: their owner's login is the user "dbo" while in them
    // (System Administration Guide, "Database Owner"). Every other login is the database
    // user of its own name, as sp_adduser names one by default.
    return login == "sa" ? "dbo" : login;
}

} // namespace

void Session::refuseLogin(Bytes& out, const tokens::Message& message)
{
    tokens::eed(out, message, false);
    tokens::loginAck(out, tokens::LoginFailed, m_server.options().product);
    tokens::done(out, tokens::DoneError, false, 0);
    send(out);
}

// The password the login gives, and how it came; false (with the refusal written) when the
// login cannot go on.
bool Session::loginPassword(const LoginRecord& record, std::string& password, std::string& how, Bytes& refusal)
{
    const std::string& policy = m_server.options().passwordEncryption;
    const bool asked = (record.securityFlags & (loginsecurity::SecEncrypt2 | loginsecurity::SecEncrypt3)) != 0;
    if (!asked || policy == "unsupported") {
        // A server that offers nothing reads the empty password field of a client that
        // asked, as any server older than the RSA exchange would.
        if (policy == "required") {
            refusal.data.clear();
            tokens::Message m = aseerrors::passwordEncryptionRequired();
            m.server = "ORVANTIS_TDS";
            refuseLogin(refusal, m);
            return false;
        }
        password = record.password;
        return true;
    }
    const PasswordKey& key = m_server.passwordKey();
    const std::string nonce = PasswordKey::randomBytes(32);
    Bytes offer;
    tokens::loginAck(offer, tokens::LoginNegotiate, m_server.options().product);
    loginsecurity::writeKeyOffer(offer, key.publicKeyPem(), nonce);
    tokens::done(offer, tokens::DoneFinal, false, 0);
    send(offer);
    unsigned char type = 0;
    std::string payload, cipher, plain;
    if (!m_io.readMessage(type, payload))
        return false;
    if (!loginsecurity::readEncryptedPassword(payload, cipher) || !key.decrypt(cipher, plain)
        || plain.compare(0, nonce.size(), nonce) != 0) {
        plain.clear();   // a reply we cannot read is a wrong password
    } else {
        plain.erase(0, nonce.size());
    }
    password = plain;
    how = "rsa";
    return true;
}

bool Session::login()
{
    unsigned char type = 0;
    std::string payload;
    if (!m_io.readMessage(type, payload) || type != PacketLogin)
        return false;
    if (!m_server.waitWhileHung())
        return false;
    const LoginRecord record = parseLoginRecord(payload);
    m_login = record.user;
    m_user = databaseUser(record.user);
    const std::string database = m_server.options().databases.front().first;
    m_server.wireLog("LOGIN user=" + record.user + " db=" + database);

    int packetSize = std::atoi(record.packetSize.c_str());
    if (packetSize < 512 || packetSize > 65535)
        packetSize = 512;
    m_io.setPacketSize(packetSize);

    // The client's character set: the one it announces, else the server's (FreeTDS
    // announces none and converts on its side, src/tds/login.c).
    m_clientCharset = m_server.charset();
    if (!record.charset.empty())
        parseCharset(record.charset, m_clientCharset);
    m_takesBigDateTime = asksFor(record, RequestBigDateTime);
    m_takesBigTime = asksFor(record, RequestBigTime);

    Bytes out;
    std::string password, how;
    if (!record.valid || !loginPassword(record, password, how, out)) {
        m_server.loginLog(loginLogLine(record, how));
        if (!record.valid)
            refuseLogin(out, aseerrors::loginFailed());
        return false;
    }
    m_server.loginLog(loginLogLine(record, how));
    // The login record carries the first 30 bytes of the password (FreeTDS cuts it there,
    // src/tds/login.c); we compare that field. Whether ASE would use the longer copy in
    // the remote-password area for long passwords is not documented publicly.
    if (!m_server.checkLogin(record.user, password)) {
        refuseLogin(out, aseerrors::loginFailed());
        return false;   // ASE ends the connection after a failed login
    }
    std::string error;
    if (!useDatabase(database, out, &error)) {
        std::fprintf(stderr, "orvantis_tdsserver: %s\n", error.c_str());
        return false;
    }
    // Order of the login reply tokens: ours; FreeTDS reads them in any order up to DONE.
    Bytes reply;
    tokens::loginAck(reply, tokens::LoginSucceeded, m_server.options().product);
    reply.raw(out.data);
    tokens::envChange(reply, tokens::EnvCharset, charsetName(m_clientCharset), "iso_1");
    tokens::envChange(reply, tokens::EnvPacketSize, std::to_string(packetSize), std::to_string(packetSize));
    tokens::capability(reply, record.capabilityRequest.empty() ? std::string(14, '\0') : record.capabilityRequest,
                       record.capabilityResponse.empty() ? std::string(14, '\0') : record.capabilityResponse);
    tokens::done(reply, tokens::DoneFinal, false, 0);
    send(reply);
    showLogin(record);
    return true;
}
