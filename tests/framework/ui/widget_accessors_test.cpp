// The widget's script accessors: every setter with a getter round-trips through Lua, and the setters'
// follow-up steps (parent layout, own layout, none) show on the widgets they should reach.
#include "UITest.h"

#include <framework/graphics/Texture.h>
#include <framework/ui/UIVerticalLayout.h>
#include <functional>

namespace {

using ::testing::HasSubstr;

// Adds nothing to UITest; it only gives these tests a suite name of their own.
class WidgetAccessors : public UITest
{
};

// Walks the names of the widget class: each setter is paired with its getter ("get" or "is" and the
// same rest, or the border getters' word order), gets a value of the getter's kind that differs from
// the default, and must read it back. A setter without a getter must be one of the names listed here,
// so a new setter without a check fails the test.
constexpr const char* kRoundTripScript = R"lua(
local noGetter = {
  setStyle = 'getStyle gives the node', setStyleFromNode = 'a node', setParent = 'a widget', setLayout = 'a layout',
  setMargin = 'four sides', setMarginHorizontal = 'two sides', setMarginVertical = 'two sides',
  setPadding = 'four sides', setPaddingHorizontal = 'two sides', setPaddingVertical = 'two sides',
  setBorderWidth = 'four sides', setBorderColor = 'four sides', setImageBorder = 'four sides',
  setIcon = 'a texture file', setImageSource = 'a texture file', setImageSourceBase64 = 'texture data',
  setQRCode = 'a texture', setCursor = 'no getter', setChangeCursorImage = 'the getter is on UITextEdit only',
  setImageRepeated = 'no getter', setTextAutoResize = 'no getter', setTextVerticalAutoResize = 'no getter',
  setTextHorizontalAutoResize = 'no getter', setColoredText = 'getText gives the plain text',
  setFont = 'an unknown name gives the default font', setShadow = 'no getter',
}
local special = { Opacity = 0.25, Rotation = 370.5 }

local function sample(name, current)
  local kind = type(current)
  if kind == 'boolean' then return not current end
  if kind == 'number' then return special[name] or 7 end
  if kind == 'string' then return 'sample' end
  if current.r then return { r = 10, g = 20, b = 30, a = 40 } end
  if current.x and current.width then return { x = 3, y = 4, width = 5, height = 6 } end
  if current.x then return { x = 3, y = 4 } end
  return { width = 5, height = 6 }
end

-- Colour channels cross as byte * 0.003921 and come back truncated, one below what was set.
local function same(a, b)
  if type(a) ~= 'table' then return a == b end
  local slack = a.r and 1 or 0
  for k, v in pairs(b) do
    if type(a[k]) ~= 'number' or math.abs(a[k] - v) > slack then return false end
  end
  return true
end

local function show(v)
  if type(v) ~= 'table' then return tostring(v) end
  local parts = {}
  for k, v in pairs(v) do parts[#parts + 1] = k .. '=' .. tostring(v) end
  table.sort(parts)
  return '{' .. table.concat(parts, ',') .. '}'
end

local function getterOf(rest)
  local border = rest:match('^BorderWidth(%u%l+)$')
  if border then return 'getBorder' .. border .. 'Width' end
  border = rest:match('^BorderColor(%u%l+)$')
  if border then return 'getBorder' .. border .. 'Color' end
  if UIWidget['get' .. rest] then return 'get' .. rest end
  if UIWidget['is' .. rest] then return 'is' .. rest end
end

function roundTrips()
  local checked, failures = 0, {}
  local names = {}
  for name in pairs(UIWidget) do names[#names + 1] = name end
  table.sort(names)
  for _, setter in ipairs(names) do
    local rest = setter:match('^set(%u.*)$')
    if rest and not noGetter[setter] then
      local getter = getterOf(rest)
      if not getter then
        failures[#failures + 1] = setter .. ' has no getter'
      else
        local parent = UIWidget.create()
        local widget = UIWidget.create()
        parent:addChild(widget)
        local value = sample(rest, widget[getter](widget))
        widget[setter](widget, value)
        local got = widget[getter](widget)
        if not same(got, value) then
          failures[#failures + 1] = setter .. '(' .. show(value) .. ') read back ' .. show(got)
        end
        parent:destroy()
        checked = checked + 1
      end
    end
  end
  return checked .. ' ' .. table.concat(failures, '; ')
end
)lua";

// The Lua side collects every failure into one string instead of stopping at the first, so a
// single run names all the accessors that disagree. Each pair gets a new parent and child, so that
// no setter sees what an earlier one left behind.
TEST_F(WidgetAccessors, EverySetterWithAGetterRoundTrips)
{
    // Running the script only defines the helpers and the global roundTrips; the walk itself
    // starts with the call in the next statement.
    run(kRoundTripScript);
    // The answer is the number of pairs tried, one space, then the failures joined by "; ".
    const std::string result = eval("return roundTrips()");
    // The count ends at the first space. Failure texts contain spaces too, but they come after it.
    const std::string count = result.substr(0, result.find(' '));
    // With no failures the rest is just the separating space. Printing the whole result on a
    // mismatch shows which setters failed and what they read back.
    EXPECT_EQ(result.substr(count.size()), " ") << result;
    // The walk reached the families: geometry, margins, paddings, colours, background, icon, borders,
    // image, text and flags.
    EXPECT_GE(std::stoi(count), 70) << result;

    // setRect hands a value back to Lua. Only its type is pinned here, not whether it is true or
    // false. The widget is destroyed before the return, which is why the result is kept in a local
    // first.
    EXPECT_EQ(eval("local w = UIWidget.create() local r = w:setRect({ x = 1, y = 2, width = 3, height = 4 }) "
                   "w:destroy() return type(r)"),
              "boolean");
}

TEST_F(WidgetAccessors, ValuesFollowTheirRules)
{
    // One widget serves the whole table, so the rows build on each other and their order matters.
    // For example, setX(0) expects the width of 50 that the row before it set.
    const UIWidgetPtr widget = make("w");
    // The shared pointer goes onto the Lua stack and the next call stores it as the global w, the
    // name that the scripts and expressions below use.
    g_lua.pushShared(widget);
    g_lua.setGlobal("w");
    // Sizes are derived from the edges, both ends included. At x = 10 the far edge can be at most
    // 2147483647, so the width reads back as 2147483647 - 10 + 1 = 2147483638. The low end holds
    // in the same way: with y = 0 a bottom edge stopped at -2147483648 gives a height of
    // -2147483648 + 1 = -2147483647.
    const struct
    {
        // May be empty; the expression then reads the state the previous row left.
        const char* script;
        // A Lua expression without "return", which the loop puts in front of it.
        const char* expression;
        // The text eval gives for the expression, so numbers are compared as Lua prints them: an
        // opacity of 2 clamps to "1", not "1.0".
        const char* value;
    } cases[] = {
        {"w:setOpacity(2)", "w:getOpacity()", "1"},
        {"w:setOpacity(-0.5)", "w:getOpacity()", "0"},
        {"w:setOpacity(0/0)", "w:getOpacity()", "0"},
        {"w:setRotation(-720)", "w:getRotation()", "-720"},
        {"w:setRect({ x = 10, y = 10, width = 10, height = 10 }) w:setWidth(50)", "recttostring(w:getRect())",
         "10 10 50 10"},
        {"w:setX(0)", "recttostring(w:getRect())", "0 10 50 10"},
        // Near the end of the int range the far edge stops there.
        {"w:setX(2147483647)", "recttostring(w:getRect())", "2147483647 10 1 10"},
        {"w:setX(10) w:setWidth(2147483647)", "recttostring(w:getRect())", "10 10 2147483638 10"},
        {"w:move(-10, 2147483647)", "recttostring(w:getRect())", "-10 2147483647 2147483638 1"},
        // A rectangle wider than an int counts (2^31) reports the widest an int holds.
        {"w:setRect({ x = -1, y = -1, width = 2147483648, height = 2147483648 })",
         "w:getWidth() .. ' ' .. w:getHeight() .. ' ' .. sizetostring(w:getSize())",
         "2147483647 2147483647 2147483647 2147483647"},
        {"", "recttostring(w:getRect())", "-1 -1 2147483648 2147483648"},
        {"w:setBackgroundRect({ x = 0, y = 0, width = 10, height = 10 }) w:setBackgroundOffsetX(5)",
         "recttostring(w:getBackgroundRect())", "5 0 5 10"},
        {"w:setBackgroundRect({ x = 0, y = 0, width = 10, height = 10 }) w:setBackgroundOffsetY(5)",
         "recttostring(w:getBackgroundRect())", "0 5 10 5"},
        {"w:setBackgroundRect({ x = 0, y = 0, width = 10, height = 10 }) w:setBackgroundOffset({ x = 5, y = 5 })",
         "recttostring(w:getBackgroundRect())", "5 5 10 10"},
        // The background's, icon's and image's far edges stop at the end of the int range too.
        {"w:setBackgroundRect({ x = 10, y = 0, width = 10, height = 10 }) w:setBackgroundWidth(2147483647)"
         " w:setBackgroundHeight(2^31)",
         "recttostring(w:getBackgroundRect())", "10 0 2147483638 -2147483647"},
        {"w:setBackgroundSize({ width = 10, height = 10 }) w:setBackgroundOffset({ x = 2147483647, y = -2^31 })",
         "recttostring(w:getBackgroundRect())", "2147483647 -2147483648 1 10"},
        {"w:setBackgroundOffset({ x = 2, y = 2 }) w:setBackgroundSize({ width = 2147483647, height = -2^31 })",
         "recttostring(w:getBackgroundRect())", "2 2 2147483646 -2147483648"},
        {"w:setIconRect({ x = 10, y = 0, width = 1, height = 1 }) w:setIconWidth(2147483647) w:setIconHeight(2^31)",
         "recttostring(w:getIconRect())", "10 0 2147483638 -2147483647"},
        {"w:setIconSize({ width = 2147483647, height = 2147483647 })", "recttostring(w:getIconRect())",
         "10 0 2147483638 2147483647"},
        {"w:setImageRect({ x = 10, y = 0, width = 1, height = 1 }) w:setImageWidth(2147483647) w:setImageHeight(2^31)",
         "recttostring(w:getImageRect())", "10 0 2147483638 -2147483647"},
        {"w:setImageSize({ width = 4, height = 4 }) w:setImageOffset({ x = 2147483647, y = 2147483645 })",
         "recttostring(w:getImageRect())", "2147483647 2147483645 1 3"},
        {"w:setImageOffset({ x = 2, y = 2 }) w:setImageSize({ width = 2147483647, height = -2^31 })",
         "recttostring(w:getImageRect())", "2 2 2147483646 -2147483648"},
        // As wide as the widget's above, they report the widest an int holds.
        {"for _, k in ipairs({'Background', 'Icon', 'Image'}) do"
         " w['set' .. k .. 'Rect'](w, { x = -2^31, y = -1, width = 2^32, height = 2^31 + 1 }) end",
         "w:getBackgroundWidth() .. ' ' .. w:getIconHeight() .. ' ' .. w:getImageWidth() .. ' ' .."
         " sizetostring(w:getBackgroundSize()) .. ' ' .. sizetostring(w:getIconSize()) .. ' ' .."
         " sizetostring(w:getImageSize()) .. ' ' .. w:getBackgroundHeight() .. ' ' .. w:getIconWidth() .. ' ' .."
         " w:getImageHeight()",
         "2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 "
         "2147483647 2147483647 2147483647"},
        {"w:setImageRect({ x = 2, y = 2, width = 4, height = 4 }) w:setImageOffsetX(0)",
         "recttostring(w:getImageRect())", "0 2 6 4"},
        {"w:setIconRect({ x = 1, y = 1, width = 1, height = 1 }) w:setIconSize({ width = 8, height = 9 })",
         "recttostring(w:getIconRect())", "1 1 8 9"},
        {"w:setImageBorder(4) w:setImageBorderTop(1)",
         "w:getImageBorderTop() .. w:getImageBorderRight() .. w:getImageBorderBottom() .. w:getImageBorderLeft()",
         "1444"},
        {"", "w:getImageTextureWidth() .. ',' .. w:getImageTextureHeight()", "0,0"},
        {"", "colortostring(w:getColor()) .. colortostring(w:getBackgroundColor())", "#fefefefe#00000000"}, // one step lost crossing into Lua
        {"", "w:getIconAlign() .. tostring(w:isImageSmooth()) .. w:getIconPath()", "0true"},
        {"w:setIcon('')", "w:getIconPath() .. recttostring(w:getIconClip())", "0 0 0 0"},
    };
    // The script is the failure message, so a row with an empty script reports an empty one; look
    // for it by its expected value.
    for (const auto& c : cases) {
        // Runs as a statement of its own before the expression is read, so that the getters see
        // the finished change.
        run(c.script);
        EXPECT_EQ(eval(std::string("return ") + c.expression), c.value) << c.script;
    }
    // The call for all sides has to come first. In the other order it would paint the left side
    // red again and the single-side setter would leave no trace.
    run("w:setBorderColor('red') w:setBorderColorLeft('blue')");
    // Read through the C++ getters, so the colours are compared as stored, without the step lost
    // on the way into Lua.
    EXPECT_EQ(widget->getBorderTopColor(), Color::red);
    EXPECT_EQ(widget->getBorderBottomColor(), Color::red);
    EXPECT_EQ(widget->getBorderLeftColor(), Color::blue);
}

TEST_F(WidgetAccessors, VisibilityFollowsTheParentsWhileTheExplicitFlagStays)
{
    // Two flags are told apart here: the effective one, which takes the parents into account, and
    // the widget's own, which changes only when the widget itself is hidden or disabled.
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = makeChild(parent, "child");
    // Only the parent is touched. If hiding wrote into the children, showing the parent again
    // could not tell which of them had been hidden on their own.
    parent->hide();
    EXPECT_FALSE(child->isVisible());
    EXPECT_TRUE(child->isExplicitlyVisible());
    // The same rule for the enabled state, checked while the parent is still hidden, so the two
    // states do not get in each other's way.
    parent->disable();
    EXPECT_FALSE(child->isEnabled());
    EXPECT_TRUE(child->isExplicitlyEnabled());
}

// The parent's layout reports each of its passes through the parent's "onLayoutUpdate".
TEST_F(WidgetAccessors, FollowUpsUpdateTheLayoutTheyName)
{
    const UIWidgetPtr parent = make("parent");
    // The rectangle is set before the layout and the children, so that all later passes work with
    // the same 100 x 100 area.
    parent->setRect(Rect(0, 0, 100, 100));
    // Set before the first child is added, because a parent without a layout gets an anchor layout
    // with its first child.
    parent->setLayout(stdext::make_shared_object<UIVerticalLayout>(parent));
    const UIWidgetPtr first = makeChild(parent, "first", Rect(0, 0, 100, 10));
    const UIWidgetPtr second = makeChild(parent, "second", Rect(0, 0, 100, 10));
    // From here on calls of the listened handler are written to the journal, which is how a layout
    // pass becomes visible to the test.
    openJournal();
    g_lua.pushShared(parent);
    g_lua.setGlobal("parent");
    run("listen(parent, 'onLayoutUpdate')");
    // Lets the passes queued by the set-up run, and the journal call after it throws their entries
    // away.
    poll();
    journal();

    // The rows run in order on the same widgets, and the paddings and margins they set add up to
    // the position checked at the end. The setters for all four border sides start a layout pass,
    // while those for a single side do not.
    const struct
    {
        const char* name;
        // The lambdas capture the widgets by reference, so the table must not outlive this
        // function's locals.
        std::function<void()> set;
        // True if the setter must lead to at least one pass of the parent's layout, false if it
        // must lead to none. The number of passes is left open.
        bool updates;
    } cases[] = {
        {"setMarginTop on a child", [&] { first->setMarginTop(1); }, true},
        {"setMargin on a child", [&] { first->setMargin(4); }, true},
        {"setMarginHorizontal on a child", [&] { first->setMarginHorizontal(2); }, true},
        {"setPaddingLeft", [&] { parent->setPaddingLeft(5); }, true},
        {"setPaddingVertical", [&] { parent->setPaddingVertical(1); }, true},
        {"setBorderWidth", [&] { parent->setBorderWidth(1); }, true},
        {"setBorderColor", [&] { parent->setBorderColor(Color::red); }, true},
        {"setBorderWidthTop", [&] { parent->setBorderWidthTop(3); }, false},
        {"setBorderColorTop", [&] { parent->setBorderColorTop(Color::blue); }, false},
        {"setBackgroundRect", [&] { parent->setBackgroundRect(Rect(1, 1, 5, 5)); }, false},
        {"setImageBorder", [&] { parent->setImageBorder(2); }, false},
        {"setOpacity on a child", [&] { first->setOpacity(0.5f); }, false},
    };
    // Passes queue further passes while children move: a case looks only at what its setter caused.
    const auto settle = [&] {
        // A pass that moves a child can queue another, which only a later poll runs. Three rounds
        // let such a chain run out; with a single one, a leftover pass could be counted against
        // the next row.
        for (int i = 0; i < 3; ++i)
            poll();
    };
    for (const auto& c : cases) {
        // First the passes of the previous row are run to their end, then their entries are
        // dropped. The other way round, a late pass would still land in the journal and a row that
        // expects none would fail.
        settle();
        journal();
        c.set();
        // Passes are queued and not run inside the setter, so without this the journal would still
        // be empty for the rows that expect an update.
        settle();
        // Reading the journal also empties it. An update is expected exactly when the journal is
        // not empty, hence the negation.
        EXPECT_EQ(journal().empty(), !c.updates) << c.name;
    }
    // Paddings 1 above, margins 4 around the first child: the second starts below both.
    EXPECT_EQ(second->getY(), 1 + 4 + 10 + 4);
}

// A QR code of one character is 21 modules wide, one pixel each, plus the quiet zone on both sides.
TEST_F(WidgetAccessors, ANewImageSizesOnlyWidgetsWithoutASizeUnlessAutoResizeIsOn)
{
    const UIWidgetPtr unsized = make("unsized");
    // A widget that has no size yet takes that of the image: 21 modules and a border of 1 on both
    // sides give 21 + 2 * 1 = 23.
    unsized->setQRCode("A", 1);
    ASSERT_NE(unsized->getImageTexture(), nullptr);
    // The texture is generated for this widget and has no file behind it, so it must not be marked
    // as one to cache.
    EXPECT_FALSE(unsized->getImageTexture()->isCacheable());
    EXPECT_EQ(unsized->getSize(), Size(23, 23));
    EXPECT_EQ(unsized->getImageTextureWidth(), 23);

    const UIWidgetPtr sized = make("sized");
    // A size given beforehand wins over the image, so the 25 x 25 code leaves it at 100 x 50.
    sized->resize(100, 50);
    sized->setQRCode("A", 2);
    EXPECT_EQ(sized->getSize(), Size(100, 50));
    // The code is set again after the flag is switched on, so the new size comes with a new image:
    // 21 + 2 * 2 = 25, and this time it replaces the valid size.
    sized->setImageAutoResize(true);
    sized->setQRCode("A", 2);
    EXPECT_EQ(sized->getSize(), Size(25, 25));

    const UIWidgetPtr flat = make("flat");
    // Each axis is judged by itself. The width of 40 is valid and stays, the height of 0 is not
    // and takes the 21 pixels of a code without a border.
    flat->resize(40, 0);
    flat->setQRCode("A", 0);
    EXPECT_EQ(flat->getSize(), Size(40, 21)) << "the valid width stays";

    // Data that yields no image removes the texture but leaves the size the earlier code gave the
    // widget. The first row shows the removal; the others start without a texture and must not
    // create one.
    for (const char* data : {"", "AAAAA", "AAAAAA"}) {
        unsized->setImageSourceBase64(data);
        EXPECT_EQ(unsized->getImageTexture(), nullptr) << data;
        EXPECT_EQ(unsized->getSize(), Size(23, 23)) << data;
    }
    // An empty source is no error here, and without a texture the width getter gives 0 instead of
    // reading through a null pointer.
    unsized->setImageSource("");
    EXPECT_EQ(unsized->getImageTextureWidth(), 0);

    // Nothing has set an image border on this widget so far. The flag records that a setter was
    // called, not that a border has a width.
    EXPECT_FALSE(unsized->isImageBordered());
    unsized->setImageBorderLeft(0);
    EXPECT_TRUE(unsized->isImageBordered()) << "any border setter, even to 0";
}

} // namespace
