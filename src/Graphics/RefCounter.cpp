#include "Graphics/RefCounter.h"

// Out of line on purpose: inlined into a holder, g++ devirtualises the deleting destructor and then warns
// that a secondary base's address is freed, though the virtual destructor deletes the whole object.
int32_t RefCounter::Release()
{
    const int32_t left = --m_refCount;
    if (left <= 0)
        delete this;
    return left;
}
