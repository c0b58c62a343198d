// IUnknown, the reference-counted base interface of every COM-style object (the Direct3D objects among
// them), the interface identifiers through which QueryInterface hands out the interfaces an object
// implements, and CUnknownImpl, the common implementation of the three methods.
#pragma once

#include <atomic>

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};

typedef IUnknown* LPUNKNOWN;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// QueryInterface, AddRef and Release for an object that implements one interface chain. It answers
// IID_IUnknown and the identifiers in TIids with its TInterface pointer, starts with one reference for its
// creator and deletes itself at the last Release. A Release on an object whose count is already zero
// changes nothing and returns 0. The count is atomic, since objects may be released on another thread.
template <class TInterface, const IID&... TIids>
class CUnknownImpl : public TInterface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || ((riid == TIids) || ...)) {
            *ppvObject = static_cast<TInterface*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return ++m_refs; }

    ULONG Release() override
    {
        ULONG refs = m_refs.load();
        do {
            if (refs == 0)
                return 0;
        } while (!m_refs.compare_exchange_weak(refs, refs - 1));
        if (refs == 1)
            delete this;
        return refs - 1;
    }

protected:
    CUnknownImpl() = default;
    CUnknownImpl(const CUnknownImpl&) = delete;
    CUnknownImpl& operator=(const CUnknownImpl&) = delete;
    // The last Release deletes through this class, so the object's own destructor must run from here.
    virtual ~CUnknownImpl() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
