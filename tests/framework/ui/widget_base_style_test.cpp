// The base style: every base key of a style node, the failures that stop a parse, the script fields,
// layouts and anchors from styles, the icon, and the widget's own drawing (background, icon, border)
// read back from the recorded draw queue.
#include "UITest.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextureManager.h>
#include <framework/stdext/cast.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIVerticalLayout.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

// "#rrggbbaa" with each channel rounded, so that 8-bit colours read back as written.
std::string hex(const Color& c)
{
    // One character for '#', eight hex digits and the closing zero make exactly ten. This holds
    // for channels between 0 and 1, which print as two digits each.
    char text[10];
    // Rounding matters because a channel is stored as a float: a product that lands just below 128
    // would be cut to 7f by a plain cast, where rounding gives 80.
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", int(std::lround(c.rF() * 255)),
                  int(std::lround(c.gF() * 255)), int(std::lround(c.bF() * 255)), int(std::lround(c.aF() * 255)));
    return text;
}

// Gives each test a write directory of its own with an icon in it. The helpers style a widget from
// markup and read single items of the recorded draw queue.
class WidgetBaseStyle : public UITest
{
protected:
    // The base fixture is set up first and taken down after the texture cache is cleared; TearDown
    // runs these steps in reverse.
    void SetUp() override
    {
        UITest::SetUp();
        sandbox = std::make_unique<WriteDirSandbox>("ui-base");
        // Without the directory the icon cannot be written, so the set-up stops here.
        ASSERT_TRUE(sandbox->ok());
        // 16 x 16, each texel (x, y) coded in red and green.
        std::vector<uint8> texels;
        // Rows are the outer loop, since the image data is laid out row by row. Texel (3, 2) gets
        // red 48 and green 32, and the largest value, 15 * 16 = 240, still fits a byte.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                texels.insert(texels.end(), {uint8(x * 16), uint8(y * 16), 0, 255});
        writeFile(sandbox->writeDir() / "icons/icon16.png",
                  pngtest::makePng(16, 16, 8, 6, pngtest::rgbaRows(16, texels)));
    }
    // The texture manager is global and outlives the fixture. Its cache is emptied so that the
    // next test loads its icon from its own directory, and the sandbox goes last, after the base
    // fixture has finished.
    void TearDown() override
    {
        g_textures.clearCache();
        UITest::TearDown();
        sandbox.reset();
    }

    // A widget styled by the markup (one node), as a style file gives it.
    UIWidgetPtr styled(const std::string& markup, const UIWidgetPtr& parent = nullptr)
    {
        // The id is fixed, because the tests look for the widget by the name 'w' in error messages
        // and among the root's children.
        const UIWidgetPtr widget = make("w");
        // The parent comes before the style: anchors in the style are hooked to the parent while
        // it is applied and fail if there is none.
        if (parent) parent->addChild(widget);
        widget->setStyleFromNode(style(markup));
        return widget;
    }

    // The rectangle of a filled item. For an item of another kind it gives an empty rectangle at
    // (-1, -1), so the caller's comparison fails with a readable value instead of a null access.
    // The index must be in range, so callers check the queue's size first.
    static Rect filled(const DrawQueuePtr& queue, size_t i)
    {
        const auto* item = dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(i));
        return item ? item->getRect() : Rect(-1, -1, 0, 0);
    }

    // Held by pointer so that SetUp and TearDown decide when the directory appears and goes,
    // rather than the fixture's constructor and destructor.
    std::unique_ptr<WriteDirSandbox> sandbox;
};

TEST_F(WidgetBaseStyle, EveryKeyAppliesAsItsTableSays)
{
    // The loop opens each node with "Widget" and a two-space indent, so a further key in the
    // markup brings its own line break and indent. A one-axis background offset moves only the
    // near edge: with x = 5 the box 0 0 10 10 becomes 5 0 5 10. The two-axis offset moves the
    // whole box to 5 5 10 10.
    const struct
    {
        const char* markup;
        // Turns what the row is about into text, so that rows with quite different getters share
        // one comparison.
        std::function<std::string(UIWidget&)> read;
        const char* expected;
    } cases[] = {
        {"color: #102030", [](UIWidget& w) { return hex(w.getColor()); }, "#102030ff"},
        {"rect: 10 20 30 40\n  x: 5", [](UIWidget& w) { return stdext::to_string(w.getRect()); }, "5 20 30 40"},
        {"rect: 10 20 30 40\n  y: 5\n  width: 7", [](UIWidget& w) { return stdext::to_string(w.getRect()); },
         "10 5 7 40"},
        {"size: 30 40\n  pos: 1 2\n  height: 3", [](UIWidget& w) { return stdext::to_string(w.getRect()); },
         "1 2 30 3"},
        {"background: red\n  background-color: #00ff0080", [](UIWidget& w) { return hex(w.getBackgroundColor()); },
         "#00ff0080"},
        {"background-rect: 0 0 10 10\n  background-offset-x: 5",
         [](UIWidget& w) { return stdext::to_string(w.getBackgroundRect()); }, "5 0 5 10"},
        {"background-rect: 0 0 10 10\n  background-offset: 5 5",
         [](UIWidget& w) { return stdext::to_string(w.getBackgroundRect()); }, "5 5 10 10"},
        {"background-offset-y: 3\n  background-size: 4 6",
         [](UIWidget& w) { return stdext::to_string(w.getBackgroundRect()); }, "0 3 4 6"},
        {"icon-rect: 1 2 3 4\n  icon-width: 9\n  icon-clip: 0 0 8 8\n  icon-offset-y: 7\n  icon-align: bottom right",
         [](UIWidget& w) {
             // icon-width replaces the 3 from icon-rect, while the offset is stored apart and
             // leaves the rectangle alone. The last number is the alignment, 2 for right plus 8
             // for bottom.
             return stdext::to_string(w.getIconRect()) + "|" + stdext::to_string(w.getIconClip()) + "|" +
                    stdext::to_string(w.getIconOffset()) + "|" + std::to_string(w.getIconAlign());
         },
         "1 2 9 4|0 0 8 8|0 7|10"},
        {"opacity: 1.5\n  rotation: 370",
         [](UIWidget& w) { return stdext::to_string(w.getOpacity()) + " " + stdext::to_string(w.getRotation()); },
         "1 370"},
        {"opacity: -2", [](UIWidget& w) { return stdext::to_string(w.getOpacity()); }, "0"},
        {"phantom: true\n  draggable: true\n  focusable: false\n  auto-draw: false\n  clipping: true\n  fixed-size: "
         "true",
         [](UIWidget& w) {
             // One digit per flag in the order of the keys, so 110011 means that focusable and
             // auto-draw are the two switched off.
             return std::to_string(w.isPhantom()) + std::to_string(w.isDraggable()) + std::to_string(w.isFocusable()) +
                    std::to_string(w.isAutoDraw()) + std::to_string(w.isClipping()) + std::to_string(w.isFixedSize());
         },
         "110011"},
        {"checked: true\n  on: true\n  enabled: false\n  visible: false",
         [](UIWidget& w) {
             // Reads the explicit flags, since the effective ones would also depend on the
             // widget's parents.
             return std::to_string(w.isChecked()) + std::to_string(w.isOn()) + std::to_string(w.isExplicitlyEnabled()) +
                    std::to_string(w.isExplicitlyVisible());
         },
         "1100"},
        {"border-width: 3\n  border-width-left: 1\n  border-color: blue\n  border-color-top: red",
         [](UIWidget& w) {
             // The single-side keys come after the ones for all sides and override only their own
             // side: 3 for top and right, 1 for left.
             return std::to_string(w.getBorderTopWidth()) + std::to_string(w.getBorderRightWidth()) +
                    std::to_string(w.getBorderLeftWidth()) + " " + hex(w.getBorderTopColor()) + " " +
                    hex(w.getBorderLeftColor());
         },
         "331 #ff0000ff #0000ffff"},
        {"border: 2 green",
         [](UIWidget& w) { return std::to_string(w.getBorderBottomWidth()) + " " + hex(w.getBorderRightColor()); },
         "2 #00ff00ff"},
        {"cursor: text", [](UIWidget& w) { return std::to_string(w.isChangingCursorImage()); }, "1"},
        {"cursor: text\n  change-cursor-image: false",
         [](UIWidget& w) { return std::to_string(w.isChangingCursorImage()); }, "0"},
        {"auto-focus: first", [](UIWidget& w) { return std::to_string(w.getAutoFocusPolicy()); }, "1"},
    };
    for (const auto& c : cases) {
        // A new widget for each row, so that every key is measured against the defaults.
        const UIWidgetPtr w = styled(std::string("Widget\n  ") + c.markup);
        EXPECT_EQ(c.read(*w), c.expected) << c.markup;
        // logged() hands over the lines since its last call, so a message belongs to the row that
        // caused it.
        EXPECT_THAT(logged(), ::testing::IsEmpty()) << c.markup;
        w->destroy();
    }
}

TEST_F(WidgetBaseStyle, MarginAndPaddingTakeOneToFourWords)
{
    // Missing words are filled as in CSS: two words are vertical and horizontal, and with three
    // the left side repeats the right one. Five words fit no form, and the values from before
    // stay.
    const struct
    {
        const char* words;
        const char* sides; // top right bottom left
    } cases[] = {
        {"7", "7 7 7 7"}, {"1 2", "1 2 1 2"}, {"1 2 3", "1 2 3 2"}, {"1 2 3 4", "1 2 3 4"}, {"1 2 3 4 5", "9 9 9 9"},
    };
    // Takes the sides clockwise from the top, the order in which the style words are written.
    const auto sides = [](int t, int r, int b, int l) {
        return std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b) + " " + std::to_string(l);
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = make("w");
        // 9 occurs in none of the rows, so a key that was ignored can be told from one that was
        // applied or reset to 0.
        w->setMargin(9);
        w->setPadding(9);
        w->setStyleFromNode(style(std::string("Widget\n  margin: ") + c.words + "\n  padding: " + c.words));
        EXPECT_EQ(sides(w->getMarginTop(), w->getMarginRight(), w->getMarginBottom(), w->getMarginLeft()), c.sides)
            << c.words;
        EXPECT_EQ(sides(w->getPaddingTop(), w->getPaddingRight(), w->getPaddingBottom(), w->getPaddingLeft()), c.sides)
            << c.words;
        w->destroy();
    }
}

TEST_F(WidgetBaseStyle, ABadValueStopsTheParseWithItsMessageAndKeepsTheKeysBefore)
{
    // Its anchor layout is given by hand, so that the rows about bad anchor descriptions get past
    // the checks for a parent and for its layout.
    const UIWidgetPtr anchored = make("anchored");
    anchored->setLayout(stdext::make_shared_object<UIAnchorLayout>(anchored));
    // A parent gets an anchor layout with its first child unless it has another.
    const UIWidgetPtr plain = make("plain");
    plain->setLayout(stdext::make_shared_object<UIVerticalLayout>(plain));
    // The rows without a parent come to the first check, the one with the vertical layout to the
    // second, and those with the anchor layout to the words of the anchor itself. Each parent is
    // therefore chosen for the message the row wants to see.
    const struct
    {
        const char* markup;
        // Null stands for no parent. Otherwise it points at one of the two locals above, which
        // must stay alive while the table is used.
        const UIWidgetPtr* parent;
        const char* message;
    } cases[] = {
        {"border: 2", nullptr, "border param must have its width followed by its color"},
        {"border: 2 red 3", nullptr, "border param must have its width followed by its color"},
        {"border: 2 nocolor", nullptr, "string<char, std::char_traits<char>, std::allocator<char> >' to type 'Color'"},
        {"border: x red", nullptr, "string<char, std::char_traits<char>, std::allocator<char> >' to type 'int'"},
        {"margin: 1 x", nullptr, "string<char, std::char_traits<char>, std::allocator<char> >' to type 'int'"},
        {"padding-top: 1.5", nullptr, "failed to cast node value '1.5' to type 'int'"},
        {"layout: stack", nullptr, "cannot determine layout type"},
        {"anchors.top: parent.top", nullptr, "cannot create anchor, there is no parent widget!"},
        {"anchors.top: parent.top", &plain, "cannot create anchor, the parent widget doesn't use anchor layout!"},
        {"anchors.top: parent", &anchored, "invalid anchor description"},
        {"anchors.middle: parent.top", &anchored, "invalid anchor edge"},
        {"anchors.top: parent.middle", &anchored, "invalid anchor target edge"},
    };
    for (const auto& c : cases) {
        // The bad key sits between two good ones. The opacity before it must be kept, and the
        // rotation after it must never be reached.
        const UIWidgetPtr w = styled(std::string("Widget\n  opacity: 0.5\n  ") + c.markup + "\n  rotation: 9",
                                     c.parent ? *c.parent : nullptr);
        const std::vector<std::string> lines = logged();
        // Asserted, because the next checks read the first line. More than one line would mean
        // that the parse went on after the error.
        ASSERT_EQ(lines.size(), 1u) << c.markup;
        EXPECT_THAT(lines[0], ::testing::StartsWith("ERROR: failed to apply style to widget 'w': ")) << c.markup;
        // The line break and "at:" tie the text to the end of the message, so nothing may stand
        // between it and the place in the style.
        EXPECT_THAT(lines[0], ::testing::HasSubstr(std::string(c.message) + "\nat:")) << c.markup;
        EXPECT_FLOAT_EQ(w->getOpacity(), 0.5f) << c.markup;
        // 0 is the default rotation; 9 would mean that the parse had carried on.
        EXPECT_FLOAT_EQ(w->getRotation(), 0.0f) << c.markup;
        // Takes the widget off its parent, so that the next row finds the shared parents without
        // children.
        w->destroy();
    }
    // The widths come before the colour: a bad colour leaves them set.
    EXPECT_EQ(styled("Widget\n  border: 2 nocolor")->getBorderLeftWidth(), 2);
    // Takes the expected error of the line above out of the log.
    logged();
}

TEST_F(WidgetBaseStyle, LayoutsComeFromATypeWordOrAreTunedByChildren)
{
    // The short form: the value of the key itself names the type and no children follow.
    const UIWidgetPtr w = styled("Widget\n  layout: verticalBox");
    ASSERT_TRUE(w->getLayout());
    EXPECT_TRUE(w->getLayout()->isUIVerticalLayout());

    // The long form names the type in a child key, next to the settings for the new layout.
    const UIWidgetPtr grid = styled("Widget\n  layout:\n    type: grid\n    cell-size: 20 30");
    ASSERT_TRUE(grid->getLayout() && grid->getLayout()->isUIGridLayout());
    // Kept to compare the object itself later; a layout that was replaced by an equal one would
    // otherwise go unnoticed.
    const UILayoutPtr layout = grid->getLayout();
    // Children alone tune the layout in place.
    grid->mergeStyle(style("Widget\n  layout:\n    cell-size: 5 6"));
    // Without a type no new layout is made, so the pointer is still the same.
    EXPECT_EQ(grid->getLayout(), layout);
    // The static cast does no check of its own; the assertion on isUIGridLayout above is what
    // makes it valid.
    EXPECT_EQ(stdext::static_pointer_cast<UIGridLayout>(layout)->getCellSize(), Size(5, 6));
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

// The first key's pass runs the widget's script, which may drop the layout being tuned: the keys
// after it still go to that layout, which lives until they are read.
TEST_F(WidgetBaseStyle, LayoutKeysOutliveAScriptThatDropsTheLayout)
{
    // The two ways to lose the layout in mid-parse: the widget goes altogether, or it stays and
    // gets another layout.
    for (const char* drop : {"w:destroy()", "w:setLayout(UIVerticalLayout.create(w))"}) {
        SCOPED_TRACE(drop);
        // No child to move, so no later pass of the layout holds it.
        const UIWidgetPtr w = styled("Widget\n  layout: grid");
        setGlobalObject("w", w);
        // The handler removes itself before it drops the layout. Left in place, it could be called
        // again by a later pass and run the drop twice.
        run(std::string("function w.onLayoutUpdate() w.onLayoutUpdate = nil ") + drop + " end");
        // Three keys, because the handler runs with the pass the first one starts. The other two
        // are then read while the widget no longer holds the grid.
        w->mergeStyle(style("Widget\n  layout:\n    cell-size: 5 6\n    num-columns: 2\n    flow: true"));
        // The third character tells the rows apart: "w:destroy()" has a 'd' there, "w:setLayout"
        // an 's'. Only the first may leave a destroyed widget.
        EXPECT_EQ(w->isDestroyed(), drop[2] == 'd');
    }
}

TEST_F(WidgetBaseStyle, AnchorsFromStylesHookToTheParentAndNoneRemovesThem)
{
    const UIWidgetPtr parent = make("parent");
    parent->setLayout(stdext::make_shared_object<UIAnchorLayout>(parent));
    // An origin away from (0, 0) shows that anchors work with the parent's position and not just
    // its size.
    parent->setRect(Rect(10, 20, 100, 50));
    const UIWidgetPtr w =
        styled("Widget\n  size: 10 10\n  anchors.top: parent.top\n  anchors.right: parent.right", parent);
    // The layout pass runs on a poll and not while the style is applied.
    poll();
    // The parent's right edge is 10 + 100 - 1 = 109, so a widget 10 wide starts at 100. The top is
    // the parent's 20.
    EXPECT_EQ(w->getRect(), Rect(100, 20, 10, 10));
    // The first key removes the top anchor from before, and fill then ties all four sides, which
    // also overrides the size of 10 x 10.
    w->mergeStyle(style("Widget\n  anchors.top: none\n  anchors.fill: parent"));
    poll();
    EXPECT_EQ(w->getRect(), Rect(10, 20, 100, 50));
    EXPECT_THAT(logged(), ::testing::IsEmpty());

    // Without a parent the anchors only fail on the first application.
    const UIWidgetPtr orphan = make("orphan");
    // The state block shows whether a style is still applied after its anchors have failed once.
    orphan->setStyleFromNode(style("Widget\n  anchors.top: parent.top\n  $hover:\n    opacity: 0.5"));
    // Reading the log also empties it, so the check at the end sees only what the state change
    // adds.
    EXPECT_EQ(logged().size(), 1u);
    // Changing the state applies the style again. The anchors are skipped silently this time, and
    // the keys of the state block take effect.
    orphan->setState(Fw::HoverState, true);
    EXPECT_FLOAT_EQ(orphan->getOpacity(), 0.5f);
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(WidgetBaseStyle, ExpressionFieldsRunOnEveryApplicationFunctionsCompileOnce)
{
    // Each call returns the next multiple of ten, so the value in the field tells how often the
    // expression has run.
    run("calls = 0 function count() calls = calls + 1 return calls * 10 end");
    // The first field is an expression evaluated on the spot. The second is the body of a handler
    // that gets self, and the third is written as a whole function. The root is the parent so that
    // the script can find the widget by its id.
    const UIWidgetPtr w = styled("Widget\n  &seen: count()\n  @onClick: return self:getId()\n"
                                 "  @onDrop: function(self, dragged) return 'dropped' end",
                                 g_ui.getRootWidget());
    run("w = g_ui.getRootWidget():getChildById('w')");
    // 10 means one run so far. The handlers are called as methods, which passes the widget as
    // self.
    EXPECT_EQ(eval("return w.seen .. ' ' .. w:onClick() .. ' ' .. w:onDrop()"), "10 w dropped");
    // With the handler gone, the next application shows whether it is installed again.
    run("w.onClick = nil");
    // The same style a second time: the expression runs again and gives 20, but the handler is not
    // put back, so a script that removes or replaces one keeps its choice.
    w->applyStyle(w->getStyle());
    EXPECT_EQ(eval("return w.seen .. ' ' .. tostring(w.onClick)"), "20 nil");
    EXPECT_THAT(logged(), ::testing::IsEmpty());

    // A Lua error names the field's place in the style.
    styled("Widget\n  &broken: (");
    // The open bracket cannot be compiled. The field stands on the second line of the markup,
    // after "Widget", which is the 2 in the expected place.
    const std::vector<std::string> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::HasSubstr("test.zuml:2: [&broken]"));
}

// Only the word "function" opens a function expression: a body whose first name merely begins with
// those letters is a body too, run when the handler is called and not while the style applies.
TEST_F(WidgetBaseStyle, HandlersStartingWithANameLikeFunctionStayBodies)
{
    // The table's name begins with the word "function" on purpose. A check for that prefix alone
    // would take the call for a function expression and run it at once.
    run("functionLog = {} function functionLog.add(w) functionLog[#functionLog + 1] = w:getId() end");
    for (const char* code :
         {"functionLog.add(self)", "function(self) functionLog.add(self) end", "function (w) functionLog.add(w) end"}) {
        // The first form is a body, the other two are real functions, with and without a space
        // before the bracket. All three must end up as the same kind of handler.
        const UIWidgetPtr w = styled(std::string("Widget\n  @onClick: ") + code);
        setGlobalObject("w", w);
        // Still empty after styling, so the code was stored and not run.
        EXPECT_EQ(eval("return #functionLog"), "0") << code;
        // The handlers return nothing, so "or" goes on to the log, which now holds the id. A
        // handler that was not installed gives 'no handler' instead of a Lua error.
        EXPECT_EQ(eval("return w.onClick and (w:onClick() or table.concat(functionLog, ' ')) or 'no handler'"), "w")
            << code;
        // Empties the log for the next form but keeps the add function the handlers call.
        run("functionLog = { add = functionLog.add }");
        w->destroy();
    }
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

// A Lua comment may close an expression line, as it may close any line of Lua.
TEST_F(WidgetBaseStyle, ExpressionsMayEndInAComment)
{
    // If the expression were wrapped on one line, the comment would swallow whatever follows it.
    // The size key at the end shows that the rest of the style is still read.
    const UIWidgetPtr w = styled("Widget\n  &sum: 1 + 1 -- two\n  !text: 'a' .. 'b' -- joined\n  size: 3 4\n");
    setGlobalObject("w", w);
    EXPECT_EQ(eval("return w.sum"), "2");
    // The "!" key evaluates its value first and applies the result as the text.
    EXPECT_EQ(w->getText(), "ab");
    EXPECT_EQ(w->getSize(), Size(3, 4));
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(WidgetBaseStyle, BackgroundFillsItsBoxOrTheShiftedWidgetAboveAThreshold)
{
    // A background rectangle is relative to the widget: 5 on top of the origin at 100 gives 105,
    // and a width of 10 ends at 114. Without one the widget's whole box is used, moved by the
    // offset, so 3 4 covers 103 to 202 across. The opacity row sets nothing new and shows the
    // plain case.
    const struct
    {
        const char* markup;
        Rect filled;
    } cases[] = {
        {"background-rect: 5 5 10 10", Rect::fromCorners(105, 105, 114, 114)},
        {"background-offset: 3 4", Rect::fromCorners(103, 104, 202, 153)},
        {"background-offset-x: -2", Rect::fromCorners(98, 100, 197, 149)},
        {"opacity: 1", Rect::fromCorners(100, 100, 199, 149)},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w =
            styled(std::string("Widget\n  rect: 100 100 100 50\n  background: #ff000080\n  ") + c.markup);
        const DrawQueuePtr queue = record(w);
        // Asserted, since the following lines read item 0.
        ASSERT_EQ(queue->size(), 1u) << c.markup;
        EXPECT_EQ(filled(queue, 0), c.filled) << c.markup;
        // The 80 at the end of the markup's colour is 128, so half-transparent red has to reach
        // the queue unchanged.
        EXPECT_EQ(queue->getItem(0)->getColor(), Color(1.0f, 0.0f, 0.0f, 128 * Color::byteFactor)) << c.markup;
        w->destroy();
    }
    // The limit lies between the two alphas below: 0.002 draws nothing at all, 0.004 gives one
    // item.
    const UIWidgetPtr faint = styled("Widget\n  rect: 0 0 10 10\n  background-color: red");
    faint->setBackgroundColor(Color(1.0f, 0.0f, 0.0f, 0.002f));
    EXPECT_EQ(record(faint)->size(), 0u);
    faint->setBackgroundColor(Color(1.0f, 0.0f, 0.0f, 0.004f));
    EXPECT_EQ(record(faint)->size(), 1u);
    // Not on the map panes.
    EXPECT_EQ(record(faint, Fw::MapBackgroundPane)->size(), 0u);
}

TEST_F(WidgetBaseStyle, BorderBandsSpanWholeSidesInsideTheRectangle)
{
    // Right and bottom get no colour here, so their bands must come out in the default black.
    const UIWidgetPtr w = styled("Widget\n  rect: 10 20 100 50\n  border-color-top: red\n  border-color-left: blue");
    // The edges are inclusive: the widget ends at 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69, so a
    // bottom band of 3 covers the rows 67 to 69. The bands run the full length of their side and
    // overlap in the corners.
    const struct
    {
        int top, right, bottom, left;
        // In drawing order: top, right, bottom, left. A side of width 0 adds no band, so the index
        // of a band depends on the sides before it.
        std::vector<Rect> bands;
    } cases[] = {
        {2, 0, 0, 0, {Rect::fromCorners(10, 20, 109, 21)}},
        {0, 0, 0, 0, {}},
        {1,
         2,
         3,
         4,
         {Rect::fromCorners(10, 20, 109, 20), Rect::fromCorners(108, 20, 109, 69), Rect::fromCorners(10, 67, 109, 69),
          Rect::fromCorners(10, 20, 13, 69)}},
    };
    for (const auto& c : cases) {
        // All four are set in every row, zeros included, because the widget keeps the widths of
        // the row before.
        w->setBorderWidthTop(c.top);
        w->setBorderWidthRight(c.right);
        w->setBorderWidthBottom(c.bottom);
        w->setBorderWidthLeft(c.left);
        const DrawQueuePtr queue = record(w);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(queue->size(), c.bands.size());
        for (size_t i = 0; i < c.bands.size(); ++i)
            EXPECT_EQ(filled(queue, i), c.bands[i]) << i;
    }
    // Drawn last, in each side's colour.
    const DrawQueuePtr queue = record(w);
    // The widths of the last row are still set, so all four bands are there and the items 0, 1 and
    // 3 are top, right and left.
    EXPECT_EQ(queue->getItem(0)->getColor(), Color::red);
    EXPECT_EQ(queue->getItem(1)->getColor(), Color::black);
    EXPECT_EQ(queue->getItem(3)->getColor(), Color::blue);
}

TEST_F(WidgetBaseStyle, FarOffsetsAndWideBordersKeepTheirDirection)
{
    // The widget covers (100, 100) to (199, 149); the values are the ends of the int range.
    const Rect r = Rect::fromCorners(100, 100, 199, 149);
    // Adding such an offset to an edge at 100 does not fit an int. A sum that wrapped round would
    // come out negative and put the parts on the opposite side of the widget.
    const UIWidgetPtr far = styled("Widget\n  rect: 100 100 100 50\n  background: red\n"
                                   "  background-offset: 2147483647 2147483647\n  icon: /icons/icon16.png\n"
                                   "  icon-offset: 2147483647 2147483647");
    const DrawQueuePtr queue = record(far);
    // One item for the background and one for the icon, in this order.
    ASSERT_EQ(queue->size(), 2u);
    const Rect background = filled(queue, 0);
    // Valid means that the far edge has not ended up before the near one.
    EXPECT_TRUE(background.isValid());
    // Strictly past the widget on both axes; how far is left open.
    EXPECT_GT(background.left(), r.right());
    EXPECT_GT(background.top(), r.bottom());
    const auto* icon = dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(1));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->getDest().isValid());
    EXPECT_GT(icon->getDest().left(), r.right());
    EXPECT_GT(icon->getDest().top(), r.bottom());

    // Bands wider than the widget cover all of it.
    const UIWidgetPtr wide = styled("Widget\n  rect: 100 100 100 50\n  border-width: 2147483647");
    // One band for each side. Subtracting a width this large from a far edge must not turn the
    // band round.
    const DrawQueuePtr bands = record(wide);
    ASSERT_EQ(bands->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(filled(bands, i).contains(r)) << i;
    }
}

TEST_F(WidgetBaseStyle, RectanglesReachingPastTheIntRangeStopAtItsEnd)
{
    // In the first row the right edge would be 100 + 2147483647 - 1, past the range, and stops at
    // INT_MAX. The bottom is -100 + 2147483647 - 1 = INT_MAX - 101 and fits. In the second row the
    // right edge is INT_MIN + INT_MAX - 1 = -2, again without a stop.
    const struct
    {
        const char* rect;
        Rect expected;
    } cases[] = {
        {"100 -100 2147483647 2147483647", Rect::fromCorners(100, -100, INT_MAX, INT_MAX - 101)},
        {"-2147483648 2147483647 2147483647 2", Rect::fromCorners(INT_MIN, INT_MAX, -2, INT_MAX)},
        {"10 20 30 40", Rect(10, 20, 30, 40)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(styled(std::string("Widget\n  rect: ") + c.rect)->getRect(), c.expected) << c.rect;
}

TEST_F(WidgetBaseStyle, IconIsPlacedByItsRectangleOrAlignmentThenOffset)
{
    // The widget is 100 x 50 and the icon 16 x 16. Flush right starts at 100 - 16 = 84, flush
    // bottom at 50 - 16 = 34, and centring gives (100 - 16) / 2 = 42 and (50 - 16) / 2 = 17. A
    // clip changes the size that is placed: 8 x 4 at the top right starts at 100 - 8 = 92. An icon
    // rectangle sets position and size directly.
    const struct
    {
        const char* keys;
        Rect target;
    } cases[] = {
        {"icon-align: bottomRight", Rect::fromCorners(84, 34, 99, 49)},
        {"icon-align: bottomRight\n  icon-offset: 1 1", Rect::fromCorners(85, 35, 100, 50)},
        {"opacity: 1", Rect::fromCorners(42, 17, 57, 32)}, // none: centred, halves truncated
        {"icon-align: center", Rect::fromCorners(42, 17, 57, 32)},
        {"icon-align: topLeft", Rect::fromCorners(0, 0, 15, 15)},
        {"icon-align: topRight", Rect::fromCorners(84, 0, 99, 15)},
        {"icon-align: bottomLeft", Rect::fromCorners(0, 34, 15, 49)},
        {"icon-align: top", Rect::fromCorners(42, 0, 57, 15)},
        {"icon-align: bottom", Rect::fromCorners(42, 34, 57, 49)},
        {"icon-align: left", Rect::fromCorners(0, 17, 15, 32)},
        {"icon-align: right", Rect::fromCorners(84, 17, 99, 32)},
        {"icon-rect: 10 10 4 4", Rect::fromCorners(10, 10, 13, 13)},
        {"icon-clip: 0 0 8 4\n  icon-align: topRight", Rect::fromCorners(92, 0, 99, 3)},
    };
    for (const auto& c : cases) {
        // The widget sits at the origin, so the targets read as positions inside it.
        const UIWidgetPtr w = styled(std::string("Widget\n  rect: 0 0 100 50\n  icon: /icons/icon16.png\n  ") + c.keys);
        const DrawQueuePtr queue = record(w);
        ASSERT_EQ(queue->size(), 1u) << c.keys;
        // The cast gives null for another kind of item, which the assertion after it reports.
        const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(0));
        ASSERT_NE(item, nullptr) << c.keys;
        EXPECT_EQ(item->getDest(), c.target) << c.keys;
        // The item refers to the widget's own texture, not to a copy.
        EXPECT_EQ(item->getTexture(), w->getIcon()) << c.keys;
        w->destroy();
    }
    // An alignment outside the table puts the icon at the screen origin, wherever the widget is.
    const UIWidgetPtr w = styled("Widget\n  rect: 200 200 100 50\n  icon: /icons/icon16.png");
    // The style word "left" also centres the other axis. The bare flag does not, so it matches
    // none of the placements above.
    w->setIconAlign(Fw::AlignLeft);
    const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(record(w)->getItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getDest(), Rect(0, 0, 16, 16));
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(WidgetBaseStyle, IconPathsResolveAgainstTheStyleAndTheClipFollowsTheTexture)
{
    // The second argument is the name the document goes by, and a relative path in it is looked up
    // from that directory. styled() cannot be used here, as the parse needs this name.
    const ZUMLNodePtr node =
        ZUMLDocument::parseString("Widget\n  icon: icon16.png", "/icons/style.zuui")->children().at(0);
    const UIWidgetPtr w = make("w");
    w->setStyleFromNode(node);
    ASSERT_TRUE(w->getIcon());
    // The stored path is the resolved one, so it no longer depends on the style it came from.
    EXPECT_EQ(w->getIconPath(), "/icons/icon16.png");
    // No clip was set, so it takes the whole texture.
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 16, 16));

    // An empty path removes the icon and logs nothing.
    w->setIcon("");
    EXPECT_FALSE(w->getIcon());
    EXPECT_EQ(w->getIconPath(), "");
    // A clip set earlier stays.
    w->setIconClip(Rect(2, 2, 4, 4));
    // Loaded after the clip was set by hand; a texture may fill in the clip only where there is
    // none.
    w->setIcon("/icons/icon16.png");
    EXPECT_EQ(w->getIconClip(), Rect(2, 2, 4, 4));
    EXPECT_EQ(eval("return g_ui.getRootWidget() and 'ok'"), "ok");

    // A file that cannot be loaded leaves no icon and logs one line, the only one this test
    // expects.
    w->setIcon("/icons/missing.png");
    EXPECT_FALSE(w->getIcon());
    // The widget needs an area to draw in, so that the empty queue below is due to the missing
    // icon and not to an empty rectangle.
    w->setRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(record(w)->size(), 0u);
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::HasSubstr("Unable to load texture '/icons/missing.png'")));
}

TEST_F(WidgetBaseStyle, PartsAreDrawnBackgroundIconBorderInThatOrder)
{
    const UIWidgetPtr w = styled("Widget\n  rect: 0 0 100 50\n  background: red\n  border: 2 green\n"
                                 "  icon: /icons/icon16.png");
    const DrawQueuePtr queue = record(w);
    // One background, one icon and four border bands.
    ASSERT_EQ(queue->size(), 6u);
    EXPECT_EQ(filled(queue, 0), Rect(0, 0, 100, 50));
    EXPECT_NE(dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(1)), nullptr);
    // The border comes last, so the background and the icon cannot cover it.
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(queue->getItem(i)->getColor(), Color::green) << i;
}

TEST_F(WidgetBaseStyle, IdsCountUpAndScriptsReachTheAccessors)
{
    // Made without an id, so each gets a generated one: "widget" and a number.
    const UIWidgetPtr a = make();
    const UIWidgetPtr b = make();
    // Skips the six letters of "widget" and compares only the numbers, because the count goes on
    // from test to test and its start is not fixed.
    EXPECT_EQ(std::stoi(b->getId().substr(6)), std::stoi(a->getId().substr(6)) + 1);
    EXPECT_EQ(a->getId().substr(0, 6), "widget");

    // The same offsets as in the style table, this time through Lua: one axis gives 5 0 5 10, both
    // give 5,5,10. The '.' after the icon path makes an empty path visible at the end of the text.
    EXPECT_EQ(eval(R"lua(
local w = UIWidget.create()
w:setBackgroundRect({ x = 0, y = 0, width = 10, height = 10 })
w:setBackgroundOffsetX(5)
local r = w:getBackgroundRect()
local out = { r.x, r.y, r.width, r.height }
w:setBackgroundRect({ x = 0, y = 0, width = 10, height = 10 })
w:setBackgroundOffset({ x = 5, y = 5 })
r = w:getBackgroundRect()
out[#out + 1] = r.x .. ',' .. r.y .. ',' .. r.width
w:setBorderColor('red')
w:setIconAlign(10)
out[#out + 1] = w:getBorderLeftColor().r .. ' ' .. w:getBorderTopColor().g .. ' ' .. w:getIconAlign() .. ' ' ..
  w:getIconPath() .. '.'
w:destroy()
return table.concat(out, ' ')
)lua"),
              "5 0 5 10 5,5,10 255 0 10 .");
}

} // namespace
