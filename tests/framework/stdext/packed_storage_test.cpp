/*
 * Checks the containers that keep values of mixed types under small numeric keys. A packed_any
 * keeps a scalar in place and puts other types into a holder it owns; packed_storage,
 * attribute_vector and compact_attributes build keyed access on such values. The tests look at
 * order, defaults, wrong-type reads and copies. Tracked counts its live instances, which shows
 * whether replacing, removing and copying free each holder.
 */
#include <framework/stdext/attributes.h>
#include <framework/stdext/packed_storage.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A stand-in for a map position: a value that must go into a heap holder.
struct Spot
{
    // The defaults differ from zero, so a Spot filled with zero bytes would not compare equal to a
    // default one.
    int x = 65535, y = 65535, z = 255;
    bool operator==(const Spot&) const = default;
};

// Counts live copies so tests can see holders being freed.
struct Tracked
{
    // Shared by the tests below, so each must end with the count back at 0 or the next one starts
    // wrong.
    static inline int live = 0;
    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    // Declaring a copy constructor leaves the type without a move constructor: moves copy too, and
    // no instance goes uncounted.
    Tracked(const Tracked& o) : text(o.text) { ++live; }
    ~Tracked() { --live; }
    std::string text;
};

// Lists the keys in storage order, widened to int so that a failed comparison prints numbers and
// not characters.
std::vector<int> keys(const stdext::packed_storage<uint8>& s)
{
    std::vector<int> out;
    for (const auto& e : s)
        out.push_back(e.key);
    return out;
}

TEST(PackedAny, ScalarsInlineOthersInHolders)
{
    EXPECT_TRUE(stdext::packed_any(uint16(5)).is_scalar());
    // The top bit set: a scalar may use all 64 bits.
    EXPECT_TRUE(stdext::packed_any(uint64(1) << 63).is_scalar());
    EXPECT_FALSE(stdext::packed_any(std::string("x")).is_scalar());
    EXPECT_FALSE(stdext::packed_any(Spot{}).is_scalar());

    const stdext::packed_any big(uint64(0x1122334455667788));
    EXPECT_EQ(big.get<uint64>(), 0x1122334455667788u);
    // Only the lowest byte of ...7788 is left, so 0x88. Reading a scalar as a smaller integer is
    // allowed, unlike the reads in the next test.
    EXPECT_EQ(big.get<uint8>(), 0x88); // narrowed
    EXPECT_EQ(stdext::packed_any(-2).get<int>(), -2);

    stdext::packed_any text(std::string("hello"));
    const stdext::packed_any copy = text; // cloned, not shared
    text.assign(std::string("changed"));
    EXPECT_EQ(copy.get<std::string>(), "hello");
}

TEST(PackedAny, WrongReadThrowsInsteadOfReadingForeignMemory)
{
    const stdext::packed_any text(std::string("x"));
    EXPECT_THROW(text.get<int>(), stdext::cast_exception);
    EXPECT_THROW(text.get<Spot>(), stdext::cast_exception);
    EXPECT_THROW(stdext::packed_any(uint32(3)).get<std::string>(), stdext::cast_exception);
    // An empty value holds no string either and throws the same way.
    EXPECT_THROW(stdext::packed_any().get<std::string>(), stdext::cast_exception);
}

TEST(PackedStorage, KeepsFirstSetOrderAndReplacesInPlace)
{
    stdext::packed_storage<uint8> s;
    s.set(7, uint32(1));
    s.set(4, std::string("four"));
    // Key 7 is set again after key 4 and still comes first: replacing changes the value and not
    // the position.
    s.set(7, uint32(2));
    EXPECT_EQ(keys(s), (std::vector<int>{7, 4}));
    EXPECT_EQ(s.get<uint32>(7), 2u);
    EXPECT_EQ(s.get<std::string>(4), "four");
    EXPECT_TRUE(s.has(4));
    EXPECT_FALSE(s.has(5));
}

TEST(PackedStorage, DefaultsForMissingKeys)
{
    const stdext::packed_storage<uint8> s;
    EXPECT_EQ(s.get<uint16>(1), 0);
    EXPECT_EQ(s.get<std::string>(1), "");
    // The caller's own default comes back for a missing key; without one, as above, it is 0 or an
    // empty string.
    EXPECT_EQ(s.get<Spot>(1, Spot{}), (Spot{65535, 65535, 255}));
    EXPECT_EQ(s.get<int>(1, 9), 9);
}

TEST(PackedStorage, ReplacingFreesTheOldHolder)
{
    {
        stdext::packed_storage<uint8> s;
        // The temporary dies at the end of the statement, so the 1 counted next is the stored copy
        // alone.
        s.set(1, Tracked("a"));
        EXPECT_EQ(Tracked::live, 1);
        s.set(1, Tracked("b"));
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(s.get<Tracked>(1, Tracked("")).text, "b");
        s.set(1, uint16(16)); // a scalar where a holder was
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_TRUE(s.begin()->value.is_scalar());
        s.set(2, Tracked("c"));
        s.set(3, Tracked("d"));
        s.remove(2);
        // Holders "c" and "d" were alive; removing key 2 freed "c". The last one goes with the
        // storage at the end of the block.
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(PackedStorage, Removal)
{
    stdext::packed_storage<uint8> s;
    for (uint8 k : {1, 2, 3})
        s.set(k, uint8(k * 10));
    // Removing a key that is not there changes nothing.
    s.remove(9);
    EXPECT_EQ(keys(s), (std::vector<int>{1, 2, 3}));
    // Taking out the first entry must close the gap without reordering the rest or mixing up their
    // values.
    s.remove(1);
    EXPECT_EQ(keys(s), (std::vector<int>{2, 3}));
    EXPECT_EQ(s.get<uint8>(3), 30);
    s.remove(2);
    s.remove(3);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.begin(), nullptr); // back to no heap block at all
}

TEST(PackedStorage, CopyOwnsItsEntries)
{
    // On the heap so that it can be deleted before the copy is read: a copy sharing its holders
    // would then read freed memory.
    auto* original = new stdext::packed_storage<uint8>;
    original->set(1, std::string("text"));
    original->set(2, Spot{1, 2, 3});
    const stdext::packed_storage<uint8> copy = *original;
    delete original;
    EXPECT_EQ(copy.get<std::string>(1), "text");
    EXPECT_EQ(copy.get<Spot>(2), (Spot{1, 2, 3}));
}

TEST(PackedStorage, SixteenBitKeysWithWideValues)
{
    stdext::packed_storage<uint16> s;
    // The key is above 32767 and the value above 32 bits, so a signed 16-bit key or a 32-bit value
    // would show here.
    s.set(uint16(40000), uint64(1) << 40);
    s.set(uint16(3), uint64(7));
    EXPECT_EQ(s.get<uint64>(40000), uint64(1) << 40);
    EXPECT_EQ(s.size(), 2);
}

TEST(PackedStorage, RefusesTheEntryBeyondTheEightBitCount)
{
    stdext::packed_storage<uint16> s;
    // Keys 0 to 254 make 255 entries, the most an eight-bit count can express. The next new key
    // must throw and leave the storage as it was.
    for (int k = 0; k < 255; ++k)
        s.set(uint16(k), uint64(k));
    EXPECT_THROW(s.set(uint16(255), uint64(1)), stdext::exception);
    EXPECT_EQ(s.size(), 255);
    EXPECT_EQ(s.get<uint64>(254), 254u);
    s.set(uint16(0), uint64(99)); // replacing an existing key still works
    EXPECT_EQ(s.get<uint64>(0), 99u);
}

TEST(AttributeVector, GrowsToTheIdAndDefaultsElsewhere)
{
    stdext::attribute_vector attributes;
    // Setting id 5 in an empty vector makes six slots, 0 to 5, of which the first five stay empty.
    stdext::set_attribute(attributes, 5, std::string("five"));
    ASSERT_EQ(attributes.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(attributes[i].empty()) << i;
    EXPECT_EQ(stdext::get_attribute<std::string>(attributes, 5), "five");
    // Id 9 lies past the end and id 2 is an empty slot; both give the default.
    EXPECT_EQ(stdext::get_attribute<int>(attributes, 9, -1), -1);
    EXPECT_EQ(stdext::get_attribute<int>(attributes, 2, -1), -1);

    {
        stdext::set_attribute(attributes, 1, Tracked("t"));
        stdext::attribute_vector copy = attributes;
        copy.reserve(100); // moving the elements keeps every value
        EXPECT_EQ(stdext::get_attribute<Tracked>(copy, 1, Tracked("")).text, "t");
        // Before this, the original and the copy each own a holder; storing a bool frees the
        // original's.
        stdext::set_attribute(attributes, 1, true);
        EXPECT_EQ(Tracked::live, 1); // only the copy's holder is left
    }
    EXPECT_EQ(Tracked::live, 0);
    // The default is for absent values only: id 5 holds a string, so asking for an int throws.
    EXPECT_THROW(stdext::get_attribute<int>(attributes, 5), stdext::cast_exception);
}

TEST(CompactAttributes, FlagsAreBitsAndValuesAreKeptBesideThem)
{
    stdext::compact_attributes attributes;
    // The counter is an int because a uint8 would wrap from 255 to 0 and never end the loop.
    for (int id = 0; id < 256; ++id)
        EXPECT_FALSE(attributes.has(uint8(id))) << id;
    attributes.set(254, true);
    attributes.set(1, uint16(7));
    attributes.set(101, false); // present with the value false
    attributes.set(0, std::string("zero"));
    std::vector<int> ids;
    attributes.for_each_id([&](uint8 id) { ids.push_back(id); });
    // The ids were set as 254, 1, 101, 0 and are visited in ascending order.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 101, 254}));
    EXPECT_EQ(attributes.find<bool>(254), nullptr); // a flag has no stored value
    ASSERT_NE(attributes.find<bool>(101), nullptr);
    EXPECT_FALSE(*attributes.find<bool>(101));
    EXPECT_EQ(*attributes.find<uint16>(1), 7);
    // A value reads back only as the type it was stored as, in place or in a holder.
    EXPECT_EQ(attributes.find<int>(1), nullptr);
    EXPECT_EQ(attributes.find<int>(0), nullptr);
    // A value wrapped in stdext::any is stored as what it contains, so it is found as uint16.
    attributes.set(2, stdext::any(uint16(8)));
    EXPECT_EQ(*attributes.find<uint16>(2), 8);
    EXPECT_EQ(attributes.find<int>(2), nullptr);

    // A value replaces a flag and a flag a value; removing leaves the others.
    attributes.set(254, 3);
    EXPECT_EQ(*attributes.find<int>(254), 3);
    // Turning id 1 into a flag drops its value 7, while the id itself stays present.
    attributes.set_flag(1);
    EXPECT_EQ(attributes.find<uint16>(1), nullptr);
    EXPECT_TRUE(attributes.has(1));
    attributes.remove(254);
    attributes.remove(200); // absent: nothing happens
    EXPECT_FALSE(attributes.has(254));
    EXPECT_EQ(attributes.find<int>(254), nullptr);
    EXPECT_EQ(*attributes.find<std::string>(0), "zero");
    EXPECT_EQ(*attributes.find<uint16>(2), 8);

    {
        attributes.set(9, Tracked("t"));
        stdext::compact_attributes copy = attributes;
        EXPECT_EQ(copy.find<Tracked>(9)->text, "t");
        attributes.set(9, true);
        EXPECT_EQ(Tracked::live, 1); // only the copy's holder is left
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(CompactAttributes, EveryIdCanHoldAValue)
{
    // Past the values kept in the object itself, through growing, removing and copying.
    stdext::compact_attributes attributes;
    // Odd ids get strings and even ids ints, so both ways of storing are mixed in one object.
    for (int id = 0; id < 256; ++id) {
        if (id % 2)
            attributes.set(uint8(id), std::to_string(id)); // in a holder
        else
            attributes.set(uint8(id), id); // in place
    }
    // Removes 0, 3, up to 255, which is 86 ids and leaves 170.
    for (int id = 0; id < 256; id += 3)
        attributes.remove(uint8(id));
    const stdext::compact_attributes copy = attributes;
    // Emptying the source before the checks shows that the copy stands on its own.
    attributes = stdext::compact_attributes();
    for (int id = 0; id < 256; ++id) {
        EXPECT_EQ(copy.has(uint8(id)), id % 3 != 0) << id;
        if (id % 3 == 0) continue;
        if (id % 2)
            EXPECT_EQ(*copy.find<std::string>(uint8(id)), std::to_string(id));
        else
            EXPECT_EQ(*copy.find<int>(uint8(id)), id);
    }
    EXPECT_FALSE(attributes.has(1));
}

} // namespace
