// The text editor: typing with its filters, the key table, the clipboard keys, positions and
// selections out of range, vertical movement, the scripts' names and the style keys.
#include "TextEditTest.h"

#include <functional>

namespace {

using TextEdit = TextEditTest;

// One row of the table below: the edit is first prepared by setup, then act runs the operation,
// and the remaining fields hold what act must return and the state it must leave. The order of the
// fields matters, because the rows fill them by position.
struct EditCase
{
    // Added to the failure message of the row's checks, so it should tell the rows apart.
    const char* what;
    // Runs before act. Settings such as the maximum length or the valid characters are made inside
    // act, after the text is in, so they don't filter the starting text.
    std::function<void(UITextEdit&)> setup; // text and cursor
    // For a key or typed text the result says whether the edit took it. False leaves the key to
    // other widgets.
    std::function<bool(UITextEdit&)> act;   // the result where the operation has one, else true
    bool result;
    std::string text;
    int cursor;
    // An edit without a selection reads 0 for both ends, so rows that expect none stop at the
    // cursor.
    int selectionStart = 0, selectionEnd = 0;
};

// Builds the setup of a row. The text goes in before the cursor, because a position past the end
// of the current text is clamped. The default of -1 puts the cursor at the end, so with("abcd")
// starts at 4.
std::function<void(UITextEdit&)> with(const std::string& text, int cursor = -1)
{
    // Captures by value: the function runs long after the call, when the temporary string behind
    // the reference parameter is gone.
    return [=](UITextEdit& e) {
        e.setText(text);
        e.setCursorPos(cursor);
    };
}

// Calls the edit's own handler without an input event, so the row's edit needs no focus and the
// return value is the edit's answer alone.
bool pressKey(UITextEdit& e, Fw::Key keyCode, int modifiers = Fw::ModifierNone)
{
    return e.onKeyPress(keyCode, modifiers, 0);
}

// Wraps an operation that has no result of its own, so it fits act. Such rows expect true, and the
// operation is judged by the text, cursor and selection it leaves.
template<class F> std::function<bool(UITextEdit&)> doing(F f)
{
    // The operation is copied into the returned function, which outlives the argument.
    return [f](UITextEdit& e) {
        f(e);
        return true;
    };
}

TEST_F(TextEdit, EditsFollowTheFiltersKeysAndClamps)
{
    // 1 << 20 is 1048576 characters. Pasted at position 1 of "ab" they must move the cursor to
    // 1048577. The rows capture this string by reference, which holds because it lives until the
    // loop is done.
    const std::string megabyte(1 << 20, 'x');
    // Four bytes, as a hex escape ends at the next backslash. Neither the high bytes nor the
    // control bytes may be dropped, hence the expected cursor of 4.
    const std::string highAndControl = "\x80\xff\x01\x1f";
    // Insertions are taken or refused as a whole: with a maximum of 5, "abcd" plus "ef" stays
    // "abcd" and isn't cut to "abcde". A tab becomes two spaces, a carriage return is dropped, and
    // a line feed becomes one space in a single-line edit, so "a\tb\nc\r\nd" ends with 8
    // characters. Where a row's function returns two calls joined by a comma, the first only
    // prepares the edit and the second gives the result.
    const EditCase cases[] = {
        {"one append of two past the maximum length", with("abcd"),
         doing([](UITextEdit& e) { e.setMaxLength(5), e.appendText("ef"); }), true, "abcd", 4},
        {"one character up to the maximum length", with("abcd"),
         doing([](UITextEdit& e) { e.setMaxLength(5), e.appendText("e"); }), true, "abcde", 5},
        {"a paste with one byte not allowed", with("0"),
         doing([](UITextEdit& e) { e.setValidCharacters("0123456789"), e.paste("12a"); }), true, "0", 1},
        {"a paste of allowed bytes", with("0"),
         doing([](UITextEdit& e) { e.setValidCharacters("0123456789"), e.paste("12"); }), true, "012", 3},
        {"tabs, line feeds and carriage returns, single-line", with(""),
         doing([](UITextEdit& e) { e.appendText("a\tb\nc\r\nd"); }), true, "a  b c d", 8},
        {"tabs, line feeds and carriage returns, multi-line", with(""),
         doing([](UITextEdit& e) { e.setMultiline(true), e.appendText("a\tb\r\nc"); }), true, "a  b\nc", 6},
        {"only carriage returns insert nothing", with("ab", 1), doing([](UITextEdit& e) { e.appendText("\r\r"); }),
         true, "ab", 1},
        {"typing in the middle", with("ad", 1), doing([](UITextEdit& e) { e.appendText("bc"); }), true, "abcd", 3},
        {"typing replaces the selection", with("abcd"),
         doing([](UITextEdit& e) { e.setSelection(1, 3), e.appendText("X"); }), true, "aXd", 2},
        {"a refused insertion still removes the selection", with("abcd"),
         doing([](UITextEdit& e) { e.setSelection(1, 3), e.setValidCharacters("abcd"), e.appendText("X"); }), true,
         "ad", 1},
        {"nothing typed when not editable", with("ab"),
         [](UITextEdit& e) { return e.setEditable(false), e.onKeyText("c"); }, false, "ab", 2},
        {"typed text goes in", with("ab"), [](UITextEdit& e) { return e.onKeyText("c"); }, true, "abc", 3},
        {"a megabyte pasted at once", with("ab", 1), doing([&](UITextEdit& e) { e.paste(megabyte); }), true,
         "a" + megabyte + "b", (1 << 20) + 1},
        {"bytes 128 to 255 and control bytes are text too", with(""),
         doing([&](UITextEdit& e) { e.appendText(highAndControl); }), true, highAndControl, 4},
        {"Backspace at 0 without a selection", with("abc", 0),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyBackspace); }, true, "abc", 0},
        {"Backspace in the middle", with("abc", 2), [](UITextEdit& e) { return pressKey(e, Fw::KeyBackspace); }, true,
         "ac", 1},
        {"Delete in the middle", with("abc", 1), [](UITextEdit& e) { return pressKey(e, Fw::KeyDelete); }, true, "ac",
         1},
        {"Delete at the end removes the last character", with("abc"),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyDelete); }, true, "ab", 2},
        {"Backspace on an empty edit is left to others", with(""),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyBackspace); }, false, "", 0},
        {"Delete removes the selection", with("abcd", 0),
         [](UITextEdit& e) { return e.setSelection(1, 3), pressKey(e, Fw::KeyDelete); }, true, "ad", 1},
        {"Right at the end wraps to 0", with("abc"), [](UITextEdit& e) { return pressKey(e, Fw::KeyArrowRight); }, true,
         "abc", 0},
        {"Left at 0 wraps to the end", with("abc", 0), [](UITextEdit& e) { return pressKey(e, Fw::KeyArrowLeft); },
         true, "abc", 3},
        {"Home", with("abc"), [](UITextEdit& e) { return pressKey(e, Fw::KeyHome); }, true, "abc", 0},
        {"Home at 0 is left to others", with("abc", 0), [](UITextEdit& e) { return pressKey(e, Fw::KeyHome); }, false,
         "abc", 0},
        {"End", with("abc", 1), [](UITextEdit& e) { return pressKey(e, Fw::KeyEnd); }, true, "abc", 3},
        {"End at the end is left to others", with("abc"), [](UITextEdit& e) { return pressKey(e, Fw::KeyEnd); }, false,
         "abc", 3},
        {"Shift+Home selects to the start", with("abcd", 3),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyHome, Fw::ModifierShift); }, true, "abcd", 0, 0, 3},
        {"Shift+End selects to the end", with("abcd", 1),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyEnd, Fw::ModifierShift); }, true, "abcd", 4, 1, 4},
        {"Shift+Right twice from 2", with("abcdef", 2),
         [](UITextEdit& e) {
             // The && also demands that the first key was taken. The cursor goes 2, 3, 4 while the
             // anchor stays at 2, which selects 2 to 4.
             return pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift) &&
                    pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift);
         },
         true, "abcdef", 4, 2, 4},
        {"then a plain Left clears the selection", with("abcdef", 2),
         [](UITextEdit& e) {
             // The plain Left moves one step from the cursor, 4 to 3. It doesn't jump to the
             // selection's start at 2.
             return pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift) &&
                    pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift) && pressKey(e, Fw::KeyArrowLeft);
         },
         true, "abcdef", 3},
        {"Shift+Left back over the anchor turns the selection", with("abcdef", 2),
         [](UITextEdit& e) {
             // The anchor is 2. Right selects 2 to 3, the first Left brings the cursor back to 2
             // with nothing selected, and the second puts it at 1, so the anchor is now the
             // selection's end.
             return pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift) &&
                    pressKey(e, Fw::KeyArrowLeft, Fw::ModifierShift) &&
                    pressKey(e, Fw::KeyArrowLeft, Fw::ModifierShift);
         },
         true, "abcdef", 1, 1, 2},
        {"Shift+End, then Shift+Left, keeps the selection's start", with("abcdef", 3),
         [](UITextEdit& e) {
             // End selects 3 to 6 with the cursor at 6, then Left takes the cursor to 5 and the
             // moving end with it.
             return pressKey(e, Fw::KeyEnd, Fw::ModifierShift) && pressKey(e, Fw::KeyArrowLeft, Fw::ModifierShift);
         },
         true, "abcdef", 5, 3, 5},
        {"Shift+Home, then Shift+Right, keeps the selection's end", with("abcdef", 4),
         [](UITextEdit& e) {
             // Home puts the cursor at 0 with the anchor at 4, so Right shrinks the selection from
             // its start, to 1 to 4.
             return pressKey(e, Fw::KeyHome, Fw::ModifierShift) && pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift);
         },
         true, "abcdef", 1, 1, 4},
        {"Shift+Right after Ctrl+A keeps the start, not an earlier anchor", with("abcdef", 2),
         [](UITextEdit& e) {
             // The first key leaves the cursor at 3 and the anchor at 2. Ctrl+A selects 0 to 6
             // without moving the cursor, and the last key takes it to 4. With the old anchor the
             // selection would be 2 to 4 instead of 0 to 4.
             return pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift) && pressKey(e, Fw::KeyA, Fw::ModifierCtrl) &&
                    pressKey(e, Fw::KeyArrowRight, Fw::ModifierShift);
         },
         true, "abcdef", 4, 0, 4},
        {"Ctrl+A selects all", with("abc", 1), [](UITextEdit& e) { return pressKey(e, Fw::KeyA, Fw::ModifierCtrl); },
         true, "abc", 1, 0, 3},
        {"Ctrl+A on an empty edit", with(""), [](UITextEdit& e) { return pressKey(e, Fw::KeyA, Fw::ModifierCtrl); },
         false, "", 0},
        {"Ctrl+Shift+A is no key of the edit", with("abc"),
         [](UITextEdit& e) { return pressKey(e, Fw::KeyA, Fw::ModifierCtrl | Fw::ModifierShift); }, false, "abc", 3},
        {"Enter in a single-line edit", with("ab"), [](UITextEdit& e) { return pressKey(e, Fw::KeyEnter); }, false,
         "ab", 2},
        {"Enter in a multi-line edit", with("ab", 1),
         [](UITextEdit& e) { return e.setMultiline(true), pressKey(e, Fw::KeyEnter); }, true, "a\nb", 2},
        {"Tab in a multi-line edit", with("ab", 1),
         [](UITextEdit& e) { return e.setMultiline(true), pressKey(e, Fw::KeyTab); }, true, "a  b", 3},
        {"arrows left to others with shift navigation", with("ab", 1),
         [](UITextEdit& e) { return e.setShiftNavigation(true), pressKey(e, Fw::KeyArrowLeft); }, false, "ab", 1},
        {"an unlisted key", with("ab"), [](UITextEdit& e) { return pressKey(e, Fw::KeyF1); }, false, "ab", 2},
        {"a negative cursor position means the end", with("abc", 1), doing([](UITextEdit& e) { e.setCursorPos(-5); }),
         true, "abc", 3},
        {"a cursor position past the end", with("abc", 1), doing([](UITextEdit& e) { e.setCursorPos(99); }), true,
         "abc", 3},
        {"a selection put in order", with("abcdef"), doing([](UITextEdit& e) { e.setSelection(5, 2); }), true, "abcdef",
         6, 2, 5},
        {"a selection of (-1, -1)", with("abcdef"), doing([](UITextEdit& e) { e.setSelection(-1, -1); }), true,
         "abcdef", 6, 0, 6},
        {"a selection of (3, -1)", with("abcdef"), doing([](UITextEdit& e) { e.setSelection(3, -1); }), true, "abcdef",
         6, 0, 3},
        {"a selection out of range", with("abc"), doing([](UITextEdit& e) { e.setSelection(-7, 99); }), true, "abc", 3,
         0, 3},
        {"a shorter text clamps a selection that is not clearable", with("abcdef"),
         doing([](UITextEdit& e) { e.setSelectable(false), e.setSelection(2, 6), e.setText("abc"); }), true, "abc", 3,
         2, 3},
    };
    for (const EditCase& c : cases) {
        // A new edit for every row, so a maximum length, a character filter or multi-line mode set
        // by one row can't reach the next.
        const UITextEditPtr e = edit();
        c.setup(*e);
        // This check is also what performs the operation, so it has to come before those that read
        // the state.
        EXPECT_EQ(c.act(*e), c.result) << c.what;
        EXPECT_EQ(e->getText(), c.text) << c.what;
        EXPECT_EQ(e->getCursorPos(), c.cursor) << c.what;
        EXPECT_EQ(e->getSelectionStart(), c.selectionStart) << c.what;
        EXPECT_EQ(e->getSelectionEnd(), c.selectionEnd) << c.what;
        // The checks above are EXPECT and don't leave the function, so the edit is destroyed after
        // a failed row too.
        e->destroy();
    }
}

TEST_F(TextEdit, ClipboardKeysUseTheWindowsClipboardAndKeepHiddenTextOffIt)
{
    const UITextEditPtr e = edit();
    // A known text to start from, so that "secret" below can only have come from Ctrl+C.
    g_window.setClipboardText("before");
    e->setText("secret words");
    e->setSelection(0, 6);
    EXPECT_TRUE(keyPress(e, Fw::KeyC, Fw::ModifierCtrl));
    EXPECT_EQ(g_window.getClipboardText(), "secret");
    // The copy left the selection in place, so the cut acts on the same 0 to 6 and the cursor ends
    // where the removed text began.
    EXPECT_TRUE(keyPress(e, Fw::KeyX, Fw::ModifierCtrl));
    EXPECT_EQ(e->getText(), " words");
    EXPECT_EQ(e->getCursorPos(), 0);
    // Moves the cursor from 0 to the end, so the paste lands behind " words" and not in front of
    // it.
    EXPECT_TRUE(keyPress(e, Fw::KeyEnd));
    EXPECT_TRUE(keyPress(e, Fw::KeyV, Fw::ModifierCtrl));
    EXPECT_EQ(e->getText(), " wordssecret");
    // Without a selection Ctrl+C and Ctrl+X are no keys of the edit, and the clipboard stays.
    g_window.setClipboardText("kept");
    EXPECT_FALSE(keyPress(e, Fw::KeyC, Fw::ModifierCtrl));
    EXPECT_FALSE(keyPress(e, Fw::KeyX, Fw::ModifierCtrl));
    EXPECT_EQ(g_window.getClipboardText(), "kept");

    // A password: shown as stars, never copied by the keys, the selection and the text kept; pasting
    // still works and the scripts' copy is theirs to call.
    e->setTextHidden(true);
    e->setText("pw12");
    // One star for each of the four characters, while getText still gives the real ones.
    EXPECT_EQ(e->getDisplayedText(), "****");
    e->setSelection(0, 4);
    EXPECT_FALSE(keyPress(e, Fw::KeyC, Fw::ModifierCtrl));
    EXPECT_FALSE(keyPress(e, Fw::KeyX, Fw::ModifierCtrl));
    EXPECT_EQ(g_window.getClipboardText(), "kept");
    EXPECT_EQ(e->getText(), "pw12");
    // The refused cut must not drop the selection either. The paste that follows relies on it: it
    // replaces all of "pw12".
    EXPECT_EQ(e->getSelectionEnd(), 4);
    EXPECT_TRUE(keyPress(e, Fw::KeyV, Fw::ModifierCtrl));
    EXPECT_EQ(e->getText(), "kept");
    e->selectAll();
    // Called directly, copy returns the real text although the edit is hidden. The refusal belongs
    // to the keys.
    EXPECT_EQ(e->copy(), "kept");
    EXPECT_EQ(g_window.getClipboardText(), "kept");
    e->setSelection(1, 3);
    // Characters 1 and 2 of "kept" go, and the cursor is left at 1, between "k" and "t".
    EXPECT_EQ(e->cut(), "ep");
    EXPECT_EQ(e->getText(), "kt");
    // cut without a selection removes the character before the cursor and copies nothing.
    EXPECT_EQ(e->cut(), "");
    // The cursor stood at 1, so the character removed is the "k".
    EXPECT_EQ(e->getText(), "t");
}

// Positions count through the whole text, line feeds included: the first line starts at 0, the
// second at 7 and the third at 10, and the text ends at 21. A column is the position less its
// line's start, so 14 is column 4 of the third line.
TEST_F(TextEdit, UpAndDownKeepTheColumnWithinTheLine)
{
    const UITextEditPtr e = edit(Rect(10, 10, 100, 40));
    e->setMultiline(true);
    e->setText("abcdef\nxy\nlonger line");
    struct Move
    {
        // Position in the whole text, not a column.
        int from;
        Fw::Key key;
        int to;
    } moves[] = {
        {4, Fw::KeyArrowDown, 9},   // column 4 of a line of 2: its end
        {8, Fw::KeyArrowDown, 11},  // column 1
        {14, Fw::KeyArrowUp, 9},    // column 4 of the line above, of 2: its end
        {8, Fw::KeyArrowUp, 1},     // column 1
        {3, Fw::KeyArrowUp, 0},     // the first line: the start
        {12, Fw::KeyArrowDown, 21}, // the last line: the end
        {6, Fw::KeyArrowDown, 9},   // from a line's end
        {7, Fw::KeyArrowUp, 0},     // from a line's start
    };
    for (const Move& m : moves) {
        // Sets the cursor anew for each move, so no move depends on where the one before ended.
        e->setCursorPos(m.from);
        // The key counts as taken on the first and last lines too, where there is no line to move
        // to and the cursor goes to the text's start or end.
        EXPECT_TRUE(keyPress(e, m.key));
        EXPECT_EQ(e->getCursorPos(), m.to) << m.from << (m.key == Fw::KeyArrowUp ? " up" : " down");
    }
    // Shift+Down extends a selection from where the cursor was.
    e->setCursorPos(1);
    // From column 1 of the first line the cursor goes to 8, column 1 of the second. The selection
    // 1 to 8 holds the line feed between them.
    EXPECT_TRUE(keyPress(e, Fw::KeyArrowDown, Fw::ModifierShift));
    EXPECT_EQ(e->getSelection(), "bcdef\nx");
    e->setMultiline(false);
    // In a single-line edit Up is left to others.
    EXPECT_FALSE(keyPress(e, Fw::KeyArrowUp));
}

TEST_F(TextEdit, KeysAndTextArriveThroughTheFocusChain)
{
    const UITextEditPtr e = edit();
    const UITextEditPtr next = edit(Rect(10, 40, 100, 20), "next");
    // Injected input follows the focus, so the edit must hold it before the first event.
    g_ui.getRootWidget()->focusChild(e, Fw::ActiveFocusReason);
    openJournal();
    // The root's handler notes the code of a key that reaches it, which shows what the edit let
    // through. The journal has to be open first, as the handler appends to it.
    run("listen(e, 'onKeyText', 'onTextChange') "
        "g_ui.getRootWidget().onKeyPress = function(self, k) journal[#journal + 1] = 'root ' .. k end");
    InputEvent text;
    text.reset(Fw::InputKeyText);
    text.keyText = "hi";
    inject(text);
    // Enter is no key of a single-line edit, so the root hears it.
    key(Fw::InputKeyPress, Fw::KeyEnter);
    // The script listens to onKeyText as well, yet the journal expects only the text change: typed
    // text that the edit takes isn't reported there. The 5 is the code of Enter as the script
    // receives it.
    EXPECT_EQ(journal(), "e onTextChange hi ; root 5");
    EXPECT_EQ(e->getText(), "hi");
    // Tab moves the focus on, the cursor going to the end of the next edit's text.
    next->setText("abc");
    // Moved away from the end on purpose, so that the 3 expected below must come from the focus
    // change.
    next->setCursorPos(0);
    // The edit is single-line, so Tab isn't inserted. In a multi-line edit it would become two
    // spaces.
    key(Fw::InputKeyPress, Fw::KeyTab);
    EXPECT_TRUE(next->isFocused());
    EXPECT_EQ(next->getCursorPos(), 3);
}

TEST_F(TextEdit, ScriptsReachTheEditByItsNames)
{
    // The returned pointer isn't kept: the scripts reach this edit under the name e.
    edit();
    // The doubled backslash leaves the line feed escape for Lua to read. In "ab\ncd" the selection
    // (4, 1) is put in order as 1 to 4, which is "b\nc", and the cursor stays at 5 behind the
    // appended text. The results are joined into r before the edit is destroyed.
    EXPECT_EQ(eval("local t = UITextEdit.create() "
                   "t:setMultiline(true) t:appendText('ab\\ncd') t:setSelection(4, 1) "
                   "local r = t:getSelection() .. '|' .. t:getCursorPos() .. '|' .. tostring(t:isMultiline()) "
                   "t:destroy() return r"),
              "b\nc|5|true");
    // A point is passed as a table with x and y. Positions start at 0, so -1 means that the point
    // gave none.
    EXPECT_EQ(eval("return tostring(e:isChangingCursorImage()) .. ' ' .. e:getTextPos({x = 0, y = 0})"), "true -1");
    // From a style of that class, as UI files make it.
    EXPECT_EQ(eval("local w = g_ui.createWidget('UITextEdit', g_ui.getRootWidget()) "
                   "w:appendText('x') local r = w:getDisplayedText() w:destroy() return r"),
              "x");
}

TEST_F(TextEdit, StyleKeysSetTheEdit)
{
    const UITextEditPtr e = edit();
    // Many keys in one style, so the checks also show that they don't get in each other's way:
    // "hello" goes in although editable is false, and the selection survives although selectable
    // is false.
    e->applyStyle(style("TextEdit\n  text: hello\n  multiline: true\n  max-length: 9\n  editable: false\n"
                        "  shift-navigation: true\n  text-hidden: true\n  selection-color: #ff0000\n"
                        "  selection-background-color: #00ff00\n  selection: 1 3\n  cursor-visible: false\n"
                        "  auto-scroll: false\n  text-auto-submit: true\n  placeholder: type here\n"
                        "  placeholder-color: #0000ff\n  placeholder-align: right\n  placeholder-font: nofont\n"
                        "  selectable: false\n"));
    EXPECT_EQ(e->getText(), "hello");
    EXPECT_EQ(e->getCursorPos(), 5);
    EXPECT_TRUE(e->isMultiline());
    EXPECT_EQ(e->getMaxLength(), 9u);
    EXPECT_FALSE(e->isEditable());
    EXPECT_TRUE(e->isShiftNavigation());
    // Hiding changes what is displayed, not the text: the selection read further down still gives
    // the real letters "el", characters 1 and 2 of "hello".
    EXPECT_EQ(e->getDisplayedText(), "*****");
    EXPECT_EQ(e->getSelectionColor(), Color::fromRGBA8(255, 0, 0));
    EXPECT_EQ(e->getSelectionBackgroundColor(), Color::fromRGBA8(0, 255, 0));
    EXPECT_EQ(e->getSelection(), "el");
    EXPECT_FALSE(e->isCursorVisible());
    EXPECT_FALSE(e->isAutoScroll());
    EXPECT_TRUE(e->isTextAutoSubmit());
    EXPECT_EQ(e->getPlaceholder(), "type here");
    EXPECT_EQ(e->getPlaceholderColor(), Color::fromRGBA8(0, 0, 255));
    // The style's plain "right" also centres the placeholder vertically.
    EXPECT_EQ(e->getPlaceholderAlign(), Fw::AlignRightCenter);
    // A font name that isn't known falls back to the default font and leaves a line in the log.
    EXPECT_EQ(e->getPlaceholderFont(), g_fonts.getDefaultFont());
    EXPECT_FALSE(e->isSelectable());
    // Takes that line out, so the count below covers the second style alone.
    logged(); // the unknown font

    // A value of the wrong form stops the style with the markup layer's message.
    e->applyStyle(style("TextEdit\n  max-length: many\n"));
    const std::vector<std::string> lines = logged();
    // ASSERT, because the next check reads lines[0] and must not run on an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("failed to apply style"));
    // The value that couldn't be read leaves the 9 of the first style in place.
    EXPECT_EQ(e->getMaxLength(), 9u);
}

} // namespace
