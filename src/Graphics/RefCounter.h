// The intrusive reference count of objects that several holders share (meshes, managed textures). A new
// object has no holder; each holder calls AddRef when it takes the object and Release when it lets go,
// and the last Release deletes the object through its virtual destructor.
#pragma once

#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    // A copy is a new object: it has no holders of its own, and assigning never hands over holders.
    RefCounter(const RefCounter&) : m_refCount(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    int32_t AddRef() { return ++m_refCount; }
    // Returns the count left; the object is deleted when that is 0 (or less, for a holder that never
    // took it), so the caller must not touch it afterwards.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};
