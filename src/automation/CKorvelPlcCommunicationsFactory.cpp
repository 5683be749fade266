#include "CKorvelPlcCommunicationsFactory.h"

#include "CKorvelPlcCommunications.h"
#include "ComServerLifetime.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvAssert.h"

#include <atomic>
#include <chrono>
#include <new>

// One request of CreateInstance: the creator thread fills it and marks it done.
struct CKorvelPlcCommunicationsFactory::Request {
    IID iid{};
    HRESULT result = S_OK;
    IStream* objectStream = nullptr;
    IStream* serverStream = nullptr;
    std::atomic<bool> done{false};
};

void WaitDispatchingUntil(const std::function<bool()>& done) {
    auto& layer = platform::GetWindowLayer();
    // After a quit the layer's waits return at once; the creator thread still answers, so wait on
    // without spinning hot.
    while (layer.WaitDispatching(done) != platform::WaitResult::Done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CKorvelPlcCommunicationsFactory::CKorvelPlcCommunicationsFactory() {
    AddComServerObject();
    try {
        thread_ = std::thread([this] { CreatorThread(); });
    } catch (...) {
        KV_ASSERT(!"CreateThread() == true", "CKorvelPlcCommunicationsFactory");
    }
    WaitDispatchingUntil([this] {
        std::lock_guard lock(mutex_);
        return ready_;
    });
}

CKorvelPlcCommunicationsFactory::~CKorvelPlcCommunicationsFactory() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    work_.notify_all();
    WaitDispatchingUntil([this] {
        std::lock_guard lock(mutex_);
        return ended_;
    });
    thread_.join();
    ReleaseComServerObject();
}

void CKorvelPlcCommunicationsFactory::CreatorThread() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_) // the quit takes precedence over work still queued
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        request->result = Create(*request);
        request->done.store(true, std::memory_order_release);
    }
    CoUninitialize();
    std::lock_guard lock(mutex_);
    ended_ = true;
}

HRESULT CKorvelPlcCommunicationsFactory::Create(Request& request) {
    auto* made = new (std::nothrow) CKorvelPlcCommunications;
    if (!made)
        return E_OUTOFMEMORY;
    auto object = platform::ComPtr<CKorvelPlcCommunications>::Adopt(made);
    platform::ComPtr<IUnknown> requested;
    HRESULT hr = object->QueryInterface(request.iid, requested.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    TCommContext& ctx = object->Context();
    if (ctx.Server)
        hr = CoMarshalInterThreadInterfaceInStream(IID_IConnectedPlc, ctx.Server, &request.serverStream);
    if (SUCCEEDED(hr))
        hr = CoMarshalInterThreadInterfaceInStream(request.iid, requested.Get(), &request.objectStream);
    if (FAILED(hr) && request.serverStream) {
        platform::ComPtr<IConnectedPlc> unused;
        CoGetInterfaceAndReleaseStream(request.serverStream, IID_IConnectedPlc, unused.GetVoidAddressOf());
        request.serverStream = nullptr;
    }
    // From here only the marshalled copy refers to the server from this side.
    ctx.ReleaseServer();
    return hr;
}

HRESULT CKorvelPlcCommunicationsFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // A record of its own for every request, so a call nested while this one dispatches messages
    // overwrites nothing of it; the lock covers the queue only, never the wait.
    auto request = std::make_shared<Request>();
    request->iid = riid;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(request);
    }
    work_.notify_one();
    WaitDispatchingUntil([&] { return request->done.load(std::memory_order_acquire); });
    if (FAILED(request->result))
        return request->result;

    platform::ComPtr<IConnectedPlc> server;
    HRESULT serverResult = S_OK;
    if (request->serverStream)
        serverResult = CoGetInterfaceAndReleaseStream(request->serverStream, IID_IConnectedPlc,
                                                      server.GetVoidAddressOf());
    // Taken out as the object itself: the controller interfaces answer only once it holds the server.
    platform::ComPtr<IUnknown> identity;
    const HRESULT hr =
        CoGetInterfaceAndReleaseStream(request->objectStream, IID_IUnknown, identity.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    if (FAILED(serverResult))
        return serverResult;
    if (server) {
        // The object is ours: its identity is its IConnectedPlc.
        auto* object = static_cast<CKorvelPlcCommunications*>(static_cast<IConnectedPlc*>(identity.Get()));
        object->Context().AttachServer(server.Get());
    }
    return identity->QueryInterface(riid, ppvObject);
}

HRESULT CKorvelPlcCommunicationsFactory::LockServer(BOOL fLock) {
    if (fLock)
        AddComServerObject();
    else
        ReleaseComServerObject();
    return S_OK;
}
