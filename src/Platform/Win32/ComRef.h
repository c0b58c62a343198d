// TComRef: the holder of one counted reference to a COM-style object, that is anything with AddRef and
// Release. The holder releases its reference when it is reset, reassigned, handed a new object through
// Put or destroyed, so that a member or a local that owns a reference cannot leak it on any exit path.
// Copies take a reference of their own; moves hand the reference on.
//
// Interfaces that pass raw pointers stay as they are; the holder converts at the edges:
//     TComRef<IDirect3DSurface9> target;
//     device->GetRenderTarget(0, target.Put());        // the call stores a reference the holder now owns
//     device->SetRenderTarget(0, target.Get());        // the callee takes a reference of its own if it keeps it
//     *ppSurface = target.Detach();                    // the caller now owns the reference
//     auto shared = TComRef<IDirect3DTexture9>::Share(texture);  // a reference of its own to a borrowed object
//
// The second parameter says how a reference is taken and given back. By default that is the object's own
// AddRef and Release; an implementation that counts some references apart (a device's own references to
// the objects bound to it, say) names a counting of its own:
//     struct SBindingCount {
//         static void AddRef(CObject* object) { object->AddBinding(); }
//         static void Release(CObject* object) { object->RemoveBinding(); }
//     };
//     TComRef<CObject, SBindingCount> m_bound;
#pragma once

#include <cstddef>
#include <utility>

// The counting of COM: the object's own AddRef and Release.
struct SComCount {
    template <class T>
    static void AddRef(T* object)
    {
        object->AddRef();
    }
    template <class T>
    static void Release(T* object)
    {
        object->Release();
    }
};

template <class T, class Count = SComCount>
class TComRef {
public:
    TComRef() = default;
    TComRef(std::nullptr_t) {}
    TComRef(const TComRef& other) : m_object(other.m_object) { AddRefHeld(); }
    TComRef(TComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~TComRef() { Reset(); }

    TComRef& operator=(const TComRef& other)
    {
        TComRef(other).Swap(*this);
        return *this;
    }
    TComRef& operator=(TComRef&& other) noexcept
    {
        TComRef(std::move(other)).Swap(*this);
        return *this;
    }

    // Takes over a reference that the caller owns (as a creating call hands it out) without adding one.
    static TComRef Adopt(T* object)
    {
        TComRef held;
        held.m_object = object;
        return held;
    }
    // Adds a reference of its own to an object that the caller goes on holding.
    static TComRef Share(T* object)
    {
        TComRef held = Adopt(object);
        held.AddRefHeld();
        return held;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const TComRef& other) const = default;
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

    // Releases the object held and returns the place where an out-parameter stores a new reference.
    T** Put()
    {
        Reset();
        return &m_object;
    }
    // Hands the reference to the caller, who releases it; the holder is empty afterwards.
    T* Detach() { return std::exchange(m_object, nullptr); }
    // Releases the object held, if any; the holder is empty afterwards.
    void Reset()
    {
        if (T* object = Detach())
            Count::Release(object);
    }
    void Swap(TComRef& other) noexcept { std::swap(m_object, other.m_object); }

private:
    void AddRefHeld()
    {
        if (m_object)
            Count::AddRef(m_object);
    }

    T* m_object = nullptr;
};
