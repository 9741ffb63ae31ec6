#include "passwordkey.h"

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

PasswordKey::PasswordKey()
{
    m_key = EVP_RSA_gen(2048);
    if (!m_key)
        return;
    OSSL_ENCODER_CTX* ctx =
        OSSL_ENCODER_CTX_new_for_pkey(m_key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    if (ctx && OSSL_ENCODER_to_data(ctx, &data, &length) == 1 && data)
        m_pem.assign(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    if (m_pem.empty()) {
        EVP_PKEY_free(m_key);
        m_key = nullptr;
    }
}

PasswordKey::~PasswordKey()
{
    EVP_PKEY_free(m_key);
}

bool PasswordKey::decrypt(const std::string& cipher, std::string& plain) const
{
    if (!m_key)
        return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_key, nullptr);
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1
              && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1;
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    ok = ok && EVP_PKEY_decrypt(ctx, nullptr, &length, in, cipher.size()) == 1;
    if (ok) {
        plain.assign(length, '\0');
        ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, in, cipher.size()) == 1;
        plain.resize(ok ? length : 0);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

std::string PasswordKey::randomBytes(size_t n)
{
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n));
    return out;
}
