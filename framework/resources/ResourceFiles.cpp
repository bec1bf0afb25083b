#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <framework/resources/Encryption.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/PhysfsWrite.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <istream>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kDownloadsPrefixLength = 10; // "/downloads"

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool isDownloadPath(const std::string& path)
{
    return startsWith(path, "/downloads");
}

// Collapses every run of slashes into one.
std::string collapseSlashes(std::string path)
{
    path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }), path.end());
    return path;
}

// The file system reads a name only up to a zero byte: a name holding one names no file of its own.
bool namesAFile(const std::string& path)
{
    return path.find('\0') == std::string::npos;
}

bool isDirectory(const std::string& path)
{
    PHYSFS_Stat stat;
    return PHYSFS_isInit() && namesAFile(path) && PHYSFS_stat(path.c_str(), &stat) &&
           stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

struct PhysfsFile
{
    explicit PhysfsFile(PHYSFS_File* h) : handle(h) {}
    ~PhysfsFile()
    {
        if (handle) PHYSFS_close(handle);
    }
    PhysfsFile(const PhysfsFile&) = delete;
    PhysfsFile& operator=(const PhysfsFile&) = delete;
    PHYSFS_File* release() { return std::exchange(handle, nullptr); }
    PHYSFS_File* handle;
};

} // namespace

PHYSFS_File* openWriteNamed(const std::string& name)
{
    return namesAFile(name) && PHYSFS_isInit() ? PHYSFS_openWrite(name.c_str()) : nullptr;
}

PHYSFS_File* openReadNamed(const std::string& name)
{
    return namesAFile(name) && PHYSFS_isInit() ? PHYSFS_openRead(name.c_str()) : nullptr;
}

std::string openNamedError(const std::string& name)
{
    return namesAFile(name) ? physfsErrorText() : "a zero byte in the name";
}

ResourceManager::DownloadBytes ResourceManager::findDownload(const std::string& path) const
{
    if (!isDownloadPath(path) || !m_downloadLookup) return nullptr;
    return m_downloadLookup(path.substr(kDownloadsPrefixLength));
}

namespace {

bool onScriptThread()
{
    return g_lua.isOpen() && g_lua.isOwnerThread();
}

// The directory of the running script; only the thread that owns the Lua state may ask it.
std::string runningScriptDir()
{
    return onScriptThread() ? g_lua.currentSourceDir(0) : std::string();
}

} // namespace

std::string ResourceManager::completeScriptPath(const std::string& path) const
{
    if (startsWith(path, "/") || !onScriptThread()) return path;
    return collapseSlashes("/" + runningScriptDir() + "/" + path);
}

std::string ResourceManager::resolvePath(const std::string& path)
{
    std::string resolved = startsWith(path, "/") ? path : "/" + runningScriptDir() + "/" + path;
    resolved = collapseSlashes(std::move(resolved));
    // Script finalisers still run once the file system has shut down at exit; its calls would crash.
    // A name with a zero byte would be found by its part before it.
    if (!PHYSFS_isInit() || !namesAFile(resolved)) return resolved;

    if (PHYSFS_exists(resolved.c_str())) return resolved;

    if (const std::string layout = getLayout(); !layout.empty()) {
        const std::string layoutPath = "/layouts/" + layout + resolved;
        if (PHYSFS_exists(layoutPath.c_str())) return layoutPath;
    }

    static const std::string searchDirs[] = {"/mods", "/data", "/modules"};
    for (const auto& dir : searchDirs) {
        const std::string candidate = dir + resolved;
        if (PHYSFS_exists(candidate.c_str())) return candidate;
    }
    return resolved;
}

bool ResourceManager::fileExists(const std::string& fileName)
{
    if (isDownloadPath(fileName)) return findDownload(fileName) != nullptr;
    const std::string path = resolvePath(fileName);
    return PHYSFS_isInit() && namesAFile(path) && PHYSFS_exists(path.c_str()) && !isDirectory(path);
}

bool ResourceManager::directoryExists(const std::string& directoryName)
{
    if (directoryName == "/downloads") return true;
    return isDirectory(resolvePath(directoryName));
}

namespace {

// Reads a file whole (see readClaimedLength) into the buffer that resize(n) makes n bytes long.
template<class Resize> void readWhole(const std::string& path, Resize resize)
{
    PhysfsFile file(openReadNamed(path));
    if (!file.handle) stdext::throw_exception(stdext::format("unable to open file '%s': %s", path, openNamedError(path)));

    // An unknown length or a short read is an error, never data.
    const PHYSFS_sint64 length = PHYSFS_fileLength(file.handle);
    if (length < 0 || length > INT32_MAX)
        stdext::throw_exception(stdext::format("unable to read file '%s': %s", path,
                                               length < 0 ? physfsErrorText() : std::string("file too large")));
    if (!readClaimedLength(file.handle, PHYSFS_uint64(length), resize))
        stdext::throw_exception(stdext::format("unable to read file '%s': %s", path, physfsErrorText()));
}

} // namespace

std::string ResourceManager::readWholeFile(const std::string& path)
{
    std::string buffer;
    readWhole(path, [&](size_t size) {
        buffer.resize(size);
        return buffer.data();
    });
    return buffer;
}

ResourceManager::FileBytes ResourceManager::readFileBytes(const std::string& fileName)
{
    FileBytes bytes;
    bytes.path = resolvePath(fileName);
    const auto takeStream = [&](const FileStreamPtr& stream) {
        const std::string& content = stream->memoryData();
        bytes.size = content.size();
        bytes.data.reset(new uint8[bytes.size]);
        std::memcpy(bytes.data.get(), content.data(), bytes.size);
    };
    if (findDownload(bytes.path)) {
        takeStream(openFile(fileName));
        return bytes;
    }
    bytes.data.reset(new uint8[0]);
    readWhole(bytes.path, [&](size_t size) {
        // Not cleared: the file's bytes go over it.
        std::unique_ptr<uint8[]> grown(new uint8[size]);
        if (bytes.size > 0) std::memcpy(grown.get(), bytes.data.get(), bytes.size);
        bytes.data = std::move(grown);
        bytes.size = size;
        return bytes.data.get();
    });
    // An encrypted or gzip file goes the way openFile takes it.
    const auto* head = bytes.data.get();
    const bool encrypted = bytes.size > 4 && std::memcmp(head, "ENC3", 4) == 0;
    const bool gzip = bytes.size > 9 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08;
    if (encrypted || gzip) {
        std::string content(reinterpret_cast<const char*>(head), bytes.size);
        decryptBuffer(content, bytes.path);
        takeStream(FileStreamPtr(new FileStream(bytes.path, std::move(content))));
    }
    return bytes;
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    const std::string path = resolvePath(fileName);
    if (const DownloadBytes download = findDownload(path)) return std::string(download->begin(), download->end());

    std::string buffer = readWholeFile(path);
    decryptBuffer(buffer, path);
    return buffer;
}

void ResourceManager::readFileStream(const std::string& fileName, std::iostream& out)
{
    const std::string buffer = readFileContents(fileName);
    if (buffer.empty()) {
        out.clear(std::ios::eofbit);
        return;
    }
    out.clear();
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.seekg(0, std::ios::beg);
}

bool ResourceManager::decryptBuffer(std::string& buffer, const std::string& fileName)
{
    if (buffer.size() <= 4 || buffer.compare(0, 4, "ENC3") != 0) return false;
    if (m_bufferDecrypter) return m_bufferDecrypter(buffer);
    return Encryption::decryptResourceBuffer(buffer, fileName);
}

bool ResourceManager::isEncryptedOrCompressed(const std::string& resolvedPath)
{
    std::string header;
    if (const DownloadBytes download = findDownload(resolvedPath)) {
        if (download->size() < 10) return false;
        header.assign(download->begin(), download->begin() + 10);
    } else {
        PhysfsFile file(openReadNamed(resolvedPath));
        if (!file.handle)
            stdext::throw_exception(stdext::format("unable to open file '%s': %s", resolvedPath, openNamedError(resolvedPath)));
        header.resize(10);
        const PHYSFS_sint64 got = PHYSFS_readBytes(file.handle, header.data(), 10);
        header.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    if (header.size() != 10) return false;
    return header.compare(0, 4, "ENC3") == 0 ||
           (static_cast<uint8>(header[0]) == 0x1F && static_cast<uint8>(header[1]) == 0x8B &&
            static_cast<uint8>(header[2]) == 0x08);
}

FileStreamPtr ResourceManager::openFile(const std::string& fileName, bool allowStreaming)
{
    const std::string path = resolvePath(fileName);

    // Files of the memory archive are in memory anyway; a handle open on them would keep the
    // archive from being unmounted when the data is replaced.
    const char* realDir = PHYSFS_isInit() ? PHYSFS_getRealDir(path.c_str()) : nullptr;
    const bool inMemoryArchive = m_memoryData && realDir && std::string(realDir) == "memory_data.zip";

    if (allowStreaming && !inMemoryArchive && !findDownload(path) && !isEncryptedOrCompressed(path)) {
        PHYSFS_File* handle = openReadNamed(path);
        if (!handle) stdext::throw_exception(stdext::format("unable to open file '%s': %s", path, openNamedError(path)));
        return FileStreamPtr(new FileStream(path, handle, false));
    }

    std::string content;
    if (const DownloadBytes download = findDownload(path)) {
        content.assign(download->begin(), download->end());
    } else {
        content = readWholeFile(path);
        decryptBuffer(content, path);
    }
    return FileStreamPtr(new FileStream(path, std::move(content)));
}

namespace {

// The mode the system gives a new file: 0666 less the umask, read where reading it changes nothing.
mode_t newFileMode()
{
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

bool ResourceManager::writeFileBuffer(const std::string& fileName, const uint8* data, uint32 size)
{
    return writeReplacing(fileName, data, size, false);
}

bool ResourceManager::writeOwnerOnlyFile(const std::string& fileName, const std::string& data)
{
    if (data.size() > UINT32_MAX) return false;
    return writeReplacing(fileName, reinterpret_cast<const uint8*>(data.data()), static_cast<uint32>(data.size()), true);
}

bool ResourceManager::writeReplacing(const std::string& fileName, const uint8* data, uint32 size, bool ownerOnly)
{
    // Written beside the file and moved over it once whole: a write failing part way (a full disk)
    // leaves the file before it, and never passes for a saved file.
    const std::string temporary = fileName + ".tmp";
    const std::string real = realWritePath(fileName);
    // A name that cannot be a file of the write directory fails before anything is made there.
    if (real.empty()) {
        const std::string why = !PHYSFS_isInit()         ? physfsErrorText()
                                : !PHYSFS_getWriteDir() ? PHYSFS_getErrorByCode(PHYSFS_ERR_NO_WRITE_DIR)
                                : !namesAFile(fileName) ? openNamedError(fileName)
                                                        : PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME);
        g_logger.error(stdext::format("unable to open file for writing '%s': %s", fileName, why));
        return false;
    }
    // A file that does not open for writing (made read-only) is not replaced behind its back.
    if (refusesWriting(fileName)) {
        g_logger.error(stdext::format("unable to open file for writing '%s': %s", fileName,
                                      PHYSFS_getErrorByCode(PHYSFS_ERR_PERMISSION)));
        return false;
    }
    // The temporary is its owner's alone before its first byte, and made anew: text that may be secret
    // is never readable by others while it is written, nor left so by a program ended part way.
    const std::string realTemporary = realWritePath(temporary);
    if (!realTemporary.empty()) {
        ::unlink(realTemporary.c_str());
        const int fd = ::open(realTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) ::close(fd);
    }
    PhysfsFile file(openWriteNamed(temporary));
    if (!file.handle) {
        g_logger.error(stdext::format("unable to open file for writing '%s': %s", fileName, openNamedError(temporary)));
        return false;
    }
    const bool written = PHYSFS_writeBytes(file.handle, data, size) == static_cast<PHYSFS_sint64>(size);
    const bool closed = PHYSFS_close(file.release()) != 0;
    if (!written || !closed) {
        g_logger.error(stdext::format("unable to write file '%s': %s", fileName, physfsErrorText()));
        PHYSFS_delete(temporary.c_str());
        return false;
    }
    // The file keeps its permissions; a new one gets those the system gives new files.
    if (!realTemporary.empty()) {
        if (ownerOnly)
            ::chmod(realTemporary.c_str(), S_IRUSR | S_IWUSR);
        else if (!copyFileMode(real, realTemporary))
            ::chmod(realTemporary.c_str(), newFileMode());
    }
    if (!replaceFile(temporary, fileName)) {
        PHYSFS_delete(temporary.c_str());
        return false;
    }
    return true;
}

bool ResourceManager::writeFileContents(const std::string& fileName, const std::string& data)
{
    if (data.size() > UINT32_MAX) return false;
    return writeFileBuffer(fileName, reinterpret_cast<const uint8*>(data.data()), static_cast<uint32>(data.size()));
}

std::string ResourceManager::realWritePath(const std::string& fileName) const
{
    const char* writeDir = PHYSFS_isInit() ? PHYSFS_getWriteDir() : nullptr;
    if (!writeDir || namesADirectory(fileName) || !namesAFile(fileName)) return {};
    // A ".." element would climb out of it; "notes..txt" is a name like any other. The file system
    // refuses "." elements, backslashes and colons: such a name must not reach a file here either.
    if (fileName.find_first_of("\\:") != std::string::npos) return {};
    for (size_t start = 0; start <= fileName.size();) {
        const size_t end = std::min(fileName.find('/', start), fileName.size());
        const std::string_view element(fileName.data() + start, end - start);
        if (element == ".." || element == ".") return {};
        start = end + 1;
    }
    std::string real = writeDir;
    if (!real.empty() && real.back() != '/') real += '/';
    real += fileName.front() == '/' ? fileName.substr(1) : fileName;
    return real;
}

bool ResourceManager::refusesWriting(const std::string& fileName) const
{
    return refusesWritingAt(realWritePath(fileName));
}

bool ResourceManager::refusesWritingAt(const std::string& realPath)
{
    return !realPath.empty() && ::access(realPath.c_str(), F_OK) == 0 && ::access(realPath.c_str(), W_OK) != 0;
}

bool ResourceManager::copyFileMode(const std::string& file, const std::string& temporary)
{
    struct stat old;
    if (file.empty() || ::stat(file.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
    return ::chmod(temporary.c_str(), old.st_mode & 07777) == 0;
}

bool ResourceManager::replaceFile(const std::string& from, const std::string& to)
{
    const std::string realFrom = realWritePath(from);
    const std::string realTo = realWritePath(to);
    if (realFrom.empty() || realTo.empty() || !PHYSFS_exists(from.c_str())) return false;
    if (::rename(realFrom.c_str(), realTo.c_str()) == 0) return true;
    g_logger.error(stdext::format("unable to replace file '%s': %s", to, std::strerror(errno)));
    return false;
}

bool ResourceManager::writeFileStream(const std::string& fileName, std::istream& in)
{
    in.clear();
    const auto oldPos = in.tellg();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string buffer(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.clear();
    in.seekg(oldPos < 0 ? std::streampos(0) : oldPos);
    return writeFileContents(fileName, buffer);
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    PHYSFS_File* handle = openWriteNamed(fileName);
    if (!handle) stdext::throw_exception(stdext::format("failed to create file '%s': %s", fileName, openNamedError(fileName)));
    return FileStreamPtr(new FileStream(fileName, handle, true));
}

FileStreamPtr ResourceManager::appendFile(const std::string& fileName)
{
    PHYSFS_File* handle = PHYSFS_isInit() && namesAFile(fileName) ? PHYSFS_openAppend(fileName.c_str()) : nullptr;
    if (!handle) stdext::throw_exception(stdext::format("failed to append file '%s': %s", fileName, openNamedError(fileName)));
    return FileStreamPtr(new FileStream(fileName, handle, true));
}

bool ResourceManager::deleteFile(const std::string& fileName)
{
    const std::string path = resolvePath(fileName);
    // The root is the write directory itself, not a file: once gone, nothing could be saved. The file
    // system reads a name only up to a zero byte, so one holding it ("/\0x") could name the root too.
    if (path.find_first_not_of('/') == std::string::npos || !namesAFile(path)) return false;
    return PHYSFS_isInit() && PHYSFS_delete(path.c_str()) != 0;
}

bool ResourceManager::makeDir(const std::string& directory)
{
    return PHYSFS_isInit() && namesAFile(directory) && PHYSFS_mkdir(directory.c_str()) != 0;
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw)
{
    const std::string path = raw ? directoryPath : resolvePath(directoryPath);
    std::vector<std::string> files;
    char** list = PHYSFS_isInit() && namesAFile(path) ? PHYSFS_enumerateFiles(path.c_str()) : nullptr;
    if (!list) return files;
    const std::string prefix = (!path.empty() && path.back() == '/') ? path : path + "/";
    for (char** it = list; *it; ++it)
        files.push_back(fullPath ? prefix + *it : std::string(*it));
    PHYSFS_freeList(list);
    std::sort(files.begin(), files.end());
    return files;
}

bool ResourceManager::isFileType(const std::string& fileName, const std::string& type) const
{
    const std::string suffix = "." + type;
    return fileName.size() >= suffix.size() &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ResourceManager::guessFilePath(const std::string& fileName, const std::string& type) const
{
    if (isFileType(fileName, type)) return fileName;
    return fileName + "." + type;
}
