#include <framework/core/Config.h>

#include <framework/markup/ZUMLDocument.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <filesystem>

namespace {

// Copies of a file that failed to parse: "<name>.bak", then "<name>.bak.1" and on, so a later failure
// never overwrites the user's text of an earlier one.
constexpr int kMaxBackups = 100;

// Whether two trees hold the same content: tags, null marks, values as scripts read them and children,
// in order. The first child of `saved` whose content differs is named in `lost`.
bool sameContent(const ZUMLNode& saved, const ZUMLNode& read, std::string& lost)
{
    const std::vector<ZUMLNodePtr> a = saved.children();
    const std::vector<ZUMLNodePtr> b = read.children();
    for (size_t i = 0; i < a.size(); ++i) {
        std::string inner;
        if (i >= b.size() || a[i]->tag() != b[i]->tag() || a[i]->isNull() != b[i]->isNull() ||
            a[i]->value<std::string>() != b[i]->value<std::string>() || !sameContent(*a[i], *b[i], inner)) {
            lost = a[i]->tag();
            return false;
        }
    }
    if (b.size() > a.size()) {
        lost = b[a.size()]->tag();
        return false;
    }
    return true;
}

// Where a configuration is read from. save() writes the name unchanged into the write directory,
// while reading resolves a relative name beside the running script: once that file was saved, it
// is the one to read, or every start would lose what the scripts stored.
std::string readPath(const std::string& fileName)
{
    if (fileName.empty() || fileName.front() == '/')
        return fileName;
    const std::string written = g_resources.realWritePath(fileName);
    std::error_code error;
    if (!written.empty() && std::filesystem::is_regular_file(written, error))
        return "/" + fileName;
    return fileName;
}

} // namespace

Config::Config() : m_confsDoc(ZUMLDocument::create()) {}

Config::~Config() = default;

bool Config::load(const std::string& fileName)
{
    m_fileName = fileName;
    // A configuration that was unloaded and is bound again starts from an empty document.
    if (!m_confsDoc)
        m_confsDoc = ZUMLDocument::create();

    const std::string path = readPath(fileName);
    if (!g_resources.fileExists(path))
        return false;

    try {
        m_confsDoc = ZUMLDocument::parseFile(path);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to parse configuration file '%s': ", fileName) + e.what());
        copyAside(path);
        return false;
    }
}

void Config::copyAside(const std::string& path)
{
    // The file stays bound and the next save replaces it: keep the user's text first, beside the
    // copies of earlier failures (a text already kept is not copied again).
    try {
        const std::string contents = g_resources.readFileContents(path);
        std::string backup = m_fileName + ".bak";
        for (int n = 1;; ++n) {
            const std::string kept = readPath(backup);
            if (!g_resources.fileExists(kept)) break;
            if (g_resources.readFileContents(kept) == contents) return;
            if (n > kMaxBackups) stdext::throw_exception("no free name");
            backup = stdext::format("%s.bak.%d", m_fileName, n);
        }
        if (g_resources.writeOwnerOnlyFile(backup, contents)) {
            g_logger.warning(stdext::format("Configuration file '%s' was copied to '%s'", m_fileName, backup));
            return;
        }
    } catch (const stdext::exception&) {
    }
    g_logger.error(stdext::format("Unable to copy configuration file '%s' aside", m_fileName));
}

bool Config::unload()
{
    if (!isLoaded())
        return false;
    m_confsDoc.reset();
    m_fileName.clear();
    return true;
}

bool Config::save()
{
    if (m_fileName.empty() || !m_confsDoc)
        return false;
    // The text must read back to the same content, or saving would lose settings (or the whole file
    // at the next start): then the file stays as it is.
    const std::string text = m_confsDoc->emit();
    std::string lost;
    bool readsBack = false;
    try {
        readsBack = sameContent(*m_confsDoc, *ZUMLDocument::parseString(text, m_fileName), lost);
        if (!readsBack)
            g_logger.error(stdext::format("Unable to save configuration file '%s': the key '%s' would not read back",
                                          m_fileName, lost));
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to save configuration file '%s': ", m_fileName) + e.what());
    }
    if (!readsBack)
        return false;

    // Written beside it and moved over it, so a failure never leaves half a file. Settings can hold
    // secrets that scripts stored there: readable by the user alone, from the first byte on.
    m_confsDoc->setSource(m_fileName);
    // A directory's temporary would be another file, replaced and then deleted when the move fails.
    if (ResourceManager::namesADirectory(m_fileName)) {
        g_logger.error(stdext::format("Unable to save configuration file '%s': it names no file to write", m_fileName));
        return false;
    }
    // Settings a user made read-only would not open for writing in place: they are not replaced either.
    if (g_resources.refusesWriting(m_fileName)) {
        g_logger.error(stdext::format("Unable to save configuration file '%s': it is read-only", m_fileName));
        return false;
    }
    const std::string temporary = m_fileName + ".tmp";
    if (!g_resources.writeOwnerOnlyFile(temporary, text)) {
        // Half the text, perhaps secrets, must not stay behind.
        g_resources.deleteFile(temporary);
        return false;
    }
    if (!g_resources.replaceFile(temporary, m_fileName)) {
        g_resources.deleteFile(temporary);
        return false;
    }
    return true;
}

bool Config::isLoaded() const
{
    return !m_fileName.empty() && m_confsDoc;
}

void Config::clear()
{
    if (m_confsDoc)
        m_confsDoc->clear();
}

void Config::setValue(const std::string& key, const std::string& value)
{
    if (key.empty() || !m_confsDoc)
        return;
    if (value.empty()) {
        remove(key);
        return;
    }
    m_confsDoc->addChild(ZUMLNode::createWithValue(key, value));
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    if (!m_confsDoc)
        return;
    remove(key);
    if (list.empty())
        return;
    const ZUMLNodePtr node = ZUMLNode::create(key, true);
    for (const std::string& item : list)
        node->writeIn(item);
    m_confsDoc->addChild(node);
}

std::string Config::getValue(const std::string& key)
{
    if (!m_confsDoc)
        return {};
    const ZUMLNodePtr child = m_confsDoc->get(key);
    return child ? child->value<std::string>() : std::string();
}

std::vector<std::string> Config::getList(const std::string& key)
{
    std::vector<std::string> list;
    if (!m_confsDoc)
        return list;
    if (const ZUMLNodePtr child = m_confsDoc->get(key)) {
        for (const ZUMLNodePtr& item : child->children())
            list.push_back(item->value<std::string>());
    }
    return list;
}

bool Config::exists(const std::string& key)
{
    return m_confsDoc && m_confsDoc->get(key);
}

void Config::remove(const std::string& key)
{
    if (!m_confsDoc)
        return;
    if (const ZUMLNodePtr child = m_confsDoc->get(key))
        m_confsDoc->removeChild(child);
}

void Config::setNode(const std::string& key, const ZUMLNodePtr& node)
{
    if (!m_confsDoc)
        return;
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const ZUMLNodePtr& node)
{
    if (!m_confsDoc || !node)
        return;
    const ZUMLNodePtr clone = node->clone();
    clone->setTag(key);
    clone->setUnique(true);
    m_confsDoc->addChild(clone);
}

ZUMLNodePtr Config::getNode(const std::string& key)
{
    return m_confsDoc ? m_confsDoc->get(key) : nullptr;
}

int Config::getNodeSize(const std::string& key)
{
    if (!m_confsDoc)
        return 0;
    const ZUMLNodePtr child = m_confsDoc->get(key);
    return child ? child->tagCount() : 0;
}
