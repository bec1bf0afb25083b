#pragma once

// One configuration file held as a markup document and edited through keyed values, lists
// and nodes; every key is the tag of one child of the document root.
// Thread: the logic thread (scripts), or start-up/shut-down code while it is not running.
// A Config owns its document; after unload() it holds none and answers empty/false.
#include <framework/core/declarations.h>
#include <framework/markup/declarations.h>
#include <framework/scripting/LuaObject.h>

#include <string>
#include <vector>

class Config : public LuaObject
{
public:
    Config();
    ~Config() override;

    // Binds the name first (a missing or unreadable file stays bound and is written on save),
    // then reads it. An unparsable file is copied aside to "<name>.bak" (or "<name>.bak.N" when
    // earlier copies hold other texts) before anything can overwrite it. A relative name that was
    // saved is read back from the write directory, where save() put it.
    bool load(const std::string& fileName);
    bool unload();
    // Writes the file only when its text reads back to the same content, by moving a new file over
    // it; false (logged) leaves the file as it was.
    bool save();
    void clear();

    void setValue(const std::string& key, const std::string& value);
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::string getValue(const std::string& key);
    std::vector<std::string> getList(const std::string& key);
    bool exists(const std::string& key);
    void remove(const std::string& key);

    void setNode(const std::string& key, const ZUMLNodePtr& node);
    void mergeNode(const std::string& key, const ZUMLNodePtr& node);
    ZUMLNodePtr getNode(const std::string& key);
    int getNodeSize(const std::string& key);

    const std::string& getFileName() const { return m_fileName; }
    bool isLoaded() const;

private:
    void copyAside(const std::string& path);

    std::string m_fileName;
    ZUMLDocumentPtr m_confsDoc;
};
