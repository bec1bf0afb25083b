/*
 * Checks the intrusive reference count of shared_object and the pointer that drives it. Counted
 * adds to a counter of the test when it is destroyed, so each test can compare ref_count while
 * owners live and the number of deaths once they are gone.
 */
#include <framework/stdext/shared_object.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Counted : stdext::shared_object
{
    // The counter lives outside the object, so it can still be read after the object has died.
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};
using CountedPtr = stdext::shared_object_ptr<Counted>;

TEST(SharedObject, CountsOwnersAndDiesOnce)
{
    int deaths = 0;
    auto* raw = new Counted(&deaths);
    // A new object has no owner yet; the first pointer built from it makes the count 1.
    EXPECT_EQ(raw->ref_count(), 0);
    {
        CountedPtr a(raw);
        EXPECT_EQ(raw->ref_count(), 1);
        CountedPtr b = a;
        EXPECT_EQ(raw->ref_count(), 2);
        a = a; // self-assignment keeps the object
        EXPECT_EQ(raw->ref_count(), 2);
        // A move hands over b's reference: a and c remain as owners, so the count stays 2.
        CountedPtr c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(raw->ref_count(), 2);
    }
    EXPECT_EQ(deaths, 1);

    // A new object adopted counts the same.
    {
        const CountedPtr adopted = CountedPtr::adopt_new(new Counted(&deaths));
        EXPECT_EQ(adopted->ref_count(), 1);
        CountedPtr copy = adopted;
        EXPECT_EQ(adopted->ref_count(), 2);
    }
    EXPECT_EQ(deaths, 2);
}

struct Derived : Counted
{
    using Counted::Counted;
};

TEST(SharedObject, CheckedDowncastYieldsNullOnMismatch)
{
    int deaths = 0;
    CountedPtr base(new Counted(&deaths));
    EXPECT_FALSE(stdext::dynamic_pointer_cast<Derived>(base));
    CountedPtr derived(new Derived(&deaths));
    auto d = stdext::dynamic_pointer_cast<Derived>(derived);
    ASSERT_TRUE(d);
    // The cast result is an owner too, next to derived.
    EXPECT_EQ(d->ref_count(), 2);
}

TEST(SharedObject, CopiesOnManyThreadsReleaseExactlyOnce)
{
    int deaths = 0;
    {
        const CountedPtr shared(new Counted(&deaths));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Captured by value, so each thread holds a reference of its own, released by the time
            // it is joined.
            threads.emplace_back([shared] {
                for (int i = 0; i < 20000; ++i) {
                    CountedPtr copy = shared;
                    CountedPtr moved = std::move(copy);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(shared->ref_count(), 1);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SharedObject, PointerIsEightBytes)
{
    // Checked while compiling: a larger pointer stops the build.
    static_assert(sizeof(CountedPtr) == 8);
}

} // namespace
