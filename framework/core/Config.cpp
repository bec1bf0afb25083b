#include <framework/core/Config.h>

#include <framework/markup/ZUMLDocument.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

Config::Config() : m_confsDoc(ZUMLDocument::create()) {}

Config::~Config() = default;

bool Config::load(const std::string& fileName)
{
    m_fileName = fileName;
    // A configuration that was unloaded and is bound again starts from an empty document.
    if (!m_confsDoc)
        m_confsDoc = ZUMLDocument::create();

    if (!g_resources.fileExists(fileName))
        return false;

    try {
        m_confsDoc = ZUMLDocument::parseFile(fileName);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to parse configuration file '%s': ", fileName) + e.what());
        copyAside();
        return false;
    }
}

void Config::copyAside()
{
    // The file stays bound and the next save replaces it: keep the user's text first.
    const std::string backup = m_fileName + ".bak";
    try {
        const std::string contents = g_resources.readFileContents(m_fileName);
        if (g_resources.writeFileContents(backup, contents)) {
            g_logger.warning(stdext::format("Configuration file '%s' was copied to '%s'", m_fileName, backup));
            return;
        }
    } catch (const stdext::exception&) {
    }
    g_logger.error(stdext::format("Unable to copy configuration file '%s' to '%s'", m_fileName, backup));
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
    if (!m_confsDoc->save(m_fileName))
        return false;
    // Settings can hold secrets that scripts stored there: readable by the user alone.
    g_resources.restrictToOwner(m_fileName);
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
