// The class object of the communication services (coclass KorvelPlcCommunicationServices). It builds no
// object on the caller's thread: a creator thread of its own, in the multithreaded apartment, builds each
// object and its communication server and hands both back in streams; the caller's thread takes them out
// and gives the new object the server. Waits of a user-interface thread keep dispatching its messages.
#pragma once

#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CKorvelPlcCommunicationsFactory final : public platform::ComObject<IClassFactory> {
public:
    // Starts the creator thread and waits until it is ready.
    CKorvelPlcCommunicationsFactory();
    // Ends the creator thread before it returns.
    ~CKorvelPlcCommunicationsFactory() override;

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    // Raises or lowers the server's object count.
    HRESULT LockServer(BOOL fLock) override;

private:
    struct Request;
    void CreatorThread();
    static HRESULT Create(Request& request);

    std::mutex mutex_; // guards the queue and the flags below only; never held while waiting
    std::condition_variable work_;
    std::deque<std::shared_ptr<Request>> queue_;
    bool quit_ = false;
    bool ready_ = false;
    bool ended_ = false;
    std::thread thread_;
};

// Waits until done(): a user-interface thread dispatches its messages meanwhile. A request to quit the
// message loop met during the wait does not end it; the window layer keeps that request for the loops
// outside the wait, which end once it is over.
void WaitDispatchingUntil(const std::function<bool()>& done);
