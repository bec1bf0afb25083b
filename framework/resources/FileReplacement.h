#pragma once

// A file of the write directory written whole or not at all. The stream writes a sibling temporary,
// "<name>.tmp", which takes the file's name only on commit(): a save that fails midway (a full disk,
// a record that cannot be written) leaves the file before it as it was. A replacement let go without
// a commit deletes its temporary. Logic thread, like the savers that use it.
#include <framework/resources/declarations.h>
#include <string>

class FileReplacement
{
public:
    // Throws ResourceManager::createFile's error for `fileName`, or `openError` (its "%s" the file name)
    // when one is given.
    explicit FileReplacement(const std::string& fileName, const char* openError = nullptr);
    ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The stream names the file itself in its errors.
    FileStream& stream() { return *m_stream; }
    void write(const std::string& bytes);
    // Flushes and closes the stream and moves the temporary over the file, which keeps its permissions;
    // throws when any step fails.
    void commit();

private:
    std::string m_fileName;
    std::string m_temporary;
    FileStreamPtr m_stream;
    bool m_committed = false;
};
