#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/PhysfsWrite.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <physfs.h>

FileReplacement::FileReplacement(const std::string& fileName, const char* openError)
    : m_fileName(fileName), m_temporary(fileName + ".tmp")
{
    // A name holding a zero byte is refused: its temporary would be the file itself, emptied at once
    // and deleted with a failed write. A directory's name names no file, and its temporary would be
    // another file, emptied and deleted. A read-only file would not open for writing in place, so it is
    // not replaced either.
    const bool namesNoFile = ResourceManager::namesADirectory(fileName);
    const bool readOnly = !namesNoFile && g_resources.refusesWriting(fileName);
    PHYSFS_File* handle = namesNoFile || readOnly ? nullptr : openWriteNamed(m_temporary);
    if (!handle) {
        if (openError) stdext::throw_exception(stdext::format(openError, fileName));
        const std::string why = namesNoFile ? std::string("it names no file")
                                : readOnly  ? std::string(PHYSFS_getErrorByCode(PHYSFS_ERR_PERMISSION))
                                            : openNamedError(m_temporary);
        stdext::throw_exception(stdext::format("failed to create file '%s': %s", fileName, why));
    }
    m_stream = FileStreamPtr(new FileStream(fileName, handle, true));
}

FileReplacement::~FileReplacement()
{
    if (m_committed) return;
    try {
        m_stream->close();
    } catch (const stdext::exception&) {
        // The temporary goes in any case.
    }
    PHYSFS_delete(m_temporary.c_str());
}

void FileReplacement::write(const std::string& bytes)
{
    if (bytes.size() > UINT32_MAX)
        stdext::throw_exception(stdext::format("in file '%s': write failed: too large", m_fileName));
    m_stream->write(bytes.data(), static_cast<uint32>(bytes.size()));
}

void FileReplacement::commit()
{
    m_stream->flush();
    m_stream->close();
    // Written in place, the file kept its permissions: its replacement takes them over.
    ResourceManager::copyFileMode(g_resources.realWritePath(m_fileName), g_resources.realWritePath(m_temporary));
    if (!g_resources.replaceFile(m_temporary, m_fileName))
        stdext::throw_exception(stdext::format("failed to replace file '%s'", m_fileName));
    m_committed = true;
}
