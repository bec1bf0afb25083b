#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <framework/markup/ZUMLDocument.h>
#include <framework/resources/Digest.h>
#include <framework/resources/MemoryReader.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaScriptFiles.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <filesystem>
#include <fstream>
#include <physfs.h>
#include <unistd.h>

const std::string g_initScriptName = "init.lua";
ResourceManager g_resources;

namespace {

// The markup documents and the Lua scripts, whose layers sit below this one, reach files through
// g_resources: installed during static initialisation, so every program that has the resource layer
// reads them the same way.
class MarkupFiles final : public ZUMLFiles
{
public:
    std::string resolvePath(const std::string& fileName) override { return g_resources.resolvePath(fileName); }
    void read(const std::string& path, std::iostream& out) override { g_resources.readFileStream(path, out); }
    bool write(const std::string& fileName, const std::string& text) override
    {
        return g_resources.writeFileContents(fileName, text);
    }
};

class ScriptFiles final : public LuaScriptFiles
{
public:
    std::string readFile(const std::string& path) override { return g_resources.readFileContents(path); }
    std::vector<std::string> listDirectory(const std::string& path) override
    {
        return g_resources.listDirectoryFiles(path);
    }
    bool isDirectory(const std::string& path) override { return g_resources.directoryExists(path); }
};

MarkupFiles s_markupFiles;
ScriptFiles s_scriptFiles;
[[maybe_unused]] const bool s_filesInstalled =
    (ZUMLDocument::setFiles(&s_markupFiles), LuaInterface::setScriptFiles(&s_scriptFiles), true);

} // namespace

std::string physfsErrorText()
{
    if (!PHYSFS_isInit()) return "the file system is closed";
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "unknown error";
}

namespace {

constexpr const char* kMemoryArchiveName = "memory_data.zip";
// The reader under the mounted memory archive: one at a time, as the archive's name is one.
PHYSFS_Io* s_memoryReader = nullptr;
constexpr uint64 kMinArchiveSize = 1024;
constexpr uint64 kMaxProgramSize = 134217728;

// Directory names compare equal with or without their trailing separator.
std::string normalizedDir(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(dir, ec);
    return ec ? dir : canonical.string();
}

bool sameDir(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && normalizedDir(a) == normalizedDir(b);
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Whether `file` is served by the mount named `mountName`, not by anything else on the search path.
bool existsIn(const std::string& file, const std::string& mountName)
{
    const char* realDir = PHYSFS_getRealDir(file.c_str());
    return realDir && realDir == mountName;
}

// The first match of APP_NAME[^"]+"([^"]+) in the entry script, by hand: std::regex recurses once
// per character of a repetition, and a script with a long stretch without double quotes after the
// name would overflow the stack. Empty when nothing matches.
std::string findAppName(const std::string& content)
{
    static const std::string key = "APP_NAME";
    for (size_t at = content.find(key); at != std::string::npos; at = content.find(key, at + 1)) {
        const size_t open = content.find('"', at + key.size());
        if (open == std::string::npos) return {};
        if (open == at + key.size()) continue;
        const size_t close = std::min(content.find('"', open + 1), content.size());
        if (close > open + 1) return content.substr(open + 1, close - open - 1);
    }
    return {};
}

std::filesystem::path runningProgramPath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

// The directory candidates of the start-up searches: the current directory, then the program's.
std::vector<std::string> startupCandidates()
{
    std::vector<std::string> candidates;
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    candidates.push_back(ec ? std::string() : current.string() + "/");
    if (const char* baseDir = PHYSFS_getBaseDir()) candidates.emplace_back(baseDir);
    return candidates;
}

} // namespace

bool ResourceManager::init(const char* argv0)
{
    m_programPath = runningProgramPath();
    ++m_generation;
    // An empty or relative XDG_DATA_HOME counts as unset (the XDG rule). The virtual file system
    // would put the write directory at the root of the file system for an empty one, and under the
    // current directory for a relative one. main calls this before the application starts its threads.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] != '/')
        unsetenv("XDG_DATA_HOME");
    const bool ok = PHYSFS_init(argv0) != 0;
    PHYSFS_permitSymbolicLinks(1);
    return ok;
}

void ResourceManager::terminate()
{
    PHYSFS_deinit();
    // Nothing is mounted any more, so nothing reads the archive bytes.
    if (!PHYSFS_isInit()) {
        MemoryReader::releaseAll();
        s_memoryReader = nullptr;
    }
    m_memoryData.reset();
    m_loadedFromMemory = false;
    m_loadedFromArchive = false;
    m_writeDir.clear();
    m_diskArchivePath.clear();
    setLayout({});
    m_checksumMask = 0;
}

std::string ResourceManager::discoverAppName()
{
    std::string content;

    if (mountEmbeddedData(false)) {
        try {
            content = readWholeFile("/" + g_initScriptName);
            decryptBuffer(content, "/" + g_initScriptName);
        } catch (const stdext::exception&) {
            content.clear();
        }
        unmountMemoryData();
    }

    const auto candidates = startupCandidates();
    auto readFrom = [&](const std::string& source) {
        if (!PHYSFS_mount(source.c_str(), nullptr, 0)) return false;
        bool found = false;
        if (existsIn(g_initScriptName, source)) {
            try {
                content = readWholeFile("/" + g_initScriptName);
                decryptBuffer(content, "/" + g_initScriptName);
                found = true;
            } catch (const stdext::exception&) {
            }
        }
        PHYSFS_unmount(source.c_str());
        return found;
    };

    for (const auto& dir : candidates) {
        if (!content.empty() || readFrom(dir)) break;
    }
    for (const auto& dir : candidates) {
        if (!content.empty() || readFrom(joinPath(dir, "data.zip"))) break;
    }

    const std::string name = findAppName(content);
    if (!name.empty() && name.size() <= 29) return name;
    return "velorix";
}

bool ResourceManager::setupUserWriteDir(const std::string& appName, const std::string& compactName)
{
    const char* prefDir = PHYSFS_getPrefDir(appName.c_str(), compactName.c_str());
    if (!prefDir) {
        g_logger.fatal(stdext::format("Unable to get local dir, error: %s", physfsErrorText()));
        return false;
    }
    const std::string dir = prefDir;
    if (!PHYSFS_mount(dir.c_str(), nullptr, 0)) {
        g_logger.fatal(stdext::format("Unable to mount local directory '%s': %s", dir, physfsErrorText()));
        return false;
    }
    if (!PHYSFS_setWriteDir(dir.c_str())) {
        g_logger.fatal(stdext::format("Unable to set write dir '%s': %s", dir, physfsErrorText()));
        return false;
    }
    m_writeDir = dir;
    return true;
}

bool ResourceManager::findWorkDir()
{
    // The write directory is never a work directory: a file a script once wrote there must not
    // take over every later start. It is on the search path already, so each test asks whether
    // the candidate itself holds the file.
    const std::string writeDir = PHYSFS_getWriteDir() ? PHYSFS_getWriteDir() : "";
    std::vector<std::string> candidates;
    for (auto& dir : startupCandidates()) {
        if (!sameDir(dir, writeDir)) candidates.push_back(std::move(dir));
    }

    for (const auto& dir : candidates) {
        if (!PHYSFS_mount(dir.c_str(), nullptr, 0)) continue;
        if (existsIn(g_initScriptName, dir)) {
            g_logger.info(stdext::format("Found work dir at '%s'", dir));
            return true;
        }
        PHYSFS_unmount(dir.c_str());
    }

    // A data.zip that the updater stored in the write directory (with its digest record still
    // matching) wins over one beside the program; any other file there is ignored.
    if (!writeDir.empty() && Digest::hasValidRecord(std::filesystem::path(writeDir) / "data.zip")) {
        ByteVectorPtr bytes;
        try {
            const std::string content = readWholeFile("/data.zip");
            bytes = std::make_shared<ByteVector>(content.begin(), content.end());
        } catch (const stdext::exception&) {
        }
        if (bytes) {
            g_logger.info(stdext::format("Found work dir at '%s'", writeDir));
            if (mountMemoryData(bytes)) return true;
        }
    }

    for (const auto& dir : candidates) {
        if (!PHYSFS_mount(dir.c_str(), nullptr, 0)) continue;
        ByteVectorPtr bytes;
        if (existsIn("data.zip", dir)) {
            try {
                const std::string content = readWholeFile("/data.zip");
                bytes = std::make_shared<ByteVector>(content.begin(), content.end());
            } catch (const stdext::exception&) {
            }
        }
        PHYSFS_unmount(dir.c_str());
        if (!bytes) continue;
        g_logger.info(stdext::format("Found work dir at '%s'", dir));
        if (mountMemoryData(bytes)) {
            m_diskArchivePath = joinPath(dir, "data.zip");
            return true;
        }
    }

    if (mountEmbeddedData(false)) {
        g_logger.info("Found work dir inside binary");
        return true;
    }
    g_logger.fatal("Unable to find working directory (or data.zip)");
    return false;
}

namespace {

uint32 readU32(const uint8* at)
{
    uint32 v;
    std::memcpy(&v, at, 4);
    return v;
}

uint16 readU16(const uint8* at)
{
    uint16 v;
    std::memcpy(&v, at, 2);
    return v;
}

// A ZIP local file header as the scan accepts it: the signature, version 20, sizes of at most 512 MiB.
bool isLocalHeader(const uint8* at)
{
    // Built at run time so that the scanner's own constant in the program file never matches.
    uint8 signature[4];
    signature[0] = 'P';
    signature[1] = 'K';
    signature[2] = 3;
    signature[3] = 4;
    return std::memcmp(at, signature, 4) == 0 && at[4] == 20 && readU32(at + 18) <= 0x1FFFFFFF &&
           readU32(at + 22) <= 0x1FFFFFFF;
}

constexpr uint64 kLocalHeaderSize = 30;
// The end-of-central-directory record, and the longest comment that may follow it.
constexpr uint64 kEndRecordSize = 22;
constexpr uint64 kMaxCommentSize = 0xFFFF;
// A local header must start at least this far before the end of the program file.
constexpr uint64 kUnscannedTail = 129;

bool readAt(std::istream& file, uint64 at, uint8* out, uint64 count)
{
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
}

} // namespace

int64 ResourceManager::findAppendedArchive(std::istream& file, uint64 size)
{
    const uint64 tailSize = std::min(size, kEndRecordSize + kMaxCommentSize);
    if (tailSize < kEndRecordSize) return -1;
    // Read over at once, so not zero-filled first.
    const std::unique_ptr<uint8[]> tail(new uint8[tailSize]);
    if (!readAt(file, size - tailSize, tail.get(), tailSize)) return -1;
    for (uint64 p = tailSize - kEndRecordSize + 1; p-- > 0;) {
        const uint8* record = tail.get() + p;
        if (record[0] != 'P' || record[1] != 'K' || record[2] != 5 || record[3] != 6) continue;
        // The record and its comment end the file, as they end an appended archive.
        if (p + kEndRecordSize + readU16(record + 20) != tailSize) continue;
        const uint64 recordAt = size - tailSize + p;
        const uint64 directorySize = readU32(record + 12), directoryOffset = readU32(record + 16);
        if (directorySize + directoryOffset > recordAt) return -1;
        const uint64 start = recordAt - directorySize - directoryOffset;
        uint8 header[kLocalHeaderSize];
        if (start + kUnscannedTail <= size && readAt(file, start, header, kLocalHeaderSize) && isLocalHeader(header))
            return static_cast<int64>(start);
        return -1;
    }
    return -1;
}

bool ResourceManager::mountEmbeddedData(bool unmountFirst)
{
    ByteVectorPtr archive;
    std::ifstream file(m_programPath, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    if (end < 0) return false;
    const uint64 size = static_cast<uint64>(end);
    if (size < kMinArchiveSize || size > kMaxProgramSize) return false;

    // The file's tail and the archive, not the whole program.
    const int64 start = findAppendedArchive(file, size);
    if (start >= 0) {
        archive = std::make_shared<ByteVector>(size - static_cast<uint64>(start));
        if (!readAt(file, static_cast<uint64>(start), archive->data(), archive->size())) archive.reset();
    }

    if (unmountFirst) unmountMemoryData();
    if (!mountMemoryData(archive)) return false;
    m_loadedFromMemory = true;
    return true;
}

int64 ResourceManager::findEmbeddedArchive(const uint8* data, uint64 size)
{
    if (size < kMinArchiveSize || size > kMaxProgramSize) return -1;
    // The last 128 bytes are never scanned: a local header needs 30 of them and a real archive
    // ends with its central directory.
    const uint64 last = size - kUnscannedTail;
    for (uint64 i = 0; i <= last; ++i) {
        if (data[i] != 'P' || !isLocalHeader(data + i)) continue;
        return static_cast<int64>(i);
    }
    return -1;
}

bool ResourceManager::mountMemoryData(const ByteVectorPtr& data)
{
    if (!data || data->size() < kMinArchiveSize) return false;

    // PhysicsFS answers success for a name that is mounted already without taking the new
    // bytes; the old archive goes first so nothing keeps reading bytes we let go of.
    unmountMemoryData();

    PHYSFS_Io* reader = MemoryReader::create(data->data(), data->size());
    if (!PHYSFS_mountIo(reader, kMemoryArchiveName, "/", 0)) {
        MemoryReader::release(reader);
        return false;
    }
    if (!existsIn(g_initScriptName, kMemoryArchiveName)) {
        if (PHYSFS_unmount(kMemoryArchiveName)) MemoryReader::release(reader);
        return false;
    }
    s_memoryReader = reader;
    m_loadedFromArchive = true;
    m_memoryData = data;
    return true;
}

void ResourceManager::unmountMemoryData()
{
    if (!m_memoryData) return;
    if (!PHYSFS_unmount(kMemoryArchiveName)) {
        g_logger.fatal("Unable to unmount memory data");
        return; // still mounted: the bytes must stay
    }
    MemoryReader::release(s_memoryReader);
    s_memoryReader = nullptr;
    m_memoryData.reset();
    m_loadedFromMemory = false;
    m_loadedFromArchive = false;
}

void ResourceManager::setLayout(std::string layout)
{
    stdext::tolower(layout);
    layout.erase(std::remove(layout.begin(), layout.end(), '/'), layout.end());
    if (layout == "default") layout.clear();

    // The file system reads a name up to a zero byte: "x\0y" would pass for "x", and every path
    // resolved through it would lead into that directory.
    if (!layout.empty() && (layout.find('\0') != std::string::npos || !PHYSFS_isInit() || !PHYSFS_exists(("/layouts/" + layout).c_str()))) {
        g_logger.error(stdext::format("Layour %s doesn't exist, using default", layout));
        return;
    }
    std::lock_guard lock(m_layoutMutex);
    m_layout = std::move(layout);
}

std::string ResourceManager::getLayout() const
{
    std::lock_guard lock(m_layoutMutex);
    return m_layout;
}

std::string ResourceManager::getWriteDir() const
{
    return m_writeDir.string();
}

std::string ResourceManager::getBinaryName() const
{
    return m_programPath.filename().string();
}
