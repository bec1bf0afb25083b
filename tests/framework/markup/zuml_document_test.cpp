/*
 * Checks the ZUML text format in both directions, from text to a tree of nodes and from a tree
 * back to text. The helper parse() gives its text the source name test.zuml, so the expected
 * sources and error messages carry that name with a line number. The reading tests cover
 * indentation, blocks, null values, repeated keys and inline lists. The later ones build trees in
 * code, emit them, parse the result and compare what comes back with what was written. Each test
 * builds its own documents, so none depends on another having run.
 */
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

ZUMLDocumentPtr parse(const std::string& text)
{
    return ZUMLDocument::parseString(text, "test.zuml");
}

// The parse error's text, "" when the text parses.
std::string parseError(const std::string& text)
{
    // Only ZUMLException is turned into text. An exception of another type passes through and
    // fails the test, which is how a foreign exception from a lower layer would show up.
    try {
        parse(text);
    } catch (const ZUMLException& e) {
        return e.what();
    }
    return "";
}

// Collects resolved values, with quotes and escapes already handled, where rawValue() would give
// the text as stored.
std::vector<std::string> values(const ZUMLNodePtr& node)
{
    std::vector<std::string> out;
    for (const auto& child : node->children())
        out.push_back(child->value());
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(ZUMLDocumentTest, ReadsKeysNodesListItemsAndSources)
{
    const ZUMLDocumentPtr doc = parse("a: 1");
    ASSERT_EQ(doc->children().size(), 1u);
    EXPECT_EQ(doc->tag(), "");
    EXPECT_EQ(doc->at("a")->value(), "1");
    // Line numbers in a source start at 1.
    EXPECT_EQ(doc->at("a")->source(), "test.zuml:1");
    EXPECT_TRUE(doc->at("a")->isUnique());

    const ZUMLDocumentPtr ui = parse("// a window\n"
                                     "Window\n"
                                     "  margin: 4\r\n"
                                     "  url: http://host:80/x\n"
                                     "\n"
                                     "  - apple\n"
                                     "  - key: value\n"
                                     "  Button\n"
                                     "    text: ok\n"
                                     "Label\n");
    const ZUMLNodePtr window = ui->get("Window");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isUnique());
    EXPECT_EQ(window->source(), "test.zuml:2");
    EXPECT_EQ(window->at("margin")->rawValue(), "4"); // the carriage return is trimmed away
    // Only the first colon splits tag from value, and "//" within a value starts no comment.
    EXPECT_EQ(window->at("url")->value(), "http://host:80/x");
    const auto items = window->children();
    // The five are margin, url, the two list items and Button. The assertion also guards the
    // indexed reads below it.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2]->tag(), "");
    EXPECT_EQ(items[2]->value(), "apple");
    EXPECT_FALSE(items[2]->isUnique());
    // Everything after the dash is the item's value, so "key" does not become a tag. Both items
    // have an empty tag, yet the unique one does not push out "apple" as it would under a named
    // tag.
    EXPECT_EQ(items[3]->value(), "key: value");
    EXPECT_TRUE(items[3]->isUnique()); // any ':' on the line
    EXPECT_EQ(window->at("Button")->at("text")->source(), "test.zuml:9");
    EXPECT_TRUE(ui->get("Label"));
}

TEST(ZUMLDocumentTest, EmptyInputGivesAnEmptyDocumentButAnEmptyStreamDoesNot)
{
    EXPECT_FALSE(parse("")->hasChildren());
    // The line with two blanks would be too deep for a first node, but blank lines are exempt from
    // that check as long as their indentation is even.
    EXPECT_FALSE(parse("\n\n  \n")->hasChildren());

    std::stringstream drained;
    // Reading from the empty stream sets its end and fail bits, so parse() receives a stream that
    // has already failed and throws instead of giving an empty document.
    drained.get(); // at end of file, as the resource layer leaves a stream over an empty file
    try {
        ZUMLDocument::parse(drained, "empty.zuml");
        FAIL() << "no exception";
    } catch (const ZUMLException& e) {
        EXPECT_STREQ(e.what(), "ZUML error in 'empty.zuml': cannot read from input stream");
    }
}

TEST(ZUMLDocumentTest, IndentationErrorsNameTheLine)
{
    // Two spaces make one level, and a line may go only one level deeper than the node before it:
    // four spaces under "a" skip a level. An odd number of spaces is refused even on comment lines
    // and blank lines. In the last case the single space ends the block, and the line is then
    // checked like any other.
    const std::pair<const char*, const char*> cases[] = {
        {"a\n    b", "ZUML error in 'test.zuml' at line 2: invalid indentation depth, are you indenting correctly?"},
        {"  a: 1", "ZUML error in 'test.zuml' at line 1: invalid indentation depth, are you indenting correctly?"},
        {"a\n   b", "ZUML error in 'test.zuml' at line 2: must indent every 2 spaces"},
        {"a\n   // comment", "ZUML error in 'test.zuml' at line 2: must indent every 2 spaces"},
        {"a\n \nb", "ZUML error in 'test.zuml' at line 2: must indent every 2 spaces"},
        {"a\n\tb", "ZUML error in 'test.zuml' at line 2: indentation with tabs are not allowed"},
        {"a\n  \tb", "ZUML error in 'test.zuml' at line 2: indentation with tabs are not allowed"},
        {"a: |\n  x\n c", "ZUML error in 'test.zuml' at line 3: must indent every 2 spaces"},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ(parseError(text), error) << text;
    // A text without a source name still tells the line.
    try {
        // With an empty source name the "in '...'" part of the message is left out.
        ZUMLDocument::parseString("a\n   b", "");
        FAIL() << "no exception";
    } catch (const ZUMLException& e) {
        EXPECT_STREQ(e.what(), "ZUML error at line 2: must indent every 2 spaces");
    }
    // Going back several levels at once is fine.
    EXPECT_EQ(parseError("a\n  b\n    c\nd"), "");
    // "d" drops from the third level straight to the first and lands under the document, not under
    // "a" or "b".
    EXPECT_TRUE(parse("a\n  b\n    c\nd")->get("d"));
}

TEST(ZUMLDocumentTest, BlocksKeepTheirLinesAndEndAtTheirOwnDepth)
{
    // One block style with what follows it; an empty ending lets the block run to the end of the
    // input.
    struct Case
    {
        const char* marker;
        const char* ending;
        const char* expected;
    };
    // The block's own two spaces are removed from each line, so "    two" keeps two of its four.
    // The marker decides only about the end: "|" leaves one line feed, "|-" none and "|+" every
    // one, including that of the blank line.
    const Case cases[] = {
        {"|", "next: 1\n", "one\n  two\n"},
        {"|-", "next: 1\n", "one\n  two"},
        {"|+", "next: 1\n", "one\n  two\n\n"},
        {"|", "", "one\n  two\n"},
        {"|-", "", "one\n  two"},
        {"|+", "", "one\n  two\n\n\n"}, // the read that meets the end adds a line feed
    };
    for (const auto& c : cases) {
        const std::string text = std::string("text: ") + c.marker + "\n  one\n    two\n\n" + c.ending;
        const ZUMLDocumentPtr doc = parse(text);
        EXPECT_EQ(doc->at("text")->value(), c.expected) << c.marker << " " << c.ending;
        if (*c.ending) {
            EXPECT_EQ(doc->at("next")->source(), "test.zuml:5");
        }
    }
    // A block directly followed by the last line (no final line feed) still gives that line its node.
    const ZUMLDocumentPtr doc = parse("a: |\n  x\nb: 2");
    // The value ends in a line feed because of "|", although the block is cut short by the next
    // key.
    EXPECT_EQ(doc->at("a")->value(), "x\n");
    EXPECT_EQ(doc->at("b")->value(), "2");
    EXPECT_EQ(doc->at("b")->source(), "test.zuml:3");
    // Inside a block deeper lines are text, tabs and odd blanks included.
    EXPECT_EQ(parse("a: |-\n  \tx\n     y")->at("a")->value(), "\tx\n   y");
}

TEST(ZUMLDocumentTest, NullValuesAndRepeatedKeys)
{
    const ZUMLDocumentPtr doc = parse("key: ~\n"
                                      "a: 1\n"
                                      "  x: 1\n"
                                      "a: 2\n"
                                      "  y: 2\n");
    // A "~" makes the node null, which hides it from get().
    EXPECT_FALSE(doc->get("key"));
    // The count covers "key" and "a": a null node is still filed under its tag.
    EXPECT_EQ(doc->tagCount(), 2);
    // A node is filed before its children are read: nothing merges while parsing.
    EXPECT_EQ(doc->at("a")->value(), "2");
    // The second "a" replaces the first while it has no children yet, so "x" goes away with the
    // old node, and "y" is attached to the new one afterwards.
    EXPECT_FALSE(doc->at("a")->get("x"));
    EXPECT_TRUE(doc->at("a")->get("y"));
    // The null "key" is not written out either.
    EXPECT_EQ(doc->emit(), "a: 2\n  y: 2\n");
}

TEST(ZUMLDocumentTest, ManySiblingsOfOneTagJoinUntilAUniqueOneReplacesThem)
{
    constexpr int count = 2000;
    std::string text = "list\n";
    for (int i = 0; i < count; ++i) {
        text += "  item\n    n: " + std::to_string(i) + "\n";
        // Written at 0, 100 and so on up to 1900. Each "other" replaces the one before, so only
        // 1900 remains, and these replacements between the items must not disturb the items'
        // order.
        if (i % 100 == 0)
            text += "  other: " + std::to_string(i) + "\n";
    }
    text += "box\n";
    for (int i = 0; i < count; ++i)
        text += "  item\n";
    // The unique item removes the 2000 plain ones. The next plain item replaces it and turns
    // unique in its place, and the last one does the same again. Neither has children when it is
    // filed, so "k: 1" is not merged and only "k: 2" is left.
    text += "  item: unique\n  item\n    k: 1\n  item\n    k: 2\n";
    const ZUMLDocumentPtr doc = parse(text);

    const ZUMLNodePtr list = doc->at("list");
    std::vector<std::string> numbers;
    for (const auto& child : list->children()) {
        if (child->tag() == "item") {
            EXPECT_FALSE(child->isUnique());
            numbers.push_back(child->valueAt("n"));
        }
    }
    ASSERT_EQ(numbers.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(numbers[i], std::to_string(i));
    EXPECT_EQ(list->valueAt("other"), "1900");

    // The unique item replaced the plain ones; each plain one after it replaced the one before.
    const ZUMLNodePtr box = doc->at("box");
    ASSERT_EQ(box->children().size(), 1u);
    EXPECT_TRUE(box->at("item")->isUnique());
    // The value "unique" is gone too, as the replaced item had no children to merge.
    EXPECT_EQ(box->at("item")->rawValue(), "");
    EXPECT_EQ(box->at("item")->valueAt("k"), "2");
    EXPECT_FALSE(box->at("item")->get("n"));

    // A clone and a second reading come to the same tree.
    EXPECT_TRUE(list->clone()->emit() == list->emit());
    // Emitted text is compared with emitted text, so differences of spelling in the input, such as
    // extra blanks, play no part.
    EXPECT_TRUE(parse(doc->emit())->emit() == doc->emit());
}

TEST(ZUMLDocumentTest, InlineListsSplitLikeTheTokenizer)
{
    // A comma splits unless it is quoted or escaped. "[]" has no items, but "[ ]" has one empty
    // item, and a trailing comma adds an empty item at the end. Escapes are resolved outside
    // quotes as well.
    const std::pair<const char*, Texts> cases[] = {
        {R"(list: [a, "b, c", d])", {"a", "b, c", "d"}},
        {R"(list: [])", {}},
        {R"(list: [a,])", {"a", ""}},
        {R"(list: [ ])", {""}},
        {R"(list: [x\,y, q\"uote, back\\slash, new\nline])", {"x,y", "q\"uote", "back\\slash", "new\nline"}},
    };
    for (const auto& [text, expected] : cases) {
        const ZUMLNodePtr list = parse(text)->at("list");
        // The bracketed text becomes child nodes, so nothing of it stays behind as the node's own
        // value.
        EXPECT_EQ(list->rawValue(), "");
        EXPECT_EQ(values(list), expected) << text;
    }
    // An escape the tokenizer does not know is a markup error, not a foreign exception.
    EXPECT_EQ(parseError("a: 1\nlist: [a\\q]"), "ZUML error in 'test.zuml' at line 2: unknown escaped character");
    // The brackets are taken off first, which leaves "a\" with a backslash that has nothing to
    // escape.
    EXPECT_EQ(parseError("list: [a\\]"), "ZUML error in 'test.zuml' at line 1: cannot end with escape");
}

TEST(ZUMLDocumentTest, EmitsTheDocumentLineByLine)
{
    const ZUMLDocumentPtr doc = parse("a: 1\nl\n  - x\n  - y\nu:\n  k: \"v\"\nhidden: ~\n");
    // "l" had no colon and gets none, while "u" keeps its own. The quotes around "v" are dropped
    // because the value reads the same without them, and the null "hidden" is left out.
    EXPECT_EQ(doc->emit(), "a: 1\nl\n  - x\n  - y\nu:\n  k: v\n");

    const ZUMLDocumentPtr made = ZUMLDocument::create();
    // A created document has the tag "doc", where a parsed one has an empty tag; in neither case
    // does emit() print it.
    EXPECT_EQ(made->tag(), "doc");
    made->writeAt("text", std::string("one\ntwo\n"));
    made->writeAt("tail", std::string("end"));
    EXPECT_EQ(made->emit(), "text: |\n  one\n  two\ntail: end\n");
    // A node emitted alone ends without a line feed; the document's output adds the closing one.
    EXPECT_EQ(made->at("text")->emit(), "text: |\n  one\n  two");
}

TEST(ZUMLDocumentTest, EveryValueReadsBackAsWritten)
{
    // Raw values; what must come back is their resolved text (value<std::string>).
    const std::string raws[] = {
        "plain", "with: colon", "~", "[a, b]", "|", "|-", "|+", " lead", "trail ", "\tTab", "cr\r",
        R"("quoted")", R"("\"inner\"")", R"("\"")", "\"", R"(a\tb)", R"("a\tb)", "it's", "",
        "one\ntwo", "one\ntwo\n", "one\n\n", "\n", "  indented\n    more\n", "x\n\n\n", R"(back\slash "q" [x])",
        R"( C:\new\tab )", "\t\\n", R"(\"q\")", "[one\ntwo]", R"(C:\temp)" "\n\n", R"("\"one)" "\n" R"(two\"")",
    };
    for (const std::string& raw : raws) {
        // The expected text depends on the quotes in the raw value: "a\tb" with quotes resolves to
        // a tab, without them it keeps the backslash and the "t".
        const std::string value = ZUMLNode::createWithValue("v", raw)->value();
        // Both positions matter, since a block that runs to the end of the input can gain a line
        // feed that it does not gain before another key.
        for (const bool last : {true, false}) {
            const ZUMLDocumentPtr doc = ZUMLDocument::create();
            doc->writeAt("first", std::string("1"));
            doc->writeAt("v", raw);
            // The same raw value is also written as an untagged list item, where it stands behind
            // a dash instead of a tag.
            const ZUMLNodePtr list = ZUMLNode::create("list", true);
            list->writeIn(raw);
            doc->addChild(list);
            if (!last)
                doc->writeAt("after", std::string("2"));

            const std::string text = doc->emit();
            const ZUMLDocumentPtr back = parse(text);
            // get() rather than at(): if "~" came back as a null node, the check would report
            // "<missing>" together with the text instead of ending the test with an exception.
            const ZUMLNodePtr v = back->get("v");
            EXPECT_EQ(v ? v->value() : "<missing>", value) << text;
            // Comparing with a list of one also catches a value such as "[a, b]" being split into
            // several items.
            EXPECT_EQ(values(back->at("list")), Texts{value}) << text;
            if (!last) {
                EXPECT_EQ(back->valueAt("after"), "2") << text;
            }
        }
    }
}

TEST(ZUMLDocumentTest, EveryTagReadsBackAsWritten)
{
    // Each odd tag holds something the format reads specially: a colon, a leading dash or "//",
    // outer blanks, quotes, backslashes or a line break.
    const std::string tags[] = {
        "plain", "127.0.0.1:7171", "x:",      "-dash", "//comment",        " lead", "trail ", "\"q\"", "\"",
        "a\nb",  "cr\r",           "tab\tin", "\tTab", R"(back\"slash\n)", "a/b"};
    // The node read back from a document holding only `node`.
    const auto roundTrip = [](const ZUMLNodePtr& node) {
        const ZUMLDocumentPtr doc = ZUMLDocument::create();
        doc->addChild(node);
        const std::vector<ZUMLNodePtr> back = parse(doc->emit())->children();
        // If the text reads back as no node or as several, the emitted text itself becomes the
        // tag, so the comparison fails and shows what was written.
        return back.size() == 1 ? back[0] : ZUMLNode::create("<" + doc->emit() + ">");
    };
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        const ZUMLNodePtr valued = roundTrip(ZUMLNode::createWithValue(tag, "value"));
        EXPECT_EQ(valued->tag() + "=" + valued->value(), tag + "=value");
        EXPECT_EQ(roundTrip(ZUMLNode::create(tag, true))->tag(), tag); // a tag and its colon alone
        EXPECT_EQ(roundTrip(ZUMLNode::create(tag))->tag(), tag);       // without even the colon
        // The tag is also tried one level down, where its line is indented.
        const ZUMLNodePtr parent = ZUMLNode::create("parent", true);
        parent->writeAt(tag, std::string("inner"));
        EXPECT_EQ(roundTrip(parent)->valueAtOr(tag, "<missing>"), "inner");
    }
    // A line that merely starts with a quote reads the plain way, as before.
    for (const char* text : {"\"odd: 1", "\"a\" b: 1", "\"a\\q\": 1"}) {
        const auto children = parse(text)->children();
        ASSERT_EQ(children.size(), 1u) << text;
        EXPECT_EQ(children[0]->tag() + ": " + children[0]->value(), text);
    }
}

TEST(ZUMLDocumentTest, MultiLineValueWithChildrenStaysApartFromThem)
{
    const ZUMLDocumentPtr doc = ZUMLDocument::create();
    // As a plain block, the value's lines would stand at the same depth as "child", and the parser
    // would take "child: c" for more text of the block. The emitted form has to keep the two
    // apart.
    const ZUMLNodePtr node = ZUMLNode::createWithValue("text", "a\nb\n");
    node->writeAt("child", std::string("c"));
    doc->addChild(node);
    const ZUMLDocumentPtr back = parse(doc->emit());
    EXPECT_EQ(back->at("text")->value(), "a\nb\n");
    EXPECT_EQ(back->at("text")->valueAt("child"), "c");
}
