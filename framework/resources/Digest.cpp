/*
 * Computes CRC-32 and SHA-256 digests of files and byte ranges and keeps SHA-256 records beside
 * files. Both file functions feed a running digest through one shared reader, so memory use does
 * not grow with the file, and a read error drops the result. Records pass through normalize when
 * written and when read, so checking one is a plain comparison with a fresh digest of the file.
 */
#include <framework/resources/Digest.h>

#include <framework/stdext/format.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace Digest {

namespace {

template<typename Update>
bool readInPieces(const fs::path& path, Update update)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        // The last read usually comes up short and sets the fail state, yet its bytes count: 1.5
        // MiB arrives as 1 MiB and then 512 KiB.
        if (in.gcount() > 0)
            update(chunk.data(), size_t(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so only the bad bit tells a real read error.
    return !in.bad();
}

} // namespace

void Crc32::update(const void* data, size_t size)
{
    m_crc = crc32_z(m_crc, static_cast<const Bytef*>(data), size);
}

std::string Crc32::hex() const
{
    return stdext::format("%08lx", m_crc);
}

std::string crc32File(const fs::path& path)
{
    Crc32 crc;
    bool ok = readInPieces(path, [&crc](const char* data, size_t size) { crc.update(data, size); });
    return ok ? crc.hex() : std::string();
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()), m_good(m_context != nullptr)
{
    m_good = m_good && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void Sha256::update(const void* data, size_t size)
{
    // Once a step has failed the flag stays false, and hex() answers "" instead of a digest with a
    // piece missing.
    m_good = m_good && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size) == 1;
}

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_good || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length) != 1)
        return {};
    // Finalising uses up the context, so later updates are skipped and a second call returns "".
    m_good = false;
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += stdext::format("%02x", unsigned(digest[i]));
    return text;
}

std::string sha256File(const fs::path& path)
{
    Sha256 digest;
    bool ok = readInPieces(path, [&digest](const char* data, size_t size) { digest.update(data, size); });
    return ok ? digest.hex() : std::string();
}

std::string sha256Of(const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += stdext::format("%02x", unsigned(digest[i]));
    return hex;
}

std::string normalize(const std::string& digest)
{
    std::string hex = digest;
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    return hex;
}

fs::path recordPath(const fs::path& file)
{
    fs::path record = file;
    // Appends to the full name instead of replacing the extension: "data.zip" gets
    // "data.zip.sha256".
    record += ".sha256";
    return record;
}

bool writeRecord(const fs::path& file, const std::string& sha256)
{
    std::ofstream out(recordPath(file), std::ios::binary | std::ios::trunc);
    // An invalid digest leaves an empty line, which hasValidRecord rejects.
    out << normalize(sha256) << '\n';
    out.flush();
    return bool(out);
}

bool hasValidRecord(const fs::path& file)
{
    std::ifstream in(recordPath(file), std::ios::binary);
    std::string recorded;
    if (!in || !(in >> recorded))
        return false;
    recorded = normalize(recorded);
    // The empty check matters because an unreadable file also digests to "", which would otherwise
    // match an invalid record.
    return !recorded.empty() && recorded == sha256File(file);
}

} // namespace Digest
