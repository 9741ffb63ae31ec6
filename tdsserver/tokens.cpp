#include "tokens.h"

namespace tokens {

void done(Bytes& out, unsigned status, bool inTransaction, int64_t count, DoneKind kind)
{
    if (inTransaction)
        status |= DoneInTransaction;
    out.u8(kind);
    out.u16(status);
    out.u16(inTransaction ? 1 : 0);   // transaction state
    out.i32(static_cast<int32_t>(count));
}

void eed(Bytes& out, const Message& m, bool inTransaction)
{
    Bytes body;
    body.i32(m.number);
    body.u8(static_cast<unsigned>(m.state));
    body.u8(static_cast<unsigned>(m.severity));
    body.str8(m.sqlState);
    body.u8(0);   // no extended error data follows
    body.u16(inTransaction ? 1 : 0);
    body.str16(m.text);
    body.str8(m.server);
    body.str8(m.procedure);
    body.u16(static_cast<unsigned>(m.line));
    out.u8(0xe5);
    out.u16(static_cast<unsigned>(body.size()));
    out.raw(body.data);
}

void loginAck(Bytes& out, LoginStatus status, const std::string& product)
{
    Bytes body;
    body.u8(status);
    body.raw("\x05\x00\x00\x00", 4);   // TDS 5.0
    body.str8(product);
    // The product version; which numbers a given ASE release sends is not checked here.
    body.raw("\x0f\x07\x00\x00", 4);
    out.u8(0xad);
    out.u16(static_cast<unsigned>(body.size()));
    out.raw(body.data);
}

void envChange(Bytes& out, EnvType type, const std::string& newValue, const std::string& oldValue)
{
    Bytes body;
    body.u8(type);
    body.str8(newValue);
    body.str8(oldValue);
    out.u8(0xe3);
    out.u16(static_cast<unsigned>(body.size()));
    out.raw(body.data);
}

void capability(Bytes& out, const std::string& request, const std::string& response)
{
    out.u8(0xe2);
    out.u16(static_cast<unsigned>(4 + request.size() + response.size()));
    out.u8(1);
    out.u8(static_cast<unsigned>(request.size()));
    out.raw(request);
    out.u8(2);
    out.u8(static_cast<unsigned>(response.size()));
    out.raw(response);
}

void returnStatus(Bytes& out, int status)
{
    out.u8(0x79);
    out.i32(status);
}

void dynamicAck(Bytes& out, const std::string& id)
{
    Bytes body;
    body.u8(0x20);   // TDS_DYN_ACK
    body.u8(0);
    body.str8(id);
    out.u8(0xe7);
    out.u16(static_cast<unsigned>(body.size()));
    out.raw(body.data);
}

} // namespace tokens
