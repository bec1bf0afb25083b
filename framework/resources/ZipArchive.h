#pragma once

// The pieces behind the data and program updates of g_resources: zip archives held in memory, the
// naming and choosing of stored program files, their SHA-256 records, and starting one of them.
// Everything runs on the calling thread (the logic thread; the main thread for the hand-over) and holds
// no state but the companion-library list. Failures throw stdext::exception with the message the
// caller reports. Sizes are bytes.
#include <framework/stdext/types.h>

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace Updater {

using FileMap = std::map<std::string, std::string>;

// Builds a zip archive over an in-memory source. Failure texts are the resource layer's.
class ZipBuilder
{
public:
    ZipBuilder();
    ~ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // The bytes are read in place: they must stay alive and unchanged until finish().
    // A negative level keeps libzip's default compression; otherwise deflate at that level.
    void addBorrowed(const std::string& name, const char* data, size_t size, int deflateLevel = -1);
    // The builder keeps the bytes itself.
    void addOwned(const std::string& name, std::string data, int deflateLevel = -1);
    // Closes the archive and hands its bytes to `sink` in pieces of at most `chunkSize`.
    void finish(const std::function<void(const char*, size_t)>& sink, size_t chunkSize);
    std::string finish();

private:
    zip_source* m_source = nullptr;
    zip* m_archive = nullptr;
    std::list<std::string> m_owned;
    size_t m_count = 0;
};

// Every file of the archive, under "/"-led names with "/" separators; directories and empty files
// are left out. Texts start with `prefix` where the resource layer's messages have one.
FileMap unpackArchive(const std::string& bytes, const std::string& prefix = "unpackArchive: ");
// The CRC-32 text of every file from the archive's directory, without reading any content.
FileMap archiveChecksums(const char* data, size_t size);

// CRC-32 / SHA-256 of a file's bytes on disk, read in pieces; "" when it does not read.
std::string crc32File(const std::filesystem::path& path);
std::string sha256File(const std::filesystem::path& path);
std::string sha256Of(const void* data, size_t size);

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
// Lower-case hex, so texts from scripts compare in either case; "" for anything but 64 hex digits.
std::string normalizeDigest(const std::string& digest);

// "<stem>-<seconds><extension>" of the running program's path.
std::string storedProgramName(const std::filesystem::path& programPath, int64 seconds);
// Same stem up to its first "-" (letter case ignored) and exactly the same extension.
bool isProgramCandidate(const std::filesystem::path& candidate, const std::filesystem::path& programPath);
// The digest record written beside a stored program file.
std::filesystem::path digestRecordPath(const std::filesystem::path& storedProgram);
bool writeDigestRecord(const std::filesystem::path& storedProgram, const std::string& sha256);
// Whether the file carries a record and its bytes still match it.
bool hasValidDigestRecord(const std::filesystem::path& storedProgram);

// Starts the program (full path, no arguments) and watches it for at most `timeoutMs`: true when it
// still runs then or ended with code 0; false when it could not start or ended otherwise.
bool startAndWatch(const std::filesystem::path& program, int timeoutMs = 5000);

// Libraries a program file started from the write directory needs beside it; none exist on Linux,
// so copying them is a no-op unless a deployment names its own.
const std::vector<std::string>& runtimeLibraries();
void setRuntimeLibraries(std::vector<std::string> names);

} // namespace Updater
