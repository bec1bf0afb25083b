#pragma once

// The resource layer over PhysicsFS: one global g_resources. Start-up runs on the main thread,
// everything after it on the logic thread, but the render thread resolves paths too (fonts, cursors,
// textures it loads itself): the layout name is the one setting both read, so it has a lock.
// PhysicsFS guards its search path.
// g_resources owns the bytes of the archive mounted from memory while it is mounted.
// Paths are virtual, "/"-separated, "/" being the union of the search path; sizes are bytes.
#include <filesystem>
#include <framework/resources/declarations.h>
#include <framework/stdext/types.h>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ZipArchive {
class Builder;
} // namespace ZipArchive

// The entry script's file name; every test for the entry script uses it.
extern const std::string g_initScriptName;

// PhysicsFS's last error on this thread as text, "unknown error" when it names none.
std::string physfsErrorText();

class ResourceManager
{
public:
    using ByteVector = std::vector<uint8>;
    using ByteVectorPtr = std::shared_ptr<ByteVector>;
    // Finished downloads laid over "/downloads": gets the text after "/downloads" (leading "/"
    // kept), answers the download's bytes or null. The answer keeps the bytes alive: the render
    // thread reads files too, while a later download of the same path replaces the record.
    using DownloadBytes = std::shared_ptr<const ByteVector>;
    using DownloadLookup = std::function<DownloadBytes(const std::string& name)>;
    // Unpacks an "ENC3" container in place; false leaves the content to be served as it stands.
    // Without one set, Encryption::decryptResourceBuffer does it.
    using BufferDecrypter = std::function<bool(std::string& buffer)>;

    // Start-up, search path, application name, embedded archive
    bool init(const char* argv0);
    void terminate();
    std::string discoverAppName();
    bool setupUserWriteDir(const std::string& appName, const std::string& compactName);
    bool findWorkDir();
    bool mountEmbeddedData(bool unmountFirst);
    // Offset of the archive appended to a program file's bytes, -1 when there is none.
    static int64 findEmbeddedArchive(const uint8* data, uint64 size);
    // The same for a program file of `size` bytes read from `file`, looking only where an appended
    // archive can be: its end record closes the file, and its offsets lead back to its first local
    // header (which findEmbeddedArchive would accept). -1 otherwise: an archive whose offsets lead
    // elsewhere could not be mounted from its first header either.
    static int64 findAppendedArchive(std::istream& file, uint64 size);
    bool mountMemoryData(const ByteVectorPtr& data);
    void unmountMemoryData();

    void setLayout(std::string layout);
    std::string getLayout() const;
    std::string getWorkDir() const { return "/"; }
    std::string getWriteDir() const;
    std::string getBinaryName() const;
    bool isLoadedFromMemory() const { return m_loadedFromMemory; }
    bool isLoadedFromArchive() const { return m_loadedFromArchive; }

    // Path resolution and file access
    std::string resolvePath(const std::string& path);
    // A relative name with the running script's directory put in front, as resolvePath puts it; any
    // other name unchanged, and every name off the script's thread. Work handed to another thread
    // completes its names first: no script runs there to complete them.
    std::string completeScriptPath(const std::string& path) const;
    bool fileExists(const std::string& fileName);
    bool directoryExists(const std::string& directoryName);
    std::string readFileContents(const std::string& fileName);
    void readFileStream(const std::string& fileName, std::iostream& out);
    FileStreamPtr openFile(const std::string& fileName, bool allowStreaming = false);
    // The bytes that openFile(fileName) holds in memory, read into memory that is not cleared first,
    // for loaders that parse a large file in place; `path` names the file as a stream of it does.
    // Throws as openFile does.
    struct FileBytes
    {
        std::string path;
        std::unique_ptr<uint8[]> data;
        size_t size = 0;
    };
    FileBytes readFileBytes(const std::string& fileName);
    bool isEncryptedOrCompressed(const std::string& resolvedPath);

    bool writeFileBuffer(const std::string& fileName, const uint8* data, uint32 size);
    bool writeFileContents(const std::string& fileName, const std::string& data);
    // As writeFileContents, for text that may hold secrets: readable by its owner alone from the first
    // byte on, whatever the mode of the file it replaces.
    bool writeOwnerOnlyFile(const std::string& fileName, const std::string& data);
    // The real path a name of the write directory has there; "" for a name that could leave it or
    // that the file system refuses.
    std::string realWritePath(const std::string& fileName) const;
    // A file of the write directory that stands but does not open for writing (made read-only): a save
    // fails on it rather than moving its replacement over it.
    bool refusesWriting(const std::string& fileName) const;
    // The same for a real path.
    static bool refusesWritingAt(const std::string& realPath);
    // Gives the file at real path `temporary` the permissions of the regular file at real path `file`,
    // which it is about to replace; false, changing nothing, when no such file stands.
    static bool copyFileMode(const std::string& file, const std::string& temporary);
    // An empty name, or one ending in "/", names a directory, not a file to save: the temporary a save
    // writes beside it (name + ".tmp") would be another file, inside that directory.
    static bool namesADirectory(const std::string& fileName) { return fileName.empty() || fileName.back() == '/'; }
    // Moves `from` over `to`, both in the write directory, in one step: `to` is either the old file or
    // the new one, never a part of either.
    bool replaceFile(const std::string& from, const std::string& to);
    bool writeFileStream(const std::string& fileName, std::istream& in);
    FileStreamPtr createFile(const std::string& fileName);
    FileStreamPtr appendFile(const std::string& fileName);
    bool deleteFile(const std::string& fileName);
    bool makeDir(const std::string& directory);
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath, bool fullPath = false,
                                                bool raw = false);

    bool isFileType(const std::string& fileName, const std::string& type) const;
    std::string guessFilePath(const std::string& fileName, const std::string& type) const;

    // Encrypted container: every whole-file read passes through here (fileName names it in errors).
    bool decryptBuffer(std::string& buffer, const std::string& fileName);
    uint32 getChecksumMask() const { return m_checksumMask; }
    void setChecksumMask(uint32 mask) { m_checksumMask = mask; }

    // Seams to the neighbouring layers (and to tests).
    void setDownloadLookup(DownloadLookup lookup) { m_downloadLookup = std::move(lookup); }
    void setBufferDecrypter(BufferDecrypter decrypter) { m_bufferDecrypter = std::move(decrypter); }
    // The file scanned for an appended archive; init() sets it to the running program.
    void setProgramPath(const std::filesystem::path& path) { m_programPath = path; }
    const std::filesystem::path& getProgramPath() const { return m_programPath; }
    const ByteVectorPtr& getMemoryData() const { return m_memoryData; }
    // The data.zip beside the program or in the current directory that findWorkDir mounted; empty
    // when it took none of those.
    const std::filesystem::path& getDiskArchivePath() const { return m_diskArchivePath; }
    // Bumped by every init(): streams opened before a restart of the file system never touch it.
    uint32 getGeneration() const { return m_generation; }

    // Updates (data and program updates, encryption tool)
    // Defined in ResourceUpdates.cpp (crypto). Downloads are taken only with the SHA-256 digest
    // expected for them (lower- or upper-case hex); a missing or differing digest is an error and
    // nothing is replaced; so is an updateData that names no file. Every other failure of
    // updateData/updateExecutable/filesChecksums is fatal.
    std::string selfChecksum();
    std::string fileChecksum(const std::string& path);
    std::map<std::string, std::string> filesChecksums();
    std::string createArchive(const std::map<std::string, std::string>& files);
    std::map<std::string, std::string> unpackArchive(const std::string& dataOrPath);
    bool updateData(const std::set<std::string>& files, bool reMount,
                    const std::map<std::string, std::string>& sha256 = {});
    bool updateExecutable(std::string fileName, const std::string& sha256 = {});
    void copyRuntimeLibraries(const std::filesystem::path& programPath, const std::filesystem::path& writeDir);
    bool launchNewestBinary(const std::string& appName, const std::string& compactName);
    // End of updates

private:
    bool writeReplacing(const std::string& fileName, const uint8* data, uint32 size, bool ownerOnly);
    DownloadBytes findDownload(const std::string& path) const;
    std::string readWholeFile(const std::string& path);

    // The steps of updateData.
    DownloadBytes updateDownload(const std::string& name) const;
    bool downloadsMatch(const std::set<std::string>& files, const std::map<std::string, std::string>& sha256) const;
    bool rebuildDataArchive(const std::set<std::string>& files);
    bool writeDataArchive(ZipArchive::Builder& builder);
    bool remountDataArchive();

    std::filesystem::path m_programPath;
    std::filesystem::path m_writeDir;
    std::filesystem::path m_diskArchivePath;
    bool m_loadedFromMemory = false;
    bool m_loadedFromArchive = false;
    ByteVectorPtr m_memoryData;
    uint32 m_checksumMask = 0;
    mutable std::mutex m_layoutMutex;
    std::string m_layout;
    uint32 m_generation = 0;

    DownloadLookup m_downloadLookup;
    BufferDecrypter m_bufferDecrypter;
};

extern ResourceManager g_resources;
