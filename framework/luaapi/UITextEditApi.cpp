/*
 * Exposes the text edit widget to Lua. The class table names UIWidget as its base, so general
 * widget methods, setText and getText among them, come from the UIWidget registration, and this
 * one adds the cursor, selection, editing and placeholder operations.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/ui/UITextEdit.h>

void luaapi::registerUITextEdit()
{
    ClassTable<UITextEdit, UIWidget> table;
    // Takes no parent: a script that wants the widget in a tree attaches it afterwards, for
    // example with the setParent bound on UIWidget.
    table.staticFunction("create", [] { return stdext::make_shared_object<UITextEdit>(); });
    table.bind(LUA_MEMBER(UITextEdit, setCursorPos));
    table.bind(LUA_MEMBER(UITextEdit, setSelection));
    table.bind(LUA_MEMBER(UITextEdit, setCursorVisible));
    table.bind(LUA_MEMBER(UITextEdit, setTextHidden));
    // Has no matching getter here, while the boolean switches around it can be read back through
    // their is methods.
    table.bind(LUA_MEMBER(UITextEdit, setValidCharacters));
    table.bind(LUA_MEMBER(UITextEdit, setShiftNavigation));
    table.bind(LUA_MEMBER(UITextEdit, setMultiline));
    table.bind(LUA_MEMBER(UITextEdit, setEditable));
    table.bind(LUA_MEMBER(UITextEdit, setSelectable));
    table.bind(LUA_MEMBER(UITextEdit, setSelectionColor));
    table.bind(LUA_MEMBER(UITextEdit, setSelectionBackgroundColor));
    table.bind(LUA_MEMBER(UITextEdit, setMaxLength));
    // Of the virtual offset, virtual size and total size, only the offset can be set; scripts read
    // both sizes but cannot assign them.
    table.bind(LUA_MEMBER(UITextEdit, setTextVirtualOffset));
    table.bind(LUA_MEMBER(UITextEdit, getTextVirtualOffset));
    table.bind(LUA_MEMBER(UITextEdit, getTextVirtualSize));
    table.bind(LUA_MEMBER(UITextEdit, getTextTotalSize));
    table.bind(LUA_MEMBER(UITextEdit, moveCursorHorizontally));
    table.bind(LUA_MEMBER(UITextEdit, moveCursorVertically));
    table.bind(LUA_MEMBER(UITextEdit, appendText));
    table.bind(LUA_MEMBER(UITextEdit, wrapText));
    table.bind(LUA_MEMBER(UITextEdit, removeCharacter));
    table.bind(LUA_MEMBER(UITextEdit, blinkCursor));
    // Scripts see these editing operations under their short C++ names, so renaming a method in
    // C++ also changes the name that scripts must call.
    table.bind(LUA_MEMBER(UITextEdit, del));
    table.bind(LUA_MEMBER(UITextEdit, paste));
    table.bind(LUA_MEMBER(UITextEdit, copy));
    table.bind(LUA_MEMBER(UITextEdit, cut));
    table.bind(LUA_MEMBER(UITextEdit, selectAll));
    table.bind(LUA_MEMBER(UITextEdit, clearSelection));
    table.bind(LUA_MEMBER(UITextEdit, getDisplayedText));
    table.bind(LUA_MEMBER(UITextEdit, getSelection));
    table.bind(LUA_MEMBER(UITextEdit, getTextPos));
    table.bind(LUA_MEMBER(UITextEdit, getCursorPos));
    table.bind(LUA_MEMBER(UITextEdit, getMaxLength));
    // The bounds are read one at a time here, while setSelection is the single name that sets a
    // selection.
    table.bind(LUA_MEMBER(UITextEdit, getSelectionStart));
    table.bind(LUA_MEMBER(UITextEdit, getSelectionEnd));
    table.bind(LUA_MEMBER(UITextEdit, getSelectionColor));
    table.bind(LUA_MEMBER(UITextEdit, getSelectionBackgroundColor));
    table.bind(LUA_MEMBER(UITextEdit, hasSelection));
    table.bind(LUA_MEMBER(UITextEdit, isEditable));
    table.bind(LUA_MEMBER(UITextEdit, isSelectable));
    table.bind(LUA_MEMBER(UITextEdit, isCursorVisible));
    // Declared on the widget; scripts reach it through the text edit only.
    table.bind("isChangingCursorImage", &UIWidget::isChangingCursorImage);
    table.bind(LUA_MEMBER(UITextEdit, isTextHidden));
    table.bind(LUA_MEMBER(UITextEdit, isShiftNavigation));
    table.bind(LUA_MEMBER(UITextEdit, isMultiline));
    // The four placeholder properties are write-only for scripts: no getter is bound for them.
    table.bind(LUA_MEMBER(UITextEdit, setPlaceholder));
    table.bind(LUA_MEMBER(UITextEdit, setPlaceholderColor));
    table.bind(LUA_MEMBER(UITextEdit, setPlaceholderAlign));
    table.bind(LUA_MEMBER(UITextEdit, setPlaceholderFont));
}
