/*
 * Checks the node tree itself, with nodes built in code and no parser involved. The first tests
 * settle what addChild() does when a tag is already taken: whether the newcomer joins, replaces or
 * merges, and at which place. Others cover null nodes, clones, look-ups and the locking of tags,
 * and the value tests follow raw text through quotes, escapes and typed reads to the error a bad
 * value gives. The helper tagsOf() lists the visible children as "tag=raw value" in order, so one
 * comparison covers which nodes survive, where they stand and what they hold.
 */
#include <support/LogLines.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// Stands for a node as "tag: value" would give it; without a value it is like "tag:" alone.
ZUMLNodePtr unique(const std::string& tag, const std::string& value = "")
{
    ZUMLNodePtr node = ZUMLNode::create(tag, true);
    node->setValue(value);
    return node;
}

std::vector<std::string> tagsOf(const ZUMLNodePtr& node)
{
    std::vector<std::string> tags;
    for (const auto& child : node->children())
        tags.push_back(child->tag() + "=" + child->rawValue());
    return tags;
}

using Tags = std::vector<std::string>;

} // namespace

TEST(ZUMLNodeTest, UniqueChildReplacesEveryChildOfItsTag)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    root->addChild(unique("a", "1"));
    root->addChild(unique("a", "2"));
    // The second "a" takes over the tag completely, and the first is no longer listed.
    EXPECT_EQ(tagsOf(root), (Tags{"a=2"}));

    // createWithValue() gives a unique node, which the plain "b" further down depends on.
    root->addChild(ZUMLNode::createWithValue("b", "x"));
    const ZUMLNodePtr item1 = ZUMLNode::create("item");
    const ZUMLNodePtr item2 = ZUMLNode::create("item");
    item1->setValue("1");
    item2->setValue("2");
    root->addChild(item1);
    root->addChild(item2);
    // Plain nodes of one tag stand side by side as long as none of them is unique.
    EXPECT_EQ(tagsOf(root), (Tags{"a=2", "b=x", "item=1", "item=2"}));

    // A unique 'item' removes both plain ones.
    root->addChild(unique("item", "3"));
    EXPECT_EQ(tagsOf(root), (Tags{"a=2", "b=x", "item=3"}));

    // A plain child under a tag whose one child is unique replaces it and becomes unique.
    const ZUMLNodePtr plain = ZUMLNode::create("b");
    plain->setValue("y");
    root->addChild(plain);
    EXPECT_TRUE(plain->isUnique());
    // Filing a node under a parent locks its tag.
    EXPECT_TRUE(plain->isLocked());
    // "b" has moved from second place to the end. A replaced node without children does not hand
    // on its place; one with children does, as the next test shows.
    EXPECT_EQ(tagsOf(root), (Tags{"a=2", "item=3", "b=y"}));
}

TEST(ZUMLNodeTest, ReplacingANodeWithChildrenMergesThemAtTheOldPlace)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    const ZUMLNodePtr oldStyle = unique("style", "old");
    oldStyle->addChild(unique("width", "10"));
    const ZUMLNodePtr oldBorder = unique("border");
    oldBorder->addChild(unique("color", "red"));
    oldBorder->addChild(unique("size", "1"));
    oldStyle->addChild(oldBorder);
    root->addChild(oldStyle);
    // A later sibling, so that it shows whether the replacement keeps the first place or goes to
    // the end.
    root->addChild(unique("after", "1"));

    const ZUMLNodePtr newStyle = unique("style", "new");
    const ZUMLNodePtr newBorder = unique("border");
    newBorder->addChild(unique("size", "2"));
    newStyle->addChild(newBorder);
    newStyle->addChild(unique("height", "5"));
    root->addChild(newStyle);

    ASSERT_EQ(root->children().size(), 2u);
    const ZUMLNodePtr merged = root->children()[0];
    // The node passed to addChild() is the one that ends up in the tree, so a pointer the caller
    // holds to it still refers to the filed node.
    EXPECT_EQ(merged, newStyle);
    // The replaced node's value wins over "new"; only the children are combined in favour of the
    // newcomer.
    EXPECT_EQ(merged->rawValue(), "old");
    EXPECT_EQ(merged->index(), oldStyle->index());
    // "width" comes from the old node alone, "border" from both and "height" from the new one
    // alone, in the old order with additions last.
    EXPECT_EQ(tagsOf(merged), (Tags{"width=10", "border=", "height=5"}));
    // The merge goes down into nested nodes: "color" survives from the old border, while "size"
    // takes the new 2 over the old 1.
    EXPECT_EQ(tagsOf(merged->get("border")), (Tags{"color=red", "size=2"}));
    // The source tree is not touched by the merge.
    EXPECT_EQ(tagsOf(oldBorder), (Tags{"color=red", "size=1"}));
}

TEST(ZUMLNodeTest, NullChildIsFiledButInvisible)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    const ZUMLNodePtr visible = unique("a", "1");
    root->addChild(visible);
    EXPECT_EQ(root->children().size(), 1u); // fills the children cache

    const ZUMLNodePtr hidden = unique("b");
    hidden->setNull(true);
    // The list of children has been cached by now, so adding a node has to renew it even though
    // the new one is hidden.
    root->addChild(hidden);
    EXPECT_FALSE(root->get("b"));
    EXPECT_EQ(tagsOf(root), (Tags{"a=1"}));
    // Tags are counted with their hidden nodes, so the count is 2 while one child is listed.
    EXPECT_EQ(root->tagCount(), 2);

    // Hiding a filed child later is seen by the next listing too.
    visible->setNull(true);
    // Both children are null at this point, and a parent with only null children counts as having
    // none.
    EXPECT_FALSE(root->hasChildren());
    EXPECT_TRUE(root->children().empty());
    EXPECT_TRUE(root->removeChild(hidden));
    // The node is already gone, so a second removal reports false.
    EXPECT_FALSE(root->removeChild(hidden));
    // Removal goes by the node itself and not by its tag: another node called "a" does not match
    // the filed one.
    EXPECT_FALSE(root->removeChild(unique("a")));
    EXPECT_EQ(root->tagCount(), 2); // emptied tags keep their entry
}

TEST(ZUMLNodeTest, CloneKeepsOrderAndIndexesWithoutLocking)
{
    const ZUMLNodePtr root = ZUMLNode::create("root");
    // Added in reverse alphabetical order, so a copy that sorted its children by tag would be
    // noticed.
    for (const char* tag : {"z", "y", "x"})
        root->addChild(unique(tag, tag));
    const ZUMLNodePtr copy = root->clone();
    EXPECT_EQ(tagsOf(copy), (Tags{"z=z", "y=y", "x=x"}));
    EXPECT_EQ(copy->children()[1]->index(), root->children()[1]->index());
    EXPECT_FALSE(copy->isLocked());
    // The copied children are filed under the copy, which locks them; the copy has no parent and
    // stays unlocked.
    EXPECT_TRUE(copy->children()[0]->isLocked());
    copy->setTag("other"); // a clone is free to take another tag
    EXPECT_EQ(copy->tag(), "other");
}

TEST(ZUMLNodeTest, APlainChildAfterManyPlainSiblingsMeetsOneThatTurnedUnique)
{
    // Enough siblings that the one changed in the middle is far from both ends.
    constexpr int count = 300;
    // What happens to one filed sibling before the next plain 'a' comes, and the values of 'a' after it.
    const std::pair<std::function<void(const ZUMLNodePtr&, const ZUMLNodePtr&)>, Tags> cases[] = {
        {[](const ZUMLNodePtr&, const ZUMLNodePtr&) {}, {}},
        {[](const ZUMLNodePtr&, const ZUMLNodePtr& sibling) { sibling->setUnique(true); }, {"a=new"}},
        {[](const ZUMLNodePtr&, const ZUMLNodePtr& sibling) { sibling->copy(unique("a", "copied")); }, {"a=new"}},
        {[](const ZUMLNodePtr&, const ZUMLNodePtr& sibling) {
             // Filed under another parent too, where a unique 'a' makes it unique.
             const ZUMLNodePtr other = ZUMLNode::create();
             // The unique "a" makes the plain sibling unique when it joins. The same node is still
             // filed under the first root, which gets no notice of the change and has to find it
             // at the next addChild().
             other->addChild(unique("a", "there"));
             other->addChild(sibling);
         },
         {"a=new"}},
        {[](const ZUMLNodePtr& root, const ZUMLNodePtr& sibling) {
             // One sibling leaves first, so the change to unique meets a group whose size has
             // already changed.
             root->removeChild(root->get("a"));
             sibling->setUnique(true);
         },
         {"a=new"}},
    };
    // The first case changes nothing and expects all 300 siblings plus the new one. The others
    // leave one unique node in the group, so the next plain "a" has to replace them all.
    for (size_t c = 0; c < std::size(cases); ++c) {
        const ZUMLNodePtr root = ZUMLNode::create();
        std::vector<ZUMLNodePtr> siblings;
        Tags plainValues;
        for (int i = 0; i < count; ++i) {
            siblings.push_back(ZUMLNode::create("a"));
            siblings.back()->setValue(std::to_string(i));
            root->addChild(siblings.back());
            plainValues.push_back("a=" + std::to_string(i));
            // Written at 0, 50 and so on up to 250, each replacing the one before, so replacements
            // under another tag happen while the group of "a" grows.
            if (i % 50 == 0)
                root->writeAt("b", std::to_string(i));
        }
        cases[c].first(root, siblings[count / 2]);
        const ZUMLNodePtr last = ZUMLNode::create("a");
        last->setValue("new");
        root->addChild(last);

        Tags expected = cases[c].second;
        // An empty list in the table means that the siblings stay; the full list is too long to
        // write there.
        if (expected.empty()) {
            expected = plainValues;
            expected.push_back("a=new");
        }
        Tags values;
        for (const auto& child : root->children()) {
            if (child->tag() == "a")
                values.push_back(child->tag() + "=" + child->rawValue());
        }
        EXPECT_EQ(values, expected) << "case " << c;
        // With one value left the new node has replaced the others and must be unique; with 301 it
        // has joined them and must stay plain.
        EXPECT_EQ(last->isUnique(), expected.size() == 1) << "case " << c;
        EXPECT_EQ(root->valueAt("b"), "250") << "case " << c;
    }
}

TEST(ZUMLNodeTest, AtAndValueAtNameTheMissingTag)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    root->setSource("ui.zuml:4");
    root->writeAt("present", std::string("\"quoted\""));
    root->writeAt("flag", true);
    EXPECT_EQ(root->valueAt("present"), "quoted");
    EXPECT_TRUE(root->valueAtOr("flag", false));
    // The default is returned only because the tag is missing; the two reads above find theirs.
    EXPECT_EQ(root->valueAtOr<int>("missing", 7), 7);
    try {
        root->at("missing");
        FAIL() << "no exception";
    } catch (const ZUMLException& e) {
        // The source in the message is that of the parent searched, since the missing child has
        // none of its own.
        EXPECT_STREQ(e.what(), "ZUML error in 'ui.zuml:4': child node with tag 'missing' not found");
    }
    EXPECT_THROW(root->valueAt("missing"), ZUMLException);
}

TEST(ZUMLNodeValueTest, StringsLoseQuotesAndResolveEscapesInOrder)
{
    // Quotes come off only when the text both starts and ends with one, and escapes are resolved
    // only then. The value "a with its quote at the front alone is therefore left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\tb")", "a\tb"},
        {R"(a\tb)", R"(a\tb)"},          // not quoted: unchanged
        {"\"", ""},                       // one quote character is both ends
        {R"("\\n")", "\n"},               // backslash pass first, then \n
        {R"("say \"hi\" it\'s")", "say \"hi\" it's"},
        {R"("a)", R"("a)"},
        {"", ""},
    };
    for (const auto& [raw, expected] : cases) {
        const ZUMLNodePtr node = ZUMLNode::createWithValue("v", raw);
        EXPECT_EQ(node->value(), expected) << raw;
    }
}

TEST(ZUMLNodeValueTest, TypedReadsFollowTheTextRules)
{
    const auto read = [](const std::string& raw) { return ZUMLNode::createWithValue("v", raw); };
    EXPECT_EQ(read("-12")->value<int>(), -12);
    // Text without any digit, empty or a lone minus, reads as zero instead of failing.
    EXPECT_EQ(read("")->value<int>(), 0);
    EXPECT_EQ(read("-")->value<int>(), 0);
    EXPECT_EQ(read("99999999999")->value<int>(), INT_MAX); // saturates like a 32-bit atol
    EXPECT_EQ(read("-99999999999")->value<int>(), INT_MIN);
    EXPECT_FLOAT_EQ(read("-0.5")->value<float>(), -0.5f);
    EXPECT_FLOAT_EQ(read("3")->value<float>(), 3.0f);
    EXPECT_TRUE(read("true")->value<bool>());
    EXPECT_FALSE(read("false")->value<bool>());
    // The largest 32-bit unsigned value, which the int read above would have cut down to INT_MAX.
    EXPECT_EQ(read("4294967295")->value<unsigned int>(), 4294967295u);
    // A channel of ff comes back as fe, and so does the alpha that the text does not mention, so
    // the output differs from the input.
    EXPECT_EQ(read("#ff0000")->value<Color>().toHexString(), "#fe0000fe");
    EXPECT_EQ(read("red")->value<Color>(), Color::red);
    const TRect<int> rect = read("10 20 5 6")->value<TRect<int>>();
    // Right and bottom are the last points inside: 10 + 5 - 1 = 14 and 20 + 6 - 1 = 25.
    EXPECT_EQ(std::make_tuple(rect.left(), rect.top(), rect.right(), rect.bottom()), std::make_tuple(10, 20, 14, 25));
    EXPECT_EQ(read("3 4")->value<TSize<int>>().height(), 4);
    // A leading blank is accepted here, although a plain int refuses it.
    EXPECT_EQ(read(" 3 -4")->value<TPoint<int>>().y, -4);
}

TEST(ZUMLNodeValueTest, FailedReadsNameValueTypeAndSource)
{
    // The names are both the expected text of the message and the key by which a row of bad values
    // finds its reader.
    const std::pair<std::function<void(const ZUMLNodePtr&)>, const char*> readers[] = {
        {[](const ZUMLNodePtr& n) { n->value<int>(); }, "int"},
        {[](const ZUMLNodePtr& n) { n->value<float>(); }, "float"},
        {[](const ZUMLNodePtr& n) { n->value<bool>(); }, "bool"},
        {[](const ZUMLNodePtr& n) { n->value<unsigned int>(); }, "unsigned int"},
        {[](const ZUMLNodePtr& n) { n->value<Color>(); }, "Color"},
        {[](const ZUMLNodePtr& n) { n->value<TRect<int>>(); }, "TRect<int>"},
        {[](const ZUMLNodePtr& n) { n->value<TSize<int>>(); }, "TSize<int>"},
        {[](const ZUMLNodePtr& n) { n->value<TPoint<int>>(); }, "TPoint<int>"},
    };
    // Integers take digits with at most a leading minus, floats need digits on both sides of the
    // point and take no exponent. Booleans and color names are case-sensitive, and a short "#fff"
    // is refused. Rectangles need exactly four numbers here, sizes and points two.
    const std::pair<std::string, std::string> bad[] = {
        {"12-3", "int"}, {"+5", "int"}, {" 5", "int"},
        {".5", "float"}, {"5.", "float"}, {"1.2.3", "float"}, {"1e3", "float"},
        {"True", "bool"}, {"1", "bool"},
        {"12 ", "unsigned int"}, {"x", "unsigned int"},
        {"Red", "Color"}, {"#fff", "Color"}, {"red ", "Color"},
        {"1 2 3", "TRect<int>"}, {"10", "TSize<int>"}, {"1 2 3", "TPoint<int>"},
    };
    for (const auto& [raw, type] : bad) {
        const ZUMLNodePtr node = ZUMLNode::createWithValue("v", raw);
        node->setSource("style.zuml:9");
        for (const auto& [reader, name] : readers) {
            // A row whose type matches no reader would be skipped without a failure, so a new type
            // needs an entry in both tables.
            if (type != name)
                continue;
            try {
                reader(node);
                // Reports the failure and goes on, so one bad row does not hide the rest.
                ADD_FAILURE() << raw << " read as " << type;
            } catch (const ZUMLException& e) {
                EXPECT_EQ(std::string(e.what()), "ZUML error in 'style.zuml:9': failed to cast node value '" + raw +
                                                     "' to type '" + type + "'");
            }
        }
    }
}

TEST(ZUMLNodeTest, RenamingUnlockedOrUnbangedNodesIsSilent)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    const ZUMLNodePtr node = unique("!width", "1");
    // Before the node is filed its tag may change freely, with or without the "!".
    node->setTag("height"); // not locked yet
    node->setTag("!width");
    root->addChild(node);
    // The node is locked now, but dropping the leading "!" from its own tag is still allowed.
    node->setTag("width");
    EXPECT_EQ(node->tag(), "width");
    node->setTag("width"); // same tag
}

TEST(ZUMLNodeDeathTest, LockedRenameIsFatal)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    const ZUMLNodePtr node = unique("width", "1");
    root->addChild(node);
    // The statement runs in a child process, because the fatal error ends it with code 255.
    // Logging goes to stderr first, as that is the output the expected message is matched against.
    EXPECT_EXIT((logToStderr(), node->setTag("height")), testing::ExitedWithCode(255),
                "FATAL ERROR: Trying to setTag for locked XUMLNode width to height");
}

// A look-up under a '!' tag is the caller's error, thrown like any bad value: scripts name keys too.
TEST(ZUMLNodeTest, BangLookupThrows)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    root->addChild(unique("width", "1"));
    // A lone "!" is refused as well, with the tag quoted in the message just as it was given.
    for (const char* tag : {"!width", "!"}) {
        SCOPED_TRACE(tag);
        try {
            root->get(tag);
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(e.what(), std::string("Invalid childTag ") + tag);
        }
    }
    // The failed look-ups leave the tree as it was.
    EXPECT_EQ(root->valueAt("width"), "1");
}

TEST(ZUMLNodeTest, NodesWithManyTagsKeepTheSameRules)
{
    const ZUMLNodePtr root = ZUMLNode::create();
    // Forty tags, t0 to t39, so that replacing, finding and removing are also tried on a node with
    // far more tags than in the tests above.
    for (int i = 0; i < 40; ++i)
        root->addChild(unique("t" + std::to_string(i), std::to_string(i)));
    root->addChild(unique("t7", "new"));
    const ZUMLNodePtr plain = ZUMLNode::create("t39");
    root->addChild(plain);
    EXPECT_EQ(root->valueAt("t7"), "new");
    // The plain node replaced the unique one under the last tag, and get() returns that same node.
    EXPECT_EQ(root->get("t39"), plain);
    EXPECT_EQ(root->valueAt("t25"), "25");
    EXPECT_TRUE(root->removeChild(root->get("t25")));
    EXPECT_FALSE(root->get("t25"));
    // Removing t25 leaves its tag in the count, so there are 40 tags but 39 children.
    EXPECT_EQ(root->tagCount(), 40);
    EXPECT_EQ(root->children().size(), 39u);
    EXPECT_EQ(root->clone()->valueAt("t38"), "38");
}
