// The style registry and widget creation from style and UI files, through the resource layer and the
// script classes' create functions, as scripts use them.
#include "UITest.h"

#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/format.h>
#include <framework/graphics/TextureManager.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

using ::testing::HasSubstr;

class StyleRegistry : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        m_sandbox = std::make_unique<WriteDirSandbox>("ui-styles");
        ASSERT_TRUE(m_sandbox->ok());
    }
    void TearDown() override
    {
        g_ui.clearStyles();
        UITest::TearDown();
        m_sandbox.reset();
    }

    void file(const std::string& name, const std::string& text) { writeFile(m_sandbox->writeDir() / name, text); }
    bool import(const std::string& text) { return g_ui.importStyleFromString(text); }
    // The style's children as "tag=value" words in order.
    static std::string lines(const ZUMLNodePtr& style)
    {
        std::string text;
        for (const ZUMLNodePtr& child : style->children())
            text += (text.empty() ? "" : " ") + child->tag() + "=" + child->rawValue();
        return text;
    }
    // The error lines logged since the last call, each cut to its first line (no traceback).
    std::vector<std::string> errors()
    {
        std::vector<std::string> found;
        for (const std::string& line : logged()) {
            if (line.rfind("ERROR: ", 0) == 0) found.push_back(line.substr(0, line.find('\n')));
        }
        return found;
    }
    UIWidgetPtr keep(const UIWidgetPtr& widget)
    {
        if (widget) m_kept.push_back(widget);
        return widget;
    }
    void destroyKept()
    {
        for (const UIWidgetPtr& widget : m_kept)
            if (!widget->isDestroyed()) widget->destroy();
        m_kept.clear();
    }

    std::unique_ptr<WriteDirSandbox> m_sandbox;
    std::vector<UIWidgetPtr> m_kept;
};

TEST_F(StyleRegistry, DerivedStylesInheritClassAndLinesWithTheirOwnWinning)
{
    ASSERT_TRUE(import("Base < UIWidget\n  width: 10\n  height: 20\n  color: red\n"
                       "Derived < Base\n  height: 30\n  opacity: 0.5\n"));
    // Lines stand in the order they were first read: the class line, made when "UIWidget" was first
    // asked for, after the parsed ones; a line a derived style sets again takes its own place.
    EXPECT_EQ(lines(g_ui.getStyle("Base")), "width=10 height=20 color=red __class=UIWidget");
    EXPECT_EQ(lines(g_ui.getStyle("Derived")), "width=10 color=red height=30 opacity=0.5 __class=UIWidget");
    EXPECT_EQ(g_ui.getStyle("Derived")->tag(), "Derived");
    EXPECT_EQ(g_ui.getStyleClass("Derived"), "UIWidget");

    // A later redefinition of the base does not reach styles already derived from it.
    ASSERT_TRUE(import("Base < UIWidget\n  width: 99\n"));
    EXPECT_EQ(g_ui.getStyle("Derived")->valueAt("width"), "10");
}

TEST_F(StyleRegistry, UniqueStylesYieldOnlyToUniqueDeclarations)
{
    const ZUMLDocumentPtr document = ZUMLDocument::parseString("#Only < UIWidget\n  width: 1\n", "only.zuui");
    g_ui.importStyleFromZUML(document->children().at(0));
    // The document's node keeps its tag; the registry has the bare name.
    EXPECT_EQ(document->children().at(0)->tag(), "#Only < UIWidget");
    EXPECT_EQ(g_ui.getStyle("#Only"), nullptr);
    EXPECT_EQ(g_ui.getStyle("Only")->valueAt("__unique"), "true");

    ASSERT_TRUE(import("Only < UIWidget\n  width: 2\n"));
    EXPECT_EQ(g_ui.getStyle("Only")->valueAt("width"), "1");
    ASSERT_TRUE(import("#Only < UIWidget\n  width: 3\n"));
    EXPECT_EQ(g_ui.getStyle("Only")->valueAt("width"), "3");
}

// Only a "#" makes a style unique: one derived from a unique style is replaced by its next declaration,
// as when its file is imported again.
TEST_F(StyleRegistry, StylesDerivedFromAUniqueStyleAreNotUniqueThemselves)
{
    ASSERT_TRUE(import("#Frame < UIWidget\n  width: 5\nFramed < Frame\n  height: 1\n"));
    ASSERT_TRUE(import("Framed < Frame\n  height: 2\n"));
    EXPECT_EQ(g_ui.getStyle("Framed")->valueAt("height"), "2");
    EXPECT_EQ(g_ui.getStyle("Framed")->valueAt("width"), "5");
    EXPECT_EQ(g_ui.getStyle("Framed")->get("__unique"), nullptr);
    // The unique base itself still yields only to a unique declaration.
    ASSERT_TRUE(import("Frame < UIWidget\n  width: 6\n"));
    EXPECT_EQ(g_ui.getStyle("Frame")->valueAt("width"), "5");
}

TEST_F(StyleRegistry, ClassStylesAreMadeOnDemandOnlyForUINames)
{
    const ZUMLNodePtr textEdit = g_ui.getStyle("UITextEdit");
    ASSERT_NE(textEdit, nullptr);
    EXPECT_EQ(lines(textEdit), "__class=UITextEdit");
    EXPECT_EQ(g_ui.getStyle("UITextEdit"), textEdit);
    EXPECT_EQ(g_ui.getStyle("Window"), nullptr);
    EXPECT_EQ(g_ui.getStyleClass("Window"), "");
    EXPECT_EQ(eval("return g_ui.getStyle('Window')"), "nil");
    EXPECT_EQ(eval("return g_ui.getStyle('UIWidget').__class"), "UIWidget");

    g_ui.clearStyles();
    ASSERT_TRUE(import("Window < UIWidget\n"));
    EXPECT_EQ(eval("return g_ui.getStyleClass('Window')"), "UIWidget");
}

TEST_F(StyleRegistry, BadDeclarationsFailWithTheirMessageAndKeepWhatCameBefore)
{
    const struct
    {
        const char* markup;
        const char* error;
    } cases[] = {
        {"Kept1 < UIWidget\nA < B < C\n", "not a valid style declaration"},
        {"Kept2 < UIWidget\nLonely\n", "not a valid style declaration"},
        {"Kept3 < UIWidget\nOrphan < Missing\n", "base style 'Missing', is not defined"},
        {"Kept4 < UIWidget\n\tTabbed < UIWidget\n", "indentation with tabs are not allowed"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(import(c.markup)) << c.markup;
        const std::vector<std::string> found = errors();
        ASSERT_EQ(found.size(), 1u) << c.markup;
        EXPECT_THAT(found[0], HasSubstr("ERROR: Failed to import UI styles from '")) << c.markup;
        EXPECT_THAT(found[0], HasSubstr(c.error)) << c.markup;
    }
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    for (const char* kept : {"Kept1", "Kept2", "Kept3"})
        EXPECT_NE(g_ui.getStyle(kept), nullptr) << kept;
}

TEST_F(StyleRegistry, FilesAreFoundWithOrWithoutTheirType)
{
    file("styles/buttons.zuui", "Button < UIWidget\n  width: 40\n");
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons"));
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons.zuui"));
    EXPECT_EQ(g_ui.getStyle("Button")->valueAt("width"), "40");

    EXPECT_FALSE(g_ui.importStyle("/styles/missing"));
    const std::vector<std::string> found = errors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], HasSubstr("Failed to import UI styles from '/styles/missing.zuui': "));

    file("ui/window.zuui", "Panel < UIWidget\nPanel\n  id: main\n");
    for (const char* name : {"/ui/window", "/ui/window.zuui"}) {
        const UIWidgetPtr widget = keep(g_ui.loadUI(name, g_ui.getRootWidget()));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->getId(), "main");
        EXPECT_EQ(widget->getParent(), g_ui.getRootWidget());
    }
    EXPECT_EQ(g_ui.loadUI("/ui/none", nullptr), nullptr);
    EXPECT_THAT(errors(), ::testing::ElementsAre(HasSubstr("ERROR: failed to load UI from '/ui/none.zuui': ")));
    destroyKept();
}

// A script's style text has no file of its own: its relative paths are the script's directory's.
TEST_F(StyleRegistry, StylesAScriptImportsFindTheirFilesInItsDirectory)
{
    file("icons/dot.png", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 255, 255, 255})));
    g_lua.executeBuffer("g_ui.importStyleFromString('Iconed < UIWidget\\n  icon: dot.png\\n"
                        "  image-source: dot.png\\n')",
                        "@/icons/dialog.lua");
    const UIWidgetPtr widget = keep(g_ui.createWidget("Iconed", nullptr));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getIconPath(), "/icons/dot.png");
    EXPECT_TRUE(widget->getIcon());
    EXPECT_TRUE(widget->getImageTexture());
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    destroyKept();
    g_textures.clearCache();
}

// ---------------------------------------------------------------------------------------------------
// Widget creation

class WidgetCreation : public StyleRegistry
{
protected:
    void SetUp() override
    {
        StyleRegistry::SetUp();
        // Each class logs its construction; the fields log the callbacks with what they see then.
        run(R"lua(
            trace = {}
            local function note(text) trace[#trace + 1] = text end
            local function classOf(name)
              _G[name] = { create = function()
                local w = UIWidget.create()
                note(name .. '.create')
                w.onCreate = function(self)
                  note('onCreate ' .. self:getId():gsub('%d+', '#') .. ' parent=' .. (self:getParent() and self:getParent():getId() or 'nil'))
                end
                w.onSetup = function(self) note('onSetup ' .. self:getId() .. ' children=' .. self:getChildCount()) end
                return w
              end }
            end
            classOf('Box')
            classOf('Label')
            Nothing = { create = function() return nil end }
            Number = { create = function() return 42 end }
        )lua");
    }
    std::string trace()
    {
        const std::string text = eval("return table.concat(trace, '; ')");
        run("trace = {}");
        return text;
    }
};

TEST_F(WidgetCreation, CallbacksSurroundTheStyleAndTheChildrenInDeclarationOrder)
{
    const UIWidgetPtr window = keep(g_ui.loadUIFromString(R"(
BoxStyle < UIWidget
  __class: Box
LabelStyle < UIWidget
  __class: Label
  id: label
BoxStyle
  id: window
  LabelStyle
    id: first
  BoxStyle
    id: inner
    LabelStyle
  LabelStyle
    id: last
)",
                                                          g_ui.getRootWidget()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(trace(),
              "Box.create; onCreate widget# parent=root; "
              "Label.create; onCreate widget# parent=window; onSetup first children=0; "
              "Box.create; onCreate widget# parent=window; "
              "Label.create; onCreate widget# parent=inner; onSetup label children=0; onSetup inner children=1; "
              "Label.create; onCreate widget# parent=window; onSetup last children=0; "
              "onSetup window children=3");
    EXPECT_EQ(ids(window->getChildren()), "first inner last");
    // The child declarations left the widget's style as their widgets came to be.
    EXPECT_EQ(lines(window->getStyle()), "__class=Box id=window");
    destroyKept();
}

// A state block written without a colon is still a state block, not a child widget of a style "$on".
TEST_F(WidgetCreation, StateBlocksWithoutAColonMakeNoChildren)
{
    ASSERT_TRUE(import("Toggle < UIWidget\n  text: off\n  $on\n    text: on\n"));
    const UIWidgetPtr toggle = keep(g_ui.createWidget("Toggle", g_ui.getRootWidget()));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->hasChildren());
    toggle->setOn(true);
    EXPECT_EQ(toggle->getText(), "on");
    toggle->setOn(false);
    EXPECT_EQ(toggle->getText(), "off");
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    destroyKept();
}

TEST_F(WidgetCreation, FailedCreationsLogTheirMessageAndAttachNothing)
{
    ASSERT_TRUE(import("Classless < UIWidget\n  __class: ~\n"
                       "Empty < UIWidget\n  __class: Nothing\n"
                       "Numeric < UIWidget\n  __class: Number\n"
                       "Unbound < UIWidget\n  __class: NoSuchClass\n"));
    const struct
    {
        const char* style;
        const char* error;
    } cases[] = {
        {"Never", "'Never' is not a defined style"},
        {"Classless", "child node with tag '__class' not found"},
        {"Empty", "unable to create widget of type 'Nothing'"},
        {"Numeric", "attempt to cast a 'number' lua value to 'stdext::shared_object_ptr<UIWidget>'"},
        {"Unbound", "unable to create widget of type 'NoSuchClass'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(std::string("return g_ui.createWidget('") + c.style + "', g_ui.getRootWidget())"), "nil");
        const std::vector<std::string> found = errors();
        ASSERT_EQ(found.size(), 1u) << c.style;
        EXPECT_THAT(found[0], HasSubstr(std::string("ERROR: failed to create widget from style '") + c.style + "': "));
        EXPECT_THAT(found[0], HasSubstr(c.error)) << c.style;
        EXPECT_FALSE(g_ui.getRootWidget()->hasChildren()) << c.style;
    }
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    EXPECT_THAT(logged(), ::testing::IsEmpty());
    // Without a widget the parent was asked to adopt nothing, and said so.
    g_ui.createWidget("Empty", g_ui.getRootWidget());
    EXPECT_THAT(logged(), ::testing::Contains(HasSubstr("attempt to add a null child into a UIWidget")));
    EXPECT_THAT(eval("return select(2, pcall(g_ui.createWidgetFromZUML, { id = 'x' }, nil))"),
                HasSubstr("'' is not a defined style"));
}

TEST_F(WidgetCreation, BrokenUIFilesLogTheirMessage)
{
    const struct
    {
        const char* markup;
        const char* error;
    } cases[] = {
        {"UIWidget\n    id: deep\n", "invalid indentation depth, are you indenting correctly?"},
        {"UIWidget\n   id: odd\n", "must indent every 2 spaces"},
        {"UIWidget\n\tid: tabbed\n", "indentation with tabs are not allowed"},
        {"A < B < UIWidget\nUIWidget\n", "not a valid style declaration"},
        {"UIWidget\n  id: parent\n  Undeclared\n", "'Undeclared' is not a defined style"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g_ui.loadUIFromString(c.markup, g_ui.getRootWidget()), nullptr) << c.markup;
        const std::vector<std::string> found = errors();
        ASSERT_EQ(found.size(), 1u) << c.markup;
        EXPECT_THAT(found[0], HasSubstr("ERROR: failed to load UI from string: ")) << c.markup;
        EXPECT_THAT(found[0], HasSubstr(c.error)) << c.markup;
        // Nothing made before the failure is left attached.
        EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0) << c.markup;
        g_ui.getRootWidget()->destroyChildren();
    }
    EXPECT_EQ(g_ui.loadUIFromString("Only < UIWidget\n", nullptr), nullptr) << "no main widget";
    EXPECT_THAT(errors(), ::testing::IsEmpty());
}

TEST_F(WidgetCreation, ASecondMainWidgetIsRefusedAndTheFirstStays)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    EXPECT_EQ(eval("return g_ui.loadUIFromString('UIWidget\\n  id: one\\nUIWidget\\n  id: two\\n', "
                   "g_ui.getRootWidget())"),
              "nil");
    std::vector<std::string> found = errors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], HasSubstr("ERROR: failed to load UI from string: cannot have multiple main widgets in zuui "
                                    "files"));
    EXPECT_EQ(root->getChildCount(), 1);
    EXPECT_EQ(eval("return g_ui.getRootWidget():getChildById('one'):getId()"), "one");

    // The same from a file; without a parent the first widget has no owner and goes.
    file("two.zuui", "UIWidget\n  id: three\nUIWidget\n  id: four\n");
    EXPECT_EQ(g_ui.loadUI("/two", root), nullptr);
    EXPECT_EQ(g_ui.loadUI("/two", nullptr), nullptr);
    found = errors();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_THAT(found[1], HasSubstr("ERROR: failed to load UI from '/two.zuui': cannot have multiple main widgets"));
    EXPECT_EQ(root->getChildCount(), 2);
    ASSERT_NE(root->getChildById("three"), nullptr);
    root->destroyChildren();

    // So does one that any later declaration fails after (the fixture fails a widget left undestroyed).
    EXPECT_EQ(g_ui.loadUIFromString("UIWidget\n  id: five\nLater < Undeclared\n", nullptr), nullptr);
    EXPECT_THAT(errors(), ::testing::ElementsAre(HasSubstr("base style 'Undeclared', is not defined")));

    // And one given a parent that its own callback took it out of.
    EXPECT_EQ(g_ui.loadUIFromString("UIWidget\n  id: six\n  @onSetup: self:getParent():removeChild(self)\n"
                                    "Later < Undeclared\n",
                                    root),
              nullptr);
    EXPECT_THAT(errors(), ::testing::ElementsAre(HasSubstr("base style 'Undeclared', is not defined")));
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(WidgetCreation, AStyleThatContainsItselfStopsWithAnError)
{
    ASSERT_TRUE(import("Loop < UIWidget\n  Loop\n"));
    EXPECT_EQ(g_ui.createWidget("Loop", g_ui.getRootWidget()), nullptr);
    const std::vector<std::string> found = errors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], HasSubstr("widgets nested deeper than 100 levels in style 'Loop'"));
    g_ui.getRootWidget()->destroyChildren();
}

TEST_F(WidgetCreation, AStyleThatMultipliesItsWidgetsStopsWithAnError)
{
    // Each level declares two widgets of the next: a few lines that would make 2^14 widgets (at 30
    // levels, more than memory holds).
    std::string text;
    for (int level = 0; level < 14; ++level)
        text += stdext::format("L%d < UIWidget\n  L%d\n  L%d\n", level, level + 1, level + 1);
    ASSERT_TRUE(import(text + "L14 < UIWidget\n"));
    EXPECT_EQ(g_ui.createWidget("L0", g_ui.getRootWidget()), nullptr);
    const std::vector<std::string> found = errors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], HasSubstr("more than 10000 widgets in style 'L"));
    EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0);
}

TEST_F(WidgetCreation, ScriptsGetCastAndNilErrors)
{
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"g_ui.loadUIFromString('UIWidget', 7)",
         "attempt to cast a 'number' lua value to 'stdext::shared_object_ptr<UIWidget>'"},
        {"UIWidget.setBorderWidth(nil, 1)", "failed to call a member function because the passed object is nil"},
        {"g_ui.getRootWidget():setColor(true)", "attempt to cast a 'boolean' lua value to '"},
        {"UIWidget.getImageRect(nil)", "failed to call a member function because the passed object is nil"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(errorOf(c.call), HasSubstr(c.error)) << c.call;
    EXPECT_FALSE(g_ui.getRootWidget()->hasChildren());
}

// A child's "onCreate" that closes the window being built: the declarations after it make nothing, since
// the window takes no child any more (the fixture fails a widget left undestroyed).
TEST_F(WidgetCreation, AWidgetDestroyedWhileBuiltMakesNoMoreChildren)
{
    run(R"lua(
      Closer = { create = function()
        local w = UIWidget.create()
        w.onCreate = function(self) self:getParent():destroy() end
        return w
      end }
    )lua");
    ASSERT_TRUE(import("CloserStyle < UIWidget\n  __class: Closer\n"));
    const UIWidgetPtr window = g_ui.loadUIFromString(
        "UIWidget\n  id: window\n  CloserStyle\n  UIWidget\n    id: later\n", g_ui.getRootWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isDestroyed());
    EXPECT_FALSE(g_ui.getRootWidget()->hasChildren());
}

// A widget made for a parent that is already destroyed goes the way of that parent's children: it is
// destroyed, not left without an owner (the fixture fails a widget left undestroyed).
TEST_F(WidgetCreation, AWidgetMadeForADestroyedParentIsDestroyed)
{
    const UIWidgetPtr dead = make("dead");
    dead->destroy();
    setGlobalObject("dead", dead);
    run("made = { g_ui.createWidget('UIWidget', dead), g_ui.loadUIFromString('UIWidget', dead) }");
    for (const char* index : {"1", "2"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(eval(std::string("return tostring(made[") + index + "]:isDestroyed())"), "true");
        EXPECT_EQ(eval(std::string("return tostring(made[") + index + "]:getParent())"), "nil");
    }
    run("made = nil");
    g_lua.fullGarbageCollect();
    EXPECT_THAT(logged(), ::testing::Each(::testing::Not(HasSubstr("was not explicitly destroyed"))));
}

} // namespace
