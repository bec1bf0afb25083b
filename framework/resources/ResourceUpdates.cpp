// Data and program updates of g_resources: checksums, archives in memory, the rebuilt data.zip, stored
// program files and the hand-over to the newest of them.
#include <framework/resources/ResourceManager.h>

#include <framework/resources/Crypt.h>
#include <framework/resources/Digest.h>
#include <framework/resources/PhysfsWrite.h>
#include <framework/resources/ProgramFiles.h>
#include <framework/resources/ZipArchive.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <physfs.h>
#include <sys/stat.h>
#include <vector>

#include <algorithm>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// Kept for the whole run: the updater script compares against what was running when it started.
std::string g_selfChecksum;
std::map<std::string, std::string> g_fileChecksums;

constexpr size_t kWriteChunk = 1048576;
constexpr int kUpdateDeflateLevel = 1;

// Names as the updater script gives them: one leading "/" goes, a lone "/" stays.
std::string archiveName(const std::string& name)
{
    return name.size() > 1 && name.front() == '/' ? name.substr(1) : name;
}

// The name the file system reads a path under: no leading, doubled or trailing "/". A file stored
// under any other spelling could never be read back from the rebuilt archive.
std::string entryPath(const std::string& name)
{
    std::string path;
    for (char c : name) {
        if (c != '/' || (!path.empty() && path.back() != '/'))
            path += c;
    }
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Why no start could mount an archive of these files, or "" when one could: the entry script must be
// among them, and no name may stand for a file and for the directory of another. The file system reads
// a name only up to a zero byte, so a name holding one would be stored as one file and read as another.
std::string unmountableReason(const std::set<std::string>& files)
{
    std::set<std::string> paths;
    for (const std::string& entry : files) {
        // The file would be read and stored under the name up to that byte: another file than the one named.
        if (entry.find('\0') != std::string::npos) return "a file name holds a zero byte";
        paths.insert(entryPath(entry));
    }
    if (!paths.count(g_initScriptName))
        return stdext::format("%s is not among the files", g_initScriptName);
    for (const std::string& path : paths) {
        const auto below = paths.lower_bound(path + "/");
        if (!path.empty() && below != paths.end() && below->compare(0, path.size() + 1, path + "/") == 0)
            return stdext::format("%s is named both as a file and as a directory", path);
    }
    return {};
}

std::string expectedDigest(const std::map<std::string, std::string>& digests, const std::string& name)
{
    auto it = digests.find(name);
    if (it == digests.end())
        it = digests.find("/" + name);
    return it == digests.end() ? std::string() : Digest::normalize(it->second);
}

bool readPhysfsFile(const std::string& path, std::string& out)
{
    PHYSFS_File* file = openReadNamed(path);
    if (!file)
        return false;
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    out.clear();
    const bool ok = length >= 0 && readClaimedLength(file, PHYSFS_uint64(length), [&](size_t size) {
        out.resize(size);
        return out.data();
    });
    PHYSFS_close(file);
    return ok;
}

// The CRC-32 text of a file of the virtual tree, read in pieces: the file may be larger than memory.
bool crc32PhysfsFile(const std::string& path, std::string& out)
{
    PHYSFS_File* file = openReadNamed(path);
    if (!file) return false;
    std::vector<char> chunk(kWriteChunk);
    Digest::Crc32 crc;
    PHYSFS_sint64 got = 0;
    while ((got = PHYSFS_readBytes(file, chunk.data(), chunk.size())) > 0)
        crc.update(chunk.data(), size_t(got));
    const bool ok = got == 0; // -1 is a read error
    PHYSFS_close(file);
    if (ok) out = crc.hex();
    return ok;
}

} // namespace

std::string ResourceManager::selfChecksum()
{
    if (g_selfChecksum.empty())
        g_selfChecksum = Digest::crc32File(m_programPath);
    return g_selfChecksum;
}

std::string ResourceManager::fileChecksum(const std::string& path)
{
    auto it = g_fileChecksums.find(path);
    if (it != g_fileChecksums.end())
        return it->second;
    std::string checksum;
    if (!crc32PhysfsFile(path, checksum))
        return {};
    return g_fileChecksums[path] = checksum;
}

std::map<std::string, std::string> ResourceManager::filesChecksums()
{
    if (!m_memoryData || m_memoryData->empty())
        return {};
    try {
        return ZipArchive::checksums(reinterpret_cast<const char*>(m_memoryData->data()), m_memoryData->size());
    } catch (const stdext::exception& e) {
        g_logger.fatal(e.what());
    }
    return {};
}

std::string ResourceManager::createArchive(const std::map<std::string, std::string>& files)
{
    if (files.empty())
        return {};
    ZipArchive::Builder builder;
    for (const auto& [name, data] : files) {
        if (name.empty() || data.empty())
            continue;
        builder.addBorrowed(archiveName(name), data.data(), data.size());
    }
    return builder.finish();
}

std::map<std::string, std::string> ResourceManager::unpackArchive(const std::string& dataOrPath)
{
    if (dataOrPath.size() <= 63)
        return ZipArchive::unpack(readFileContents(dataOrPath));
    return ZipArchive::unpack(dataOrPath);
}

bool ResourceManager::updateData(const std::set<std::string>& files, bool reMount,
                                 const std::map<std::string, std::string>& sha256)
{
    if (!m_loadedFromArchive) {
        g_logger.fatal("Client can be updated only when running from zip archive");
        return false;
    }
    g_logger.info(stdext::format("Updating client, %i files", int(files.size())));

    // An archive of no file replaces the data with nothing a start could mount.
    if (std::all_of(files.begin(), files.end(), [](const std::string& entry) { return entryPath(entry).empty(); })) {
        g_logger.error("Refusing update: no file named");
        return false;
    }
    // The next start would pass such an archive over, and the one it replaced would be lost.
    if (const std::string reason = unmountableReason(files); !reason.empty()) {
        g_logger.error(stdext::format("Refusing update: %s", reason));
        return false;
    }
    // Every download is checked before anything is built, so a refusal leaves data.zip as it was.
    if (!downloadsMatch(files, sha256) || !rebuildDataArchive(files))
        return false;
    return !reMount || remountDataArchive();
}

ResourceManager::DownloadBytes ResourceManager::updateDownload(const std::string& name) const
{
    return m_downloadLookup ? m_downloadLookup("/" + name) : nullptr;
}

bool ResourceManager::downloadsMatch(const std::set<std::string>& files,
                                     const std::map<std::string, std::string>& sha256) const
{
    for (const std::string& entry : files) {
        const std::string name = archiveName(entry);
        const DownloadBytes bytes = entryPath(name).empty() ? nullptr : updateDownload(name);
        if (!bytes)
            continue;
        const std::string expected = expectedDigest(sha256, name);
        if (expected.empty()) {
            g_logger.error(stdext::format("Refusing update: no SHA-256 digest given for downloaded file %s", name));
            return false;
        }
        if (Digest::sha256Of(bytes->data(), bytes->size()) != expected) {
            g_logger.error(stdext::format("Refusing update: SHA-256 digest of downloaded file %s does not match", name));
            return false;
        }
    }
    return true;
}

// The new data.zip: each file from its download, or else as the running data has it.
bool ResourceManager::rebuildDataArchive(const std::set<std::string>& files)
{
    try {
        ZipArchive::Builder builder;
        std::vector<DownloadBytes> borrowed; // read in place until the archive is written
        for (const std::string& entry : files) {
            // Downloads are filed under the name as the script spelled it.
            const std::string name = archiveName(entry);
            const std::string path = entryPath(name);
            if (path.empty())
                continue;
            if (const DownloadBytes bytes = updateDownload(name)) {
                borrowed.push_back(bytes);
                builder.addBorrowed(path, reinterpret_cast<const char*>(bytes->data()), bytes->size(), kUpdateDeflateLevel);
                continue;
            }
            std::string content;
            if (!readPhysfsFile("/" + path, content)) {
                g_logger.fatal(stdext::format("unable to open file '%s': %s", name, physfsErrorText()));
                return false;
            }
            builder.addOwned(path, std::move(content), kUpdateDeflateLevel);
        }
        return writeDataArchive(builder);
    } catch (const stdext::exception& e) {
        g_logger.fatal(e.what());
        return false;
    }
}

// Written beside the old one and renamed over it: an interrupted update leaves the old archive. The
// digest record tells a later start that this archive is the one the updater wrote.
bool ResourceManager::writeDataArchive(ZipArchive::Builder& builder)
{
    const fs::path writeDir = m_writeDir.empty() ? fs::path(PHYSFS_getWriteDir() ? PHYSFS_getWriteDir() : "") : m_writeDir;
    const std::string partName = "data.zip.part";
    PHYSFS_File* out = PHYSFS_openWrite(partName.c_str());
    if (!out) {
        g_logger.fatal(stdext::format("can't open data.zip for writing: %s", physfsErrorText()));
        return false;
    }
    bool written = true;
    Digest::Sha256 digest;
    try {
        builder.finish([&](const char* data, size_t size) {
            written = written && PHYSFS_writeBytes(out, data, size) == PHYSFS_sint64(size);
            digest.update(data, size);
        }, kWriteChunk);
    } catch (...) {
        PHYSFS_close(out);
        PHYSFS_delete(partName.c_str());
        throw;
    }
    written = PHYSFS_close(out) != 0 && written;
    std::error_code ec;
    if (written)
        fs::rename(writeDir / partName, writeDir / "data.zip", ec);
    if (!written || ec) {
        PHYSFS_delete(partName.c_str());
        g_logger.fatal(stdext::format("can't write data.zip: %s", written ? ec.message() : physfsErrorText()));
        return false;
    }
    // Without its record the next start passes the new archive over.
    if (!Digest::writeRecord(writeDir / "data.zip", digest.hex())) {
        g_logger.fatal(stdext::format("can't write %s", Digest::recordPath(writeDir / "data.zip").string()));
        return false;
    }
    return true;
}

bool ResourceManager::remountDataArchive()
{
    unmountMemoryData();
    PHYSFS_File* in = PHYSFS_openRead("data.zip");
    if (!in) {
        g_logger.fatal("Can't open new data.zip");
        return false;
    }
    const PHYSFS_sint64 length = PHYSFS_fileLength(in);
    if (length <= 1023 || length > 0x7FFFFFFF) {
        PHYSFS_close(in);
        g_logger.fatal("New data.zip is invalid");
        return false;
    }
    auto data = std::make_shared<ByteVector>(size_t(length));
    const bool read = PHYSFS_readBytes(in, data->data(), PHYSFS_uint64(length)) == length;
    PHYSFS_close(in);
    if (!read) {
        g_logger.fatal("New data.zip is invalid");
        return false;
    }
    if (!mountMemoryData(data)) {
        g_logger.fatal("Error while mounting new data.zip");
        return false;
    }
    return true;
}

bool ResourceManager::updateExecutable(std::string fileName, const std::string& sha256)
{
    if (fileName.size() < 3) {
        g_logger.fatal("Invalid executable name");
        return false;
    }
    if (fileName.front() == '/')
        fileName.erase(0, 1);

    const DownloadBytes bytes = m_downloadLookup ? m_downloadLookup("/" + fileName) : nullptr;
    if (!bytes) {
        g_logger.fatal(stdext::format("Cannot find executable: %s in downloads", fileName));
        return false;
    }
    const std::string expected = Digest::normalize(sha256);
    if (expected.empty()) {
        g_logger.error(stdext::format("Refusing update: no SHA-256 digest given for executable %s", fileName));
        return false;
    }
    if (Digest::sha256Of(bytes->data(), bytes->size()) != expected) {
        g_logger.error(stdext::format("Refusing update: SHA-256 digest of executable %s does not match", fileName));
        return false;
    }

    const std::string storedName = ProgramFiles::storedName(m_programPath, int64(std::time(nullptr)));
    g_logger.info(stdext::format("Updating binary file: %s", storedName));

    PHYSFS_File* out = PHYSFS_openWrite(storedName.c_str());
    if (!out) {
        g_logger.fatal(stdext::format("can't open %s for writing: %s", storedName, physfsErrorText()));
        return false;
    }
    bool written = PHYSFS_writeBytes(out, bytes->data(), bytes->size()) == PHYSFS_sint64(bytes->size());
    written = PHYSFS_close(out) != 0 && written;
    if (!written) {
        PHYSFS_delete(storedName.c_str());
        g_logger.fatal(stdext::format("can't write %s: %s", storedName, physfsErrorText()));
        return false;
    }

    const fs::path writeDir = m_writeDir.empty() ? fs::path(PHYSFS_getWriteDir() ? PHYSFS_getWriteDir() : "") : m_writeDir;
    const fs::path stored = writeDir / storedName;
    // PhysicsFS creates files without the execute bit; the hand-over needs it.
    chmod(stored.c_str(), 0755);
    // Only a program file with this record is ever started by the hand-over.
    if (!Digest::writeRecord(stored, expected)) {
        g_logger.fatal(stdext::format("can't write %s", Digest::recordPath(stored).string()));
        return false;
    }
    copyRuntimeLibraries(m_programPath, writeDir);
    return true;
}

void ResourceManager::copyRuntimeLibraries(const fs::path& programPath, const fs::path& writeDir)
{
    for (const std::string& name : ProgramFiles::runtimeLibraries()) {
        std::error_code ec;
        const fs::path source = programPath.parent_path() / name;
        const fs::path target = writeDir / name;
        if (fs::is_regular_file(source, ec) && !fs::exists(target, ec))
            fs::copy_file(source, target, ec);
    }
}

bool ResourceManager::launchNewestBinary(const std::string& appName, const std::string& compactName)
{
    std::error_code ec;
    if (fs::exists(m_programPath.parent_path() / g_initScriptName, ec))
        return false;
    const char* prefDir = PHYSFS_getPrefDir(appName.c_str(), compactName.c_str());
    if (!prefDir)
        return false;
    const fs::path writeDir = prefDir;

    // Only program files that the updater stored, with a record their bytes still match, take part.
    std::vector<fs::path> candidates;
    for (auto it = fs::directory_iterator(writeDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) || !ProgramFiles::isCandidate(it->path(), m_programPath))
            continue;
        if (!fs::exists(Digest::recordPath(it->path()), typeError))
            continue;
        if (!Digest::hasValidRecord(it->path())) {
            g_logger.error(stdext::format("Stored program file %s does not match its SHA-256 record, removing it",
                                          it->path().filename().string()));
            fs::remove(it->path(), typeError);
            fs::remove(Digest::recordPath(it->path()), typeError);
            continue;
        }
        candidates.push_back(it->path());
    }

    fs::path newest = m_programPath;
    fs::file_time_type newestTime = fs::last_write_time(m_programPath, ec);
    if (ec)
        newestTime = fs::file_time_type::min();
    for (const fs::path& candidate : candidates) {
        std::error_code timeError;
        fs::file_time_type when = fs::last_write_time(candidate, timeError);
        if (!timeError && when > newestTime) {
            newest = candidate;
            newestTime = when;
        }
    }

    auto same = [](const fs::path& a, const fs::path& b) {
        std::error_code e;
        return fs::equivalent(a, b, e) || a == b;
    };
    for (const fs::path& candidate : candidates) {
        if (same(candidate, newest))
            continue;
        std::error_code removeError; // a file in use stays
        if (fs::remove(candidate, removeError))
            fs::remove(Digest::recordPath(candidate), removeError);
    }

    if (same(newest, m_programPath))
        return false;
    return ProgramFiles::startAndWatch(newest);
}
