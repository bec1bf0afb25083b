#pragma once

// Zip archives held in memory, as the data updates use them: a builder, and the files or the CRC-32s of
// an archive's entries. On the calling thread; nothing is shared. Failures throw stdext::exception with
// the message the resource layer reports. Sizes are bytes.
#include <functional>
#include <list>
#include <map>
#include <string>

struct zip;
struct zip_source;

namespace ZipArchive {

using FileMap = std::map<std::string, std::string>;

// Builds a zip archive over an in-memory source.
class Builder
{
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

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
// are left out; files adding up to more than 1 GiB are refused. Texts start with `prefix` where the
// resource layer's messages have one.
FileMap unpack(const std::string& bytes, const std::string& prefix = "unpackArchive: ");
// The CRC-32 text of every file from the archive's directory, without reading any content.
FileMap checksums(const char* data, size_t size);

} // namespace ZipArchive
