#include <framework/resources/ZipArchive.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ZipArchive {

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
        // The name as stored: libzip would re-read a name that is no UTF-8 as code page 437, while
        // the file system serves the archive's files under their stored bytes.
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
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

} // namespace

Builder::Builder()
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

Builder::~Builder()
{
    if (m_archive)
        zip_discard(m_archive);
    if (m_source)
        zip_source_free(m_source);
}

void Builder::addBorrowed(const std::string& name, const char* data, size_t size, int deflateLevel)
{
    // libzip takes a name up to its first zero byte: two names alike up to it would be one entry.
    if (name.find('\0') != std::string::npos)
        throw stdext::exception(stdext::format("can't add file %s to zip archive: a zero byte in the name", name));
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

void Builder::addOwned(const std::string& name, std::string data, int deflateLevel)
{
    m_owned.push_back(std::move(data));
    addBorrowed(name, m_owned.back().data(), m_owned.back().size(), deflateLevel);
}

void Builder::finish(const std::function<void(const char*, size_t)>& sink, size_t chunkSize)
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

std::string Builder::finish()
{
    std::string result;
    finish([&result](const char* data, size_t size) { result.append(data, size); }, 1 << 20);
    return result;
}

FileMap unpack(const std::string& bytes, const std::string& prefix)
{
    ArchivePtr archive(openReadOnly(bytes.data(), bytes.size(), prefix));
    // Every entry must inflate to exactly its recorded size, so the directory tells the whole cost before
    // anything is inflated: a few MiB of deflate can claim more than the machine's memory.
    constexpr zip_uint64_t maxUnpackedSize = zip_uint64_t(1) << 30;
    zip_uint64_t total = 0;
    forEachFile(archive.get(), prefix, [&](zip_uint64_t, const zip_stat_t& st, const std::string&) {
        total += std::min(st.size, maxUnpackedSize + 1);
    });
    if (total > maxUnpackedSize)
        throw stdext::exception(stdext::format("%sfiles too large to unpack: more than %s bytes", prefix,
                                               std::to_string(maxUnpackedSize)));
    FileMap files;
    forEachFile(archive.get(), prefix, [&](zip_uint64_t index, const zip_stat_t& st, const std::string& name) {
        files[name] = readEntry(archive.get(), index, name, st.size);
    });
    closeArchive(archive);
    return files;
}

FileMap checksums(const char* data, size_t size)
{
    ArchivePtr archive(openReadOnly(data, size, ""));
    FileMap sums;
    forEachFile(archive.get(), "", [&](zip_uint64_t, const zip_stat_t& st, const std::string& name) {
        sums[name] = stdext::format("%08x", unsigned((st.valid & ZIP_STAT_CRC) ? st.crc : 0));
    });
    closeArchive(archive);
    return sums;
}

} // namespace ZipArchive
