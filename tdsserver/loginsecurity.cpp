#include "loginsecurity.h"

#include <vector>

namespace loginsecurity {

namespace {

enum : unsigned char { TokenMsg = 0x65, TokenParamFormat = 0xec, TokenParams = 0xd7 };
enum : unsigned char { TypeInt4 = 0x38, TypeVarChar = 0x27, TypeLongBinary = 0xe1 };

} // namespace

void writeKeyOffer(Bytes& out, const std::string& publicKeyPem, const std::string& nonce)
{
    out.u8(TokenMsg);
    out.u8(3);
    out.u8(1);   // has parameters
    out.u16(MsgEncrypt3);

    // FreeTDS reads the key's and the nonce's lengths from this format (column_size in
    // tds5_negotiate_handle_next), not from the data: the format gives them exactly.
    Bytes format;
    format.u16(3);
    const std::pair<unsigned char, size_t> params[] = {{TypeInt4, 4}, {TypeLongBinary, publicKeyPem.size()},
                                                       {TypeLongBinary, nonce.size()}};
    for (const auto& [type, size] : params) {
        format.u8(0);    // no name
        format.u8(0);    // status
        format.u32(0);   // usertype
        format.u8(type);
        if (type == TypeLongBinary)
            format.u32(static_cast<uint32_t>(size));
        format.u8(0);    // no locale
    }
    out.u8(TokenParamFormat);
    out.u16(static_cast<unsigned>(format.size()));
    out.raw(format.data);

    out.u8(TokenParams);
    out.i32(1);   // cipher suite: RSA
    out.u32(static_cast<uint32_t>(publicKeyPem.size()));
    out.raw(publicKeyPem);
    out.u32(static_cast<uint32_t>(nonce.size()));
    out.raw(nonce);
}

bool readEncryptedPassword(const std::string& payload, std::string& cipher)
{
    Reader r{reinterpret_cast<const unsigned char*>(payload.data()), payload.size()};
    unsigned message = 0;
    std::vector<unsigned char> types;
    while (r.ok && r.at < r.n) {
        const unsigned token = r.u8();
        if (token == TokenMsg) {
            const unsigned length = r.u8();
            const size_t end = r.at + length;
            r.u8();   // status
            message = r.u16();
            r.at = end;
        } else if (token == TokenParamFormat) {
            const unsigned length = r.u16();
            const size_t end = r.at + length;
            types.clear();
            const unsigned count = r.u16();
            for (unsigned i = 0; i < count && r.ok; ++i) {
                r.bytes(r.u8());   // name
                r.u8();            // status
                r.u32();           // usertype
                const unsigned type = r.u8();
                types.push_back(static_cast<unsigned char>(type));
                if (type == TypeLongBinary)
                    r.u32();
                else if (type != TypeInt4)
                    r.u8();
                r.bytes(r.u8());   // locale
            }
            r.at = end;
        } else if (token == TokenParams) {
            for (size_t i = 0; i < types.size() && r.ok; ++i) {
                std::string value;
                if (types[i] == TypeLongBinary)
                    value = r.bytes(r.u32());
                else if (types[i] == TypeInt4)
                    r.u32();
                else
                    value = r.bytes(r.u8());
                if (message == MsgLoginPassword3 && types[i] == TypeLongBinary) {
                    cipher = value;
                    return r.ok;
                }
            }
        } else {
            return false;
        }
    }
    return false;
}

} // namespace loginsecurity
