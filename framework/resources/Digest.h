#pragma once

// SHA-256 and CRC-32 digests of bytes and files, and the SHA-256 records written beside files the
// updates store (a stored program file, the updater's data.zip). On the calling thread; nothing is
// shared. A digest is lower-case hex; "" stands for a file that does not read.
#include <filesystem>
#include <string>

namespace Digest {

// SHA-256 over bytes that arrive in pieces.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, size_t size);
    std::string hex(); // "" when the digest failed; ends the stream
private:
    void* m_context;
    bool m_good;
};

// CRC-32 over bytes that arrive in pieces.
class Crc32
{
public:
    void update(const void* data, size_t size);
    std::string hex() const; // 8 digits
private:
    unsigned long m_crc = 0;
};

// CRC-32 / SHA-256 of a file's bytes on disk, read in pieces.
std::string crc32File(const std::filesystem::path& path);
std::string sha256File(const std::filesystem::path& path);
std::string sha256Of(const void* data, size_t size);
// Lower-case hex, so texts from scripts compare in either case; "" for anything but 64 hex digits.
std::string normalize(const std::string& digest);

// The record written beside a file, and whether the file's bytes still match it.
std::filesystem::path recordPath(const std::filesystem::path& file);
bool writeRecord(const std::filesystem::path& file, const std::string& sha256);
bool hasValidRecord(const std::filesystem::path& file);

} // namespace Digest
