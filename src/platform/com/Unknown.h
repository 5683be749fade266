// IUnknown, the interface-id traits, a reference-holding pointer and the base that implements IUnknown
// for a class with several interfaces.
#pragma once

#include "Guid.h"
#include "HResult.h"

#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

// Interfaces are plain abstract classes; the calling convention is the platform's default.
#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method

namespace platform {

// Every interface names its id and the interface it extends (void for IUnknown).
template <class I> struct InterfaceTraits;

template <class I> constexpr const IID& IidOf() {
    return InterfaceTraits<I>::iid;
}

} // namespace platform

// Declares IID_<Interface> and ties it to the type. Use at global scope after the interface.
#define KORVEL_INTERFACE_ID(Interface, BaseInterface, text)                                                  \
    inline constexpr IID IID_##Interface = platform::MakeGuid(text);                                         \
    template <> struct platform::InterfaceTraits<Interface> {                                                \
        using Base = BaseInterface;                                                                          \
        static constexpr const IID& iid = IID_##Interface;                                                   \
    };

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    // AddRef and Release return the new count.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // objects go by Release, never by delete through an interface
};
KORVEL_INTERFACE_ID(IUnknown, void, "D2470788-DF82-49C3-B176-9675A8FA563F")
using LPUNKNOWN = IUnknown*;

namespace platform {

// Holds one reference.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p)
        : p_(p) // adds a reference
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // From a pointer to a class that implements T.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference the caller owns.
    static ComPtr Adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** GetAddressOf() {
        Reset();
        return &p_;
    }
    void** GetVoidAddressOf() { return reinterpret_cast<void**>(GetAddressOf()); }

    template <class U> HRESULT As(ComPtr<U>& out) const {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(IidOf<U>(), out.GetVoidAddressOf());
    }
    HRESULT CopyTo(T** out) const {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// The object's identity: its IUnknown as QueryInterface answers it.
ComPtr<IUnknown> IdentityOf(IUnknown* p);
bool SameObject(IUnknown* a, IUnknown* b);

// Implements IUnknown for a class deriving from the listed interfaces: QueryInterface answers each of
// them and the interfaces they extend; IUnknown is always the first interface's, so identity holds.
// A new object starts with one reference; make it with MakeComObject.
template <class... Interfaces> class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0);
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown)
            *ppv = Identity();
        else if (!(Find<Interfaces, Interfaces>(riid, ppv) || ...))
            return QueryOtherInterface(riid, ppv);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    IUnknown* Identity() { return static_cast<First*>(this); }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Interfaces answered by something else, e.g. an aggregated object; must add the reference itself.
    virtual HRESULT QueryOtherInterface(REFIID, void**) { return E_NOINTERFACE; }

private:
    template <class Branch, class I> bool Find(REFIID riid, void** ppv) {
        if (riid == IidOf<I>()) {
            *ppv = static_cast<I*>(static_cast<Branch*>(this));
            return true;
        }
        using Base = typename InterfaceTraits<I>::Base;
        if constexpr (!std::is_same_v<Base, IUnknown> && !std::is_void_v<Base>)
            return Find<Branch, Base>(riid, ppv);
        else
            return false;
    }

    std::atomic<ULONG> refs_{1};
};

template <class T, class... Args> ComPtr<T> MakeComObject(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

} // namespace platform
