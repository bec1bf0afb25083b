// ZUML thing files: patches of loaded thing types (opacity, a custom image, two attributes), by
// category tag and decimal id.
#include <client/data/ThingTypeManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>

namespace {

// False for a tag that names no category.
bool categoryOfTag(const std::string& tag, ThingCategory& category)
{
    static const std::pair<const char*, ThingCategory> tags[] = {{"items", ThingCategory::Item},
                                                                 {"creatures", ThingCategory::Creature},
                                                                 {"effects", ThingCategory::Effect},
                                                                 {"missiles", ThingCategory::Missile}};
    for (const auto& [name, value] : tags) {
        if (tag != name) continue;
        category = value;
        return true;
    }
    return false;
}

} // namespace

bool ThingTypeManager::loadZuml(std::string file)
{
    file = g_resources.guessFilePath(file, "zuml");
    try {
        const ZUMLDocumentPtr doc = ZUMLDocument::parseFile(file);
        for (const ZUMLNodePtr& categoryNode : doc->children()) {
            ThingCategory category;
            if (!categoryOfTag(categoryNode->tag(), category))
                throw ZUMLException(categoryNode, "not a valid thing category");
            for (const ZUMLNodePtr& node : categoryNode->children()) {
                uint16 id;
                if (!stdext::try_from_string(node->tag(), id))
                    throw ZUMLException(
                        node, stdext::format("failed to cast node tag '%s' to type 'unsigned short'", node->tag()));
                const ThingTypePtr& type = getThingType(id, category);
                // Null after the client's stop as well.
                if (!type || type->isNull()) throw ZUMLException(node, "thing not found");
                type->unserializeZuml(node);
            }
        }
    } catch (const stdext::exception& e) {
        // The closing quote after the message is the log line as it has always been.
        g_logger.error(stdext::format("Failed to read dat zuml '%s': %s'", file, e.what()));
        return false;
    }
    return true;
}

void ThingType::unserializeZuml(const ZUMLNodePtr& node)
{
    for (const ZUMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "opacity") {
            setOpacity(child->value<float>());
        } else if (tag == "notprewalkable") {
            setAttribute(ThingAttr::NotPreWalkable, child->value<bool>());
        } else if (tag == "image") {
            // Textures built from the old image or sprites would keep showing them.
            setCustomImage(child->value());
            unloadTextures();
        } else if (tag == "full-ground") {
            if (child->value<bool>())
                setFlag(ThingAttr::FullGround);
            else
                removeAttribute(ThingAttr::FullGround);
        }
    }
}
