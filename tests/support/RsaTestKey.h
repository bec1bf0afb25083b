#pragma once

// A 1024-bit RSA key made by the openssl tool for the tests of the engine's raw RSA: its numbers as
// decimal texts (what g_crypt's key setters take) and the tool's own unpadded operations with the same
// key, the yardstick those tests compare with. The key lives in a temporary directory of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <string>
#include <support/Files.h>

class RsaTestKey
{
public:
    RsaTestKey()
    {
        char pattern[] = "/tmp/velorix-rsa-XXXXXX";
        if (!mkdtemp(pattern)) return;
        m_dir = pattern;
        const std::string pem = (m_dir / "key.pem").string();
        if (std::system(("openssl genrsa -out '" + pem + "' 1024 2>/dev/null").c_str()) != 0) return;
        std::FILE* file = std::fopen(pem.c_str(), "r");
        if (!file) return;
        EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        if (!key) return;
        n = decimal(key, OSSL_PKEY_PARAM_RSA_N);
        e = decimal(key, OSSL_PKEY_PARAM_RSA_E);
        d = decimal(key, OSSL_PKEY_PARAM_RSA_D);
        p = decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
        q = decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
        EVP_PKEY_free(key);
    }
    ~RsaTestKey()
    {
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    RsaTestKey(const RsaTestKey&) = delete;
    RsaTestKey& operator=(const RsaTestKey&) = delete;

    bool valid() const { return !n.empty() && !d.empty(); }

    // The tool's "-encrypt" or "-decrypt" of `input` without padding ("" when it fails).
    std::string openssl(const std::string& operation, const std::string& input) const
    {
        const auto in = m_dir / "in.bin", out = m_dir / "out.bin";
        writeFile(in, input);
        std::filesystem::remove(out);
        const std::string command = "openssl pkeyutl " + operation + " -inkey '" + (m_dir / "key.pem").string() +
                                    "' -pkeyopt rsa_padding_mode:none -in '" + in.string() + "' -out '" + out.string() +
                                    "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        return readFile(out);
    }

    std::string n, e, d, p, q;

private:
    static std::string decimal(EVP_PKEY* key, const char* name)
    {
        BIGNUM* value = nullptr;
        EVP_PKEY_get_bn_param(key, name, &value);
        char* text = value ? BN_bn2dec(value) : nullptr;
        std::string out = text ? text : "";
        OPENSSL_free(text);
        BN_free(value);
        return out;
    }

    std::filesystem::path m_dir;
};
