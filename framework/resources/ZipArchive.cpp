#include <framework/resources/ZipArchive.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace Updater {

namespace {

std::string errorText(zip_error_t* error)
{
    return zip_error_strerror(error);
}

// One libzip error object for the calls that report through an out parameter.
struct ZipError
{
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    std::string text() { return errorText(&error); }
    zip_error_t error;
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string baseName(const fs::path& path)
{
    std::string stem = path.stem().string();
    return lower(stem.substr(0, stem.find('-')));
}

// Entry names as scripts see them: "/"-led with forward slashes; empty when the entry is skipped.
std::string entryName(const zip_stat_t& st)
{
    std::string name = st.name;
    if (name.empty() || name.front() != '/')
        name.insert(name.begin(), '/');
    if (name.back() == '/' || st.size == 0)
        return {};
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Opens `data` read-only; the bytes must outlive the archive.
zip* openReadOnly(const char* data, size_t size, const std::string& prefix)
{
    ZipError error;
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error.error);
    if (!source)
        throw stdext::exception(stdext::format("%scan't create source: %s", prefix, error.text()));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error.error);
    if (!archive) {
        zip_source_free(source);
        throw stdext::exception(stdext::format("%scan't open zip from source: %s", prefix, error.text()));
    }
    return archive;
}

struct ArchiveCloser
{
    void operator()(zip_t* archive) const
    {
        if (archive)
            zip_discard(archive);
    }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

void closeArchive(ArchivePtr& archive)
{
    if (zip_close(archive.get()) != 0)
        throw stdext::exception(stdext::format("can't close zip archive: %s", zip_strerror(archive.get())));
    archive.release();
}

// Calls `visit` with the index, the stat and the script-facing name of every file entry.
template<typename Visit>
void forEachFile(zip_t* archive, const std::string& prefix, Visit visit)
{
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw stdext::exception(stdext::format("%scan't count zip entries: %s", prefix, zip_strerror(archive)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            throw stdext::exception(stdext::format("%serror stat-ing file at index %i: %s", prefix, int(i),
                                                   zip_strerror(archive)));
        if (!(st.valid & ZIP_STAT_NAME) || !st.name) {
            g_logger.warning(stdext::format("warning: skipping entry at index %i with invalid name.", int(i)));
            continue;
        }
        if (!(st.valid & ZIP_STAT_SIZE))
            st.size = 0;
        std::string name = entryName(st);
        if (!name.empty())
            visit(zip_uint64_t(i), st, name);
    }
}

std::string readEntry(zip_t* archive, zip_uint64_t index, const std::string& name, zip_uint64_t recordedSize)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        throw stdext::exception(stdext::format("can't open file from zip archive: %s - %s", name, zip_strerror(archive)));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guard(file, &zip_fclose);

    // The recorded size is a claim: the buffer grows with what really inflates, and an entry that
    // inflates to more or less than it claims is refused.
    std::string data;
    data.reserve(size_t(std::min<zip_uint64_t>(recordedSize, 16u << 20)));
    char chunk[65536];
    for (;;) {
        zip_int64_t got = zip_fread(file, chunk, sizeof(chunk));
        if (got < 0)
            throw stdext::exception(stdext::format("can't read file from zip archive: %s - %s", name, zip_file_strerror(file)));
        if (got == 0)
            break;
        data.append(chunk, size_t(got));
        if (data.size() > recordedSize)
            break;
    }
    if (data.size() != recordedSize)
        throw stdext::exception(stdext::format("can't read file from zip archive: %s - size differs from the directory", name));
    return data;
}

template<typename Update>
bool readInPieces(const fs::path& path, Update update)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        if (in.gcount() > 0)
            update(chunk.data(), size_t(in.gcount()));
    }
    return !in.bad();
}

std::vector<std::string>& libraryList()
{
    static std::vector<std::string> names{ "libEGL.dll", "libGLESv2.dll", "d3dcompiler_46.dll", "d3dcompiler_47.dll" };
    return names;
}

} // namespace

ZipBuilder::ZipBuilder()
{
    ZipError error;
    m_source = zip_source_buffer_create(nullptr, 0, 0, &error.error);
    if (!m_source)
        throw stdext::exception(stdext::format("can't create source: %s", error.text()));
    // The source outlives the archive: it holds the finished bytes after zip_close.
    zip_source_keep(m_source);
    m_archive = zip_open_from_source(m_source, ZIP_TRUNCATE, &error.error);
    if (!m_archive) {
        zip_source_free(m_source);
        zip_source_free(m_source);
        m_source = nullptr;
        throw stdext::exception(stdext::format("can't open zip from source: %s", error.text()));
    }
}

ZipBuilder::~ZipBuilder()
{
    if (m_archive)
        zip_discard(m_archive);
    if (m_source)
        zip_source_free(m_source);
}

void ZipBuilder::addBorrowed(const std::string& name, const char* data, size_t size, int deflateLevel)
{
    zip_source_t* source = zip_source_buffer(m_archive, data, size, 0);
    if (!source)
        throw stdext::exception(stdext::format("can't create source buffer: %s", zip_strerror(m_archive)));
    zip_int64_t index = zip_file_add(m_archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw stdext::exception(stdext::format("can't add file %s to zip archive: %s", name, zip_strerror(m_archive)));
    }
    ++m_count;
    if (deflateLevel >= 0
        && zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(deflateLevel)) != 0)
        throw stdext::exception("Can't set file compression level");
}

void ZipBuilder::addOwned(const std::string& name, std::string data, int deflateLevel)
{
    m_owned.push_back(std::move(data));
    addBorrowed(name, m_owned.back().data(), m_owned.back().size(), deflateLevel);
}

void ZipBuilder::finish(const std::function<void(const char*, size_t)>& sink, size_t chunkSize)
{
    if (m_count == 0) {
        // libzip deletes an archive that ends up without entries; the answer is still an archive.
        static const char emptyArchive[22] = { 'P', 'K', 5, 6 };
        zip_discard(m_archive);
        m_archive = nullptr;
        sink(emptyArchive, sizeof(emptyArchive));
        return;
    }
    if (zip_close(m_archive) != 0)
        throw stdext::exception(stdext::format("can't close zip archive: %s", zip_strerror(m_archive)));
    m_archive = nullptr;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(m_source, &st) != 0)
        throw stdext::exception(stdext::format("can't stat source: %s", zip_error_strerror(zip_source_error(m_source))));
    if (zip_source_open(m_source) != 0)
        throw stdext::exception(stdext::format("can't open source: %s", zip_error_strerror(zip_source_error(m_source))));
    std::unique_ptr<zip_source_t, decltype(&zip_source_close)> opened(m_source, &zip_source_close);

    const zip_uint64_t total = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    std::vector<char> chunk(std::max<size_t>(1, std::min<zip_uint64_t>(chunkSize, std::max<zip_uint64_t>(total, 1))));
    for (zip_uint64_t done = 0; done < total;) {
        const zip_uint64_t want = std::min<zip_uint64_t>(chunk.size(), total - done);
        // Only the last piece may be short, and only because the archive ends there.
        if (zip_source_read(m_source, chunk.data(), want) != zip_int64_t(want))
            throw stdext::exception(stdext::format("can't read data from source: %s",
                                                   zip_error_strerror(zip_source_error(m_source))));
        sink(chunk.data(), size_t(want));
        done += want;
    }
}

std::string ZipBuilder::finish()
{
    std::string result;
    finish([&result](const char* data, size_t size) { result.append(data, size); }, 1 << 20);
    return result;
}

FileMap unpackArchive(const std::string& bytes, const std::string& prefix)
{
    ArchivePtr archive(openReadOnly(bytes.data(), bytes.size(), prefix));
    FileMap files;
    forEachFile(archive.get(), prefix, [&](zip_uint64_t index, const zip_stat_t& st, const std::string& name) {
        files[name] = readEntry(archive.get(), index, name, st.size);
    });
    closeArchive(archive);
    return files;
}

FileMap archiveChecksums(const char* data, size_t size)
{
    ArchivePtr archive(openReadOnly(data, size, ""));
    FileMap sums;
    forEachFile(archive.get(), "", [&](zip_uint64_t, const zip_stat_t& st, const std::string& name) {
        sums[name] = stdext::format("%08x", unsigned((st.valid & ZIP_STAT_CRC) ? st.crc : 0));
    });
    closeArchive(archive);
    return sums;
}

std::string crc32File(const fs::path& path)
{
    uLong crc = crc32_z(0, nullptr, 0);
    bool ok = readInPieces(path, [&crc](const char* data, size_t size) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
    });
    return ok ? stdext::format("%08lx", static_cast<unsigned long>(crc)) : std::string();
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
    m_good = m_good && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size) == 1;
}

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_good || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length) != 1)
        return {};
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

std::string normalizeDigest(const std::string& digest)
{
    std::string hex = lower(digest);
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    return hex;
}

std::string storedProgramName(const fs::path& programPath, int64 seconds)
{
    return programPath.stem().string() + "-" + std::to_string(seconds) + programPath.extension().string();
}

bool isProgramCandidate(const fs::path& candidate, const fs::path& programPath)
{
    return baseName(candidate) == baseName(programPath) && candidate.extension() == programPath.extension();
}

fs::path digestRecordPath(const fs::path& storedProgram)
{
    fs::path record = storedProgram;
    record += ".sha256";
    return record;
}

bool writeDigestRecord(const fs::path& storedProgram, const std::string& sha256)
{
    std::ofstream out(digestRecordPath(storedProgram), std::ios::binary | std::ios::trunc);
    out << normalizeDigest(sha256) << '\n';
    out.flush();
    return bool(out);
}

bool hasValidDigestRecord(const fs::path& storedProgram)
{
    std::ifstream in(digestRecordPath(storedProgram), std::ios::binary);
    std::string recorded;
    if (!in || !(in >> recorded))
        return false;
    recorded = normalizeDigest(recorded);
    return !recorded.empty() && recorded == sha256File(storedProgram);
}

bool startAndWatch(const fs::path& program, int timeoutMs)
{
    const std::string path = program.string();
    std::vector<char*> argv{ const_cast<char*>(path.c_str()), nullptr };
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    // Polled rather than waited on with a timeout: no signal handler, no thread, nothing that would
    // end the child when this process stops watching it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const std::vector<std::string>& runtimeLibraries()
{
    return libraryList();
}

void setRuntimeLibraries(std::vector<std::string> names)
{
    libraryList() = std::move(names);
}

} // namespace Updater
