// The style registry and the creation of widget trees from style and UI files.
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <framework/ui/UIManager.h>

namespace {

// A style that declares a child of its own style would nest without end and overflow the stack.
constexpr int kMaxWidgetDepth = 100;
// Nor may styles that declare several widgets of the next style, level after level, multiply a few
// lines into more widgets than memory holds.
constexpr int kMaxTreeWidgets = 10000;

std::string trimmed(std::string text)
{
    stdext::trim(text);
    return text;
}

// A top-level node of a UI file declares a style when its tag holds "<", else it is the main widget.
bool isDeclaration(const ZUMLNodePtr& node)
{
    return node->tag().find('<') != std::string::npos;
}

// A "$" node is a state block of the widget's own style, with a colon or without: the style application
// reads it as one, so it names no child widget.
bool isStateBlock(const ZUMLNodePtr& node)
{
    return !node->tag().empty() && node->tag()[0] == '$';
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Styles

void UIManager::importStyleFromZUML(const ZUMLNodePtr& styleNode)
{
    const std::vector<std::string> parts = stdext::split(styleNode->tag(), "<");
    if (parts.size() != 2) throw ZUMLException(styleNode, "not a valid style declaration");
    std::string name = trimmed(parts[0]);
    const std::string base = trimmed(parts[1]);

    // The node belongs to its document and keeps its "#Name < Base" tag (renaming a filed node ends
    // the program); the bare name goes to the new style instead.
    const bool unique = !name.empty() && name[0] == '#';
    if (unique) {
        name.erase(0, 1);
        styleNode->writeAt("__unique", true);
    }

    if (const auto old = m_styles.find(name); old != m_styles.end() && !unique) {
        const ZUMLNodePtr oldUnique = old->second->get("__unique");
        if (oldUnique && oldUnique->value<bool>()) return;
    }

    const ZUMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle) throw stdext::exception(stdext::format("base style '%s', is not defined", base));
    const ZUMLNodePtr style = baseStyle->clone();
    // Uniqueness belongs to the "#" declaration, not to what derives from it: a derived style holding
    // its base's mark could never be declared again (a reloaded file would be ignored in silence).
    if (const ZUMLNodePtr inherited = style->get("__unique")) style->removeChild(inherited);
    style->merge(styleNode);
    style->setTag(name);
    m_styles[name] = style;
}

void UIManager::clearStyles()
{
    m_styles.clear();
}

ZUMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    if (const auto it = m_styles.find(styleName); it != m_styles.end()) return it->second;
    if (!stdext::starts_with(styleName, "UI")) return nullptr;
    // Every native class name is a usable base without a declaration.
    const ZUMLNodePtr style = ZUMLNode::create(styleName);
    style->writeAt("__class", styleName);
    m_styles[styleName] = style;
    return style;
}

std::string UIManager::getStyleClass(const std::string& styleName)
{
    const ZUMLNodePtr style = getStyle(styleName);
    if (!style) return {};
    return style->valueAtOr("__class", "");
}

bool UIManager::importStyle(const std::string& fileName)
{
    const std::string path = g_resources.guessFilePath(fileName, "zuui");
    return importDocumentStyles([&] { return ZUMLDocument::parseFile(path); }, path,
                                "bool UIManager::importStyle(std::string)");
}

bool UIManager::importStyleFromString(const std::string& text)
{
    const std::string source = g_lua.currentSourceDir(0);
    // Named as a directory (a file "<dir>" would put its relative paths in the directory above), so
    // that the styles' relative file names are the script's own.
    const std::string documentName = source.empty() ? source : source + "/";
    return importDocumentStyles([&] { return ZUMLDocument::parseString(text, documentName); }, source,
                                "bool UIManager::importStyleFromString(std::string)");
}

bool UIManager::importDocumentStyles(const std::function<ZUMLDocumentPtr()>& parse, const std::string& source,
                                     const char* signature)
{
    try {
        for (const ZUMLNodePtr& node : parse()->children())
            importStyleFromZUML(node);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("Failed to import UI styles from '%s': %s", source, e.what()),
                         signature);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Widgets

UIWidgetPtr UIManager::constructWidget(const std::string& className)
{
    const int results = g_lua.callGlobalField(className, "create");
    if (results <= 0) return nullptr;
    struct PopResults
    {
        int count;
        ~PopResults() { g_lua.pop(count); }
    } pop{results};
    return g_lua.readValue<UIWidgetPtr>(-results);
}

UIWidgetPtr UIManager::createWidgetFromZUML(const ZUMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    // Each call counts its own tree, also one a callback asks for while another tree is built.
    struct Count
    {
        int& count;
        const int saved;
        explicit Count(int& c) : count(c), saved(c) { c = 0; }
        ~Count() { count = saved; }
    } count(m_treeWidgets);
    return createWidgetTree(widgetNode, parent);
}

UIWidgetPtr UIManager::createWidgetTree(const ZUMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    if (++m_treeWidgets > kMaxTreeWidgets)
        throw stdext::exception(
            stdext::format("more than %d widgets in style '%s'", kMaxTreeWidgets, widgetNode->tag()));
    if (m_creationDepth >= kMaxWidgetDepth)
        throw stdext::exception(
            stdext::format("widgets nested deeper than %d levels in style '%s'", kMaxWidgetDepth, widgetNode->tag()));
    struct Depth
    {
        int& depth;
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(m_creationDepth);

    // Refused here, the caller gets nil instead of a widget its parent would not take.
    int levels = 1;
    for (UIWidgetPtr up = parent; up; up = up->getParent())
        ++levels;
    if (levels > UIWidget::kMaxTreeDepth)
        throw stdext::exception(stdext::format("widget of style '%s' would nest deeper than %d levels",
                                               widgetNode->tag(), UIWidget::kMaxTreeDepth));

    const ZUMLNodePtr style = getStyle(widgetNode->tag());
    if (!style) throw stdext::exception(stdext::format("'%s' is not a defined style", widgetNode->tag()));
    const ZUMLNodePtr workingStyle = style->clone();
    workingStyle->merge(widgetNode);

    const std::string className = workingStyle->valueAt("__class");
    const UIWidgetPtr widget = constructWidget(className);
    // Before any callback, so that "onCreate" already sees the parent.
    if (parent) parent->addChild(widget);
    if (!widget) throw stdext::exception(stdext::format("unable to create widget of type '%s'", className));
    // A destroyed parent takes no child: the widget made for it goes the way its children went.
    if (parent && parent->isDestroyed() && !widget->isDestroyed()) widget->destroy();

    // The caller gets nil on failure and could not reach a half-built tree: take it down here.
    try {
        widget->notifyField("onCreate");
        widget->setStyleFromNode(workingStyle);
        // A copy of the list: each child declaration leaves the working style once its widget exists.
        for (const ZUMLNodePtr& childNode : workingStyle->children()) {
            // A widget that a callback destroyed takes no child: one made now would have no owner.
            if (widget->isDestroyed()) break;
            if (childNode->isUnique() || isStateBlock(childNode)) continue;
            createWidgetTree(childNode, widget);
            workingStyle->removeChild(childNode);
        }
        widget->notifyField("onSetup");
    } catch (...) {
        widget->destroy();
        throw;
    }
    return widget;
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    try {
        return createWidgetFromZUML(ZUMLNode::create(styleName), parent);
    } catch (const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError,
                         stdext::format("failed to create widget from style '%s': %s", styleName, e.what()),
                         "UIWidgetPtr UIManager::createWidget(const std::string&, const UIWidgetPtr&)");
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIDocument(const ZUMLDocumentPtr& document, const UIWidgetPtr& parent)
{
    UIWidgetPtr mainWidget;
    try {
        for (const ZUMLNodePtr& node : document->children()) {
            if (isDeclaration(node))
                importStyleFromZUML(node);
            else if (mainWidget)
                throw stdext::exception("cannot have multiple main widgets in zuui files");
            else
                mainWidget = createWidgetFromZUML(node, parent);
        }
    } catch (...) {
        // The main widget stays in its parent; one without a parent, also one its own callbacks took
        // out of the parent given, has no owner left.
        if (mainWidget && !mainWidget->isDestroyed() && (!parent || !mainWidget->getParent())) mainWidget->destroy();
        throw;
    }
    return mainWidget;
}

UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string path = g_resources.guessFilePath(fileName, "zuui");
    try {
        return loadUIDocument(ZUMLDocument::parseFile(path), parent);
    } catch (const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("failed to load UI from '%s': %s", path, e.what()),
                         "UIWidgetPtr UIManager::loadUI(std::string, const UIWidgetPtr&)");
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& text, const UIWidgetPtr& parent)
{
    try {
        return loadUIDocument(ZUMLDocument::parseString(text, "(string)"), parent);
    } catch (const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("failed to load UI from string: %s", e.what()),
                         "UIWidgetPtr UIManager::loadUIFromString(const std::string&, const UIWidgetPtr&)");
        return nullptr;
    }
}
