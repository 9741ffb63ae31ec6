#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

// The server's RSA key pair for encrypted login passwords: the public key goes to the
// client as PEM ("RSA PUBLIC KEY", PKCS #1, what FreeTDS's tds5_rsa_encrypt decodes), the
// client returns nonce + password under RSA-OAEP with SHA-1 (src/tds/sec_negotiate_*.h).
class PasswordKey {
public:
    PasswordKey();   // a new 2048-bit key
    ~PasswordKey();
    PasswordKey(const PasswordKey&) = delete;
    PasswordKey& operator=(const PasswordKey&) = delete;

    bool valid() const { return m_key != nullptr; }
    const std::string& publicKeyPem() const { return m_pem; }
    // False when `cipher` does not decrypt under this key.
    bool decrypt(const std::string& cipher, std::string& plain) const;

    static std::string randomBytes(size_t n);

private:
    EVP_PKEY* m_key = nullptr;
    std::string m_pem;
};
