#include "loginrecord.h"

#include <cstdio>

namespace {

// Offsets of the fixed-size login record as FreeTDS's tds_send_login() writes it for
// TDS 5.0 (src/tds/login.c): each name field is 30 bytes followed by its length byte.
constexpr size_t HostAt = 0, UserAt = 31, PasswordAt = 62, HostProcessAt = 93;
constexpr size_t ApplicationAt = 140, ServerAt = 171, RemotePasswordAt = 202;
constexpr size_t LibraryAt = 462, LanguageAt = 480, SecurityAt = 514, CharsetAt = 525, PacketSizeAt = 557;
constexpr size_t CapabilityAt = 568;

std::string field(const std::string& p, size_t at, size_t width)
{
    if (p.size() < at + width + 1)
        return {};
    size_t n = static_cast<unsigned char>(p[at + width]);
    if (n > width)
        n = width;
    return p.substr(at, n);
}

std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

LoginRecord parseLoginRecord(const std::string& p)
{
    LoginRecord r;
    if (p.size() < CapabilityAt)
        return r;
    r.host = field(p, HostAt, 30);
    r.user = field(p, UserAt, 30);
    r.password = field(p, PasswordAt, 30);
    r.hostProcess = field(p, HostProcessAt, 30);
    r.application = field(p, ApplicationAt, 30);
    r.server = field(p, ServerAt, 30);
    // Remote passwords: pairs of (server name length, name, password length, password)
    // in 253 bytes, then the used length. FreeTDS sends one pair with an empty name.
    {
        const auto* q = reinterpret_cast<const unsigned char*>(p.data()) + RemotePasswordAt;
        const size_t nameLength = q[0];
        if (nameLength + 2 <= 254) {
            r.remoteServer = p.substr(RemotePasswordAt + 1, nameLength);
            const size_t pwLength = q[1 + nameLength];
            if (nameLength + 2 + pwLength <= 255)
                r.remotePassword = p.substr(RemotePasswordAt + 2 + nameLength, pwLength);
        }
    }
    r.library = field(p, LibraryAt, 10);
    r.language = field(p, LanguageAt, 30);
    r.securityFlags = static_cast<unsigned char>(p[SecurityAt]);
    r.charset = field(p, CharsetAt, 30);
    r.packetSize = field(p, PacketSizeAt, 6);
    if (p.size() >= CapabilityAt + 3 && static_cast<unsigned char>(p[CapabilityAt]) == 0xe2) {
        const size_t length = static_cast<unsigned char>(p[CapabilityAt + 1])
                              | (static_cast<unsigned char>(p[CapabilityAt + 2]) << 8);
        const std::string caps = p.substr(CapabilityAt + 3, length);
        // Two blocks: type 1 (requests) and type 2 (responses), each type, length, mask.
        size_t at = 0;
        while (at + 2 <= caps.size()) {
            const unsigned type = static_cast<unsigned char>(caps[at]);
            const size_t n = static_cast<unsigned char>(caps[at + 1]);
            const std::string mask = caps.substr(at + 2, n);
            if (type == 1)
                r.capabilityRequest = mask;
            else if (type == 2)
                r.capabilityResponse = mask;
            at += 2 + n;
        }
    }
    r.valid = true;
    return r;
}

bool asksFor(const LoginRecord& r, RequestCapability capability)
{
    const size_t byte = r.capabilityRequest.size() - 1 - size_t(capability) / 8;
    if (size_t(capability) / 8 >= r.capabilityRequest.size())
        return false;
    return (static_cast<unsigned char>(r.capabilityRequest[byte]) >> (capability % 8)) & 1;
}

std::string loginLogLine(const LoginRecord& r, const std::string& passwordEncryption)
{
    std::string line;
    auto add = [&line](const char* name, const std::string& value) {
        char length[32];
        std::snprintf(length, sizeof length, "%zu", value.size());
        line += std::string(line.empty() ? "" : " ") + name + "=" + hex(value) + " " + name + "_len=" + length;
    };
    add("user", r.user);
    add("password", r.password);
    add("remote_password", r.remotePassword);
    add("remote_server", r.remoteServer);
    add("host", r.host);
    add("host_process", r.hostProcess);
    add("application", r.application);
    add("server", r.server);
    add("library", r.library);
    add("language", r.language);
    add("charset", r.charset);
    add("packet_size", r.packetSize);
    add("security_flags", std::string(1, static_cast<char>(r.securityFlags)));
    add("password_encryption", passwordEncryption);
    return line;
}
