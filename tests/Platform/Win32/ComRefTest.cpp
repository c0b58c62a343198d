/*
 * Tests TComRef, a holder of one counted reference, against a stub whose AddRef and Release only
 * move a number, so each test reads the count instead of watching an object be destroyed. Adopt
 * takes over a reference the caller already owns, Share adds one, copies add one and moves pass
 * theirs on, while Put, Detach and Reset release the held pointer or hand it on. A counting policy
 * of static functions, given as the second template argument, takes the place of the object's own
 * AddRef and Release.
 */
#include "Platform/Win32/ComRef.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts its references; the test checks the count instead of deleting anything.
struct CCounted {
    unsigned long AddRef() { return ++refs; }
    unsigned long Release() { return --refs; }
    // Starts at 1 for the reference a creator hands over, which Adopt keeps without a further
    // AddRef.
    unsigned long refs = 1;
    unsigned long pins = 0;  // references counted apart, through SPinCount
};

using TRef = TComRef<CCounted>;

// Policy for TComRef's second parameter: its static functions receive the object and move pins,
// never refs.
struct SPinCount {
    static void AddRef(CCounted* object) { ++object->pins; }
    static void Release(CCounted* object) { --object->pins; }
};

TEST(ComRefTest, AdoptTakesOverTheReferenceAndShareAddsOne)
{
    CCounted object;
    {
        TRef adopted = TRef::Adopt(&object);
        EXPECT_EQ(object.refs, 1u);
        TRef shared = TRef::Share(&object);
        EXPECT_EQ(object.refs, 2u);
        EXPECT_EQ(adopted, shared);
        EXPECT_EQ(shared.Get(), &object);
    }
    EXPECT_EQ(object.refs, 0u) << "both references are released at the end of the scope";
}

TEST(ComRefTest, CopiesAddAReferenceAndMovesHandItOn)
{
    CCounted object;
    TRef first = TRef::Adopt(&object);
    // Trace: the copy makes 2, the move hands copy's reference to moved with no change, copy =
    // moved makes 3, then first and moved each release one, leaving copy's single reference.
    TRef copy = first;
    EXPECT_EQ(object.refs, 2u);
    TRef moved = std::move(copy);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_FALSE(copy);
    copy = moved;
    EXPECT_EQ(object.refs, 3u);
    copy = copy;  // a self-assignment keeps the reference
    EXPECT_EQ(object.refs, 3u);
    // A self-move keeps moved's reference as well, so the later moved.Reset() still has one to
    // release and takes the count from 2 to 1.
    moved = std::move(moved);
    EXPECT_EQ(object.refs, 3u);
    first = nullptr;
    moved.Reset();
    EXPECT_EQ(object.refs, 1u);
    EXPECT_TRUE(copy);
}

TEST(ComRefTest, AssigningAnotherObjectReleasesTheOldOne)
{
    CCounted a;
    CCounted b;
    TRef held = TRef::Adopt(&a);
    held = TRef::Adopt(&b);
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(b.refs, 1u);
}

TEST(ComRefTest, PutReleasesWhatWasHeldAndKeepsWhatTheCallStores)
{
    CCounted old;
    CCounted stored;
    TRef held = TRef::Adopt(&old);
    // Put releases the old reference first, so old drops to 0, and returns the address of the now
    // null pointer for an out-parameter call to fill; what is stored there is adopted without
    // AddRef, so stored stays at 1.
    CCounted** out = held.Put();
    EXPECT_EQ(old.refs, 0u);
    EXPECT_EQ(*out, nullptr) << "a call that fails and stores nothing leaves the holder empty";
    *out = &stored;
    EXPECT_EQ(held.Get(), &stored);
    EXPECT_EQ(stored.refs, 1u);
}

TEST(ComRefTest, DetachHandsTheReferenceToTheCaller)
{
    CCounted object;
    TRef held = TRef::Adopt(&object);
    // Detach empties the holder without calling Release, so the count stays at 1 and that
    // reference becomes the caller's to release.
    CCounted* raw = held.Detach();
    EXPECT_EQ(raw, &object);
    EXPECT_TRUE(held == nullptr);
    held.Reset();
    EXPECT_EQ(object.refs, 1u) << "an empty holder releases nothing";
}

TEST(ComRefTest, ACountingOfItsOwnReplacesAddRefAndRelease)
{
    CCounted object;
    {
        // Share and the copy each call SPinCount::AddRef, so pins reaches 2, and each holder that
        // ends calls SPinCount::Release.
        auto pinned = TComRef<CCounted, SPinCount>::Share(&object);
        auto copy = pinned;
        EXPECT_EQ(object.pins, 2u);
        copy.Reset();
        EXPECT_EQ(object.pins, 1u);
    }
    EXPECT_EQ(object.pins, 0u);
    EXPECT_EQ(object.refs, 1u) << "the object's own count is left alone";
}

}  // namespace
