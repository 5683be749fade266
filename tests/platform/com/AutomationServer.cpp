// A local server for the transport tests. "serve {clsid}" registers the class, prints "ready" and obeys
// "revoke" on its input until the input ends; "silent {clsid}" waits a while and ends without serving.
// Started by the runtime ("embedded {clsid} -Embedding") it serves until its last object is let go.
// "counted {clsid} FILE MS" adds its process id as a line to FILE, waits MS milliseconds, then serves until
// it is ended; "stalled {clsid} FILE" adds its id and never serves. Both end by themselves after a minute,
// so that nothing is left behind by a test that failed. Calls run on a thread of their own, as the
// environment runs them on its user-interface thread.
#include "AutomationServerApi.h"
#include "support/ServingThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

// Filled once at the start of main, before the class is registered, and only read after that, so
// Arguments can read it on the serving thread without a lock.
std::vector<std::string> commandLine;
std::atomic<long> liveObjects{0};
// Set by the first object and never cleared. It tells "no object yet" from "the last object is
// gone", since liveObjects is 0 in both cases.
std::atomic<bool> hadObject{false};

servingthread::ServingThread* servingThread = nullptr;

// Converts the argument at position, counted from 0 in the order the caller wrote them, into out.
// The caller must first check that cArgs is greater than position, because the subtraction is
// unsigned.
HRESULT ArgAs(DISPPARAMS* p, UINT position, VARTYPE vt, VARIANT& out, UINT* argErr) {
    // For Add(5, 8) rgvarg holds 8, then 5: position 0 gives index 2 - 1 - 0 = 1, which is the 5.
    const UINT index = p->cArgs - 1 - position; // arguments arrive last first
    VariantInit(&out);
    const HRESULT hr = VariantChangeType(&out, &p->rgvarg[index], 0, vt);
    if (FAILED(hr) && argErr)
        *argErr = index;
    return hr;
}

// A late-bound object without type information: GetIDsOfNames turns a name into a DISPID and
// Invoke switches on it. Its constructor and destructor keep liveObjects, which main watches to
// end an embedded server.
class CTestAutomation final : public platform::ComObject<IDispatch> {
public:
    CTestAutomation() {
        // The count goes up before the flag is set. The loop in main reads the flag first, so it
        // cannot see the flag of the first object together with a count that does not yet include
        // it.
        ++liveObjects;
        hadObject = true;
    }
    ~CTestAutomation() override { --liveObjects; }

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    // Matches the count of 0 above: every index is out of range, and the cleared pointer leaves
    // the caller nothing to release.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
        *p = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        // The keys must be in lower case, because the requested name is lowered before it is
        // compared.
        static const std::pair<const char*, DISPID> kNames[] = {
            {"add", kAdd},
            {"greeting", kGreeting},
            {"name", kName},
            {"swap", kSwap},
            {"reverse", kReverse},
            {"fail", kFail},
            {"twice", kTwice},
            {"onservingthread", kOnServingThread},
            {"quiet", kQuiet},
            {"crash", kCrash},
            {"arguments", kArguments},
            {"unsupported", kUnsupported},
            {"echo", kEcho},
        };
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            std::string name = platform::Utf8FromOleStr(names[i]);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // Stays in place when no key matches. The loop then goes on, so the other names still
            // get their ids although the call as a whole returns DISP_E_UNKNOWNNAME.
            ids[i] = DISPID_UNKNOWN;
            for (const auto& [text, id] : kNames)
                if (name == text)
                    ids[i] = id;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    // Runs one member by its DISPID. The cases that use arguments check them first and read rgvarg
    // last first, so rgvarg[0] is the caller's last argument.
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* p, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        platform::Variant a, b;
        switch (member) {
        case kAdd: {
            if (p->cArgs != 2)
                return DISP_E_BADPARAMCOUNT;
            // The second argument is converted only if the first one was, so argErr names the
            // first failure in the caller's order: Add("x", "y") reports index 1.
            HRESULT hr = ArgAs(p, 0, VT_I4, a, argErr);
            if (SUCCEEDED(hr))
                hr = ArgAs(p, 1, VT_I4, b, argErr);
            if (FAILED(hr))
                return hr;
            if (result) {
                result->vt = VT_I4;
                result->lVal = a.lVal + b.lVal;
            }
            return S_OK;
        }
        case kName:
            // A put carries its new value as the one named argument DISPID_PROPERTYPUT. Without
            // the put flag the call is a get and falls through to the code shared with Greeting.
            if (flags & DISPATCH_PROPERTYPUT) {
                if (p->cArgs != 1 || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                    return DISP_E_PARAMNOTFOUND;
                if (const HRESULT hr = ArgAs(p, 0, VT_BSTR, a, argErr); FAILED(hr))
                    return hr;
                name_ = platform::Utf8FromBstr(a.bstrVal);
                return S_OK;
            }
            [[fallthrough]];
        case kGreeting:
            if (result) {
                result->vt = VT_BSTR;
                result->bstrVal = platform::BstrFromUtf8(member == kName ? name_ : "Ahoj, " + name_ + "!");
            }
            return S_OK;
        case kSwap: {
            if (p->cArgs != 2 || p->rgvarg[0].vt != (VT_BYREF | VT_VARIANT) ||
                p->rgvarg[1].vt != (VT_BYREF | VT_VARIANT))
                return DISP_E_TYPEMISMATCH;
            // Swapping the whole structures moves the ownership of strings and arrays along with
            // them, so nothing is copied or freed.
            std::swap(*p->rgvarg[0].pvarVal, *p->rgvarg[1].pvarVal);
            return S_OK;
        }
        case kReverse: {
            if (p->cArgs != 1 || !(p->rgvarg[0].vt & VT_ARRAY) || !result)
                return DISP_E_TYPEMISMATCH;
            if (const HRESULT hr = VariantCopy(result, &p->rgvarg[0]); FAILED(hr))
                return hr;
            SAFEARRAY* psa = result->parray;
            char* data = static_cast<char*>(psa->pvData);
            const ULONG n = psa->rgsabound[0].cElements;
            std::vector<char> tmp(psa->cbElements);
            // Swaps the ends and moves inward as raw bytes, so strings move as pointers. With n =
            // 5 the pairs are 0-4 and 1-3, and 2 stays; 0 or 1 elements need no round.
            for (ULONG i = 0; i < n / 2; ++i) {
                char* x = data + i * psa->cbElements;
                char* y = data + (n - 1 - i) * psa->cbElements;
                std::memcpy(tmp.data(), x, psa->cbElements);
                std::memcpy(x, y, psa->cbElements);
                std::memcpy(y, tmp.data(), psa->cbElements);
            }
            return S_OK;
        }
        // Reports the failure in two ways: as the thread's error object, and in EXCEPINFO, whose
        // strings the caller must free.
        case kFail: {
            ComPtr<ICreateErrorInfo> create;
            CreateErrorInfo(create.GetAddressOf());
            std::u16string text = platform::Utf8ToUtf16(kTestFailText);
            create->SetDescription(text.data());
            ComPtr<IErrorInfo> info;
            create.As(info);
            SetErrorInfo(0, info.Get());
            if (excep) {
                excep->bstrSource = platform::BstrFromUtf8(kTestFailSource);
                excep->bstrDescription = platform::BstrFromUtf8(kTestFailText);
                excep->dwHelpContext = 12229;
                excep->scode = DISP_E_EXCEPTION;
            }
            return DISP_E_EXCEPTION;
        }
        case kTwice: {
            // rgvarg[1] is n and rgvarg[0] is s. The types must match exactly, because both values
            // are changed in place through byref.
            if (p->cArgs != 2 || p->rgvarg[1].vt != (VT_BYREF | VT_I4) ||
                p->rgvarg[0].vt != (VT_BYREF | VT_BSTR))
                return DISP_E_TYPEMISMATCH;
            *static_cast<LONG*>(p->rgvarg[1].byref) *= 2;
            BSTR* s = static_cast<BSTR*>(p->rgvarg[0].byref);
            const std::string text = platform::Utf8FromBstr(*s);
            // The callee replaces an in/out BSTR, so it frees the old one here, after its text was
            // copied out; the new one is the caller's to free.
            SysFreeString(*s);
            *s = platform::BstrFromUtf8(text + text);
            return S_OK;
        }
        case kOnServingThread:
            result->vt = VT_BOOL;
            result->boolVal = servingThread && std::this_thread::get_id() == servingThread->Id()
                                  ? VARIANT_TRUE
                                  : VARIANT_FALSE;
            return S_OK;
        case kQuiet:
            result->vt = VT_I4;
            result->lVal = 7;
            // S_FALSE is a success code, so the result is valid; a caller that accepts S_OK alone
            // would lose the 7.
            return S_FALSE;
        case kCrash:
            ::_exit(3);
        case kArguments: {
            SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(commandLine.size()));
            for (LONG i = 0; i < static_cast<LONG>(commandLine.size()); ++i) {
                platform::BStr s(commandLine[i]);
                // SafeArrayPutElement stores its own copy of the string, so the array does not
                // depend on s, which lasts for one round.
                SafeArrayPutElement(psa, &i, s.Get());
            }
            result->vt = VT_ARRAY | VT_BSTR;
            result->parray = psa;
            return S_OK;
        }
        case kUnsupported:
            result->vt = VT_DISPATCH;
            result->pdispVal = this;
            // The pointer in the result needs a reference of its own, which is released when the
            // caller clears the variant.
            AddRef();
            return S_OK;
        case kEcho:
            if (p->cArgs != 1 || !result)
                return DISP_E_BADPARAMCOUNT;
            return VariantCopy(result, &p->rgvarg[0]);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::string name_;
};

// Adds this process's id as a line to the file of the test that counts the starts.
bool CountStart(const std::string& file) {
    // O_APPEND puts each write at the current end of the file, so servers started side by side do
    // not overwrite each other's lines.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string line = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

constexpr auto kLongestLife = std::chrono::seconds(60);

} // namespace

int main(int argc, char** argv) {
    commandLine.assign(argv, argv + argc);
    // This flag, not the word "embedded", selects the serving mode that ends with the last object.
    const bool embedded =
        std::find(commandLine.begin(), commandLine.end(), "-Embedding") != commandLine.end();
    CLSID clsid{};
    if (argc < 3 || !platform::ParseGuid(argv[2], clsid)) {
        std::cerr << "usage: " << argv[0] << " serve|embedded|silent {clsid} [-Embedding]\n";
        return 2;
    }
    if (commandLine[1] == "silent") { // a server that never comes up
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    }
    const bool counted = commandLine[1] == "counted";
    if (counted || commandLine[1] == "stalled") {
        // The id is written before any wait, so a start is counted even if the server never
        // becomes ready.
        if (argc < 4 || !CountStart(argv[3]))
            return 2;
        if (!counted) {
            std::this_thread::sleep_for(kLongestLife);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : 0));
    }
    // The thread and the runner that uses it are set up before the class is registered, so no call
    // can arrive without them.
    servingThread = new servingthread::ServingThread;
    platform::SetLocalServerCallRunner([](const std::function<void()>& call) { servingThread->Run(call); });

    auto factory = platform::MakeComObject<platform::ClassFactory<CTestAutomation>>();
    DWORD cookie = 0;
    // The class is registered suspended and opened by CoResumeClassObjects, which runs only if the
    // registration succeeded. REGCLS_MULTIPLEUSE lets this one process serve many activations.
    if (FAILED(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE, &cookie)) ||
        FAILED(CoResumeClassObjects())) {
        std::cerr << "cannot register the class object\n";
        return 1;
    }
    // Tested before embedded, so a counted server stays for the full time even when started with
    // -Embedding.
    if (counted) {
        std::this_thread::sleep_for(kLongestLife);
        ::_exit(0);
    }
    if (embedded) {
        const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends once an object has existed and none is left, or when idleEnd is reached, whichever
        // comes first.
        while (!(hadObject && liveObjects == 0) && std::chrono::steady_clock::now() < idleEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CoRevokeClassObject(cookie);
        ::_exit(0);
    }
    // std::endl flushes, so a test reading through a pipe sees the line at once.
    std::cout << "ready" << std::endl;
    std::string line;
    // The main thread only reads commands here, while calls run on the serving thread. Other lines
    // are ignored, and a revoke does not end the loop.
    while (std::getline(std::cin, line)) {
        if (line == "revoke") {
            CoRevokeClassObject(cookie);
            std::cout << "revoked" << std::endl;
        }
    }
    ::_exit(0);
}
