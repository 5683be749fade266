// Local servers: dispatch calls carried to an object in another process over the user's socket.
#include "AutomationServerApi.h"

#include <gtest/gtest.h>

#include "platform/com/DispatchWire.h"
#include "platform/com/LocalTransport.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "support/LocalServerRegistration.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using platform::BStr;
using platform::ComPtr;
using platform::Variant;
namespace fs = std::filesystem;

namespace {

// A runtime folder of the test's own, so that sockets of parallel runs never meet.
class PrivateRuntimeFolder {
public:
    // getenv hands out a pointer into the environment, which the later setenv may invalidate, so
    // the old value is copied first. Since the variable belongs to the whole process, a test
    // declares this object before the COM objects it uses; it is then destroyed after them.
    PrivateRuntimeFolder() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            previous_ = old;
        // mkdtemp replaces the six X in place, so it needs a writable string, and it creates the
        // folder with access for its owner alone. Tests that expect a usable folder build on that
        // mode.
        std::string pattern = (fs::temp_directory_path() / "korvel-run-XXXXXX").string();
        // A constructor has no result to report a failure with, and going on would leave the tests
        // working in the user's real runtime folder, so the run ends here.
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        // The overload with an error code does not throw, which matters in a destructor: a file
        // that cannot be removed must not end the test run.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (previous_)
            setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    // Empty means the variable was not set at all. The destructor then unsets it, because an empty
    // value is not the same as a missing variable.
    std::optional<std::string> previous_;
};

// An environment variable set for a test's time; the old value comes back after it.
class EnvSetting {
public:
    // Only the pointer to the name is kept, for use again in the destructor, so the name must
    // outlive the object; a string literal does. Objects of this class nest: the one made last
    // restores first.
    EnvSetting(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvSetting() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

Variant I4(LONG v) {
    Variant r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

Variant Text(const std::string& s) {
    Variant r;
    r.vt = VT_BSTR;
    r.bstrVal = platform::BstrFromUtf8(s);
    return r;
}

// Puts the length header in front of a message body, as the stream needs it to find where a
// message ends. The header takes four bytes, so the first body byte lies at index 4; Frame({0x55})
// gives five bytes. The length is always the true one here, so a message with a wrong length has
// to be written out by hand.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> frame;
    platform::wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), frame);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// A class object whose creation always fails with the given answer; it counts the attempts.
class FailingFactory final : public platform::ComObject<IClassFactory> {
public:
    // Two factories with different answers let a test tell which registration a request reached,
    // as with E_ABORT for an older one and E_FAIL for a newer one.
    explicit FailingFactory(HRESULT answer = CLASS_E_CLASSNOTAVAILABLE) : answer_(answer) {}
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
        *ppv = nullptr;
        ++calls;
        return answer_;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    // Atomic because in these tests the process serves itself: a creation may be counted on
    // another thread than the one on which the test reads the number.
    std::atomic<int> calls{0};

private:
    HRESULT answer_;
};

// Asks the class's server over the socket for an object; the answer is the class object's.
HRESULT CreateOverSocket(IClassFactory* factory) {
    ComPtr<IDispatch> object;
    // Any object is released on return; only the code matters. A failing class object thus shows
    // in the code that its answer crossed the socket, and REGDB_E_CLASSNOTREG shows that no class
    // object was reached.
    return factory->CreateInstance(nullptr, IID_IDispatch, object.GetVoidAddressOf());
}

// Goes straight to the transport's own entry, so the socket is used even when the class is
// registered in this same process. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; callers must test the pointer before using it.
ComPtr<IClassFactory> ConnectedFactory(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()),
              S_OK);
    return factory;
}

// Runs the test server as a child process, one for each test, under a class id made for that test,
// so servers of parallel runs do not share a socket path. Commands such as "revoke" go to the
// child's standard input, and its lines come back on standard output. Since no private runtime
// folder is set, both processes must find the socket folder from the environment they have in
// common.
class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateGuid(&clsid_), S_OK);
        platform::ProcessOptions options;
        options.argv = {KORVEL_TEST_AUTOMATION_SERVER, "serve", platform::GuidToString(clsid_)};
        options.pipeStdin = options.pipeStdout = true;
        std::string error;
        server_ = platform::ChildProcess::Start(options, &error);
        ASSERT_TRUE(server_) << error;
        // A client that connects before the server has reported itself ready could find no socket
        // yet, and the test would fail by chance.
        ASSERT_TRUE(AwaitLine("ready"));
    }
    // Closing the input is the request to end; a server that has not ended within the wait is
    // terminated, so that none outlives its test. GoogleTest calls TearDown even when SetUp
    // failed, hence the check for a server that was never started.
    void TearDown() override {
        if (server_) {
            server_->CloseInput();
            if (!server_->Wait(5000))
                server_->Terminate();
        }
    }

    // Collects output until the line is there, for at most 100 reads. The text is searched as a
    // whole, so a line split over two chunks is still found, and one that arrived during an
    // earlier wait is found at once. For the same reason, waiting twice for the same word does not
    // wait for a second copy of it. A failed read ends the wait with false.
    bool AwaitLine(const std::string& line) {
        std::string chunk;
        for (int i = 0; i < 100 && output_.find(line + "\n") == std::string::npos; ++i)
            if (!server_->ReadOutput(chunk, 100))
                return false;
            else
                output_ += chunk;
        return output_.find(line + "\n") != std::string::npos;
    }

    // Each call makes a new object in the server, with its own state. A failure is recorded but
    // does not stop the test, so the caller has to check the pointer before using it.
    ComPtr<IDispatch> Connect() {
        ComPtr<IDispatch> object;
        EXPECT_EQ(
            CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf()),
            S_OK);
        return object;
    }

    // A call with its arguments in reading order (they travel last first, as DISPPARAMS has them).
    static HRESULT Call(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> args,
                        Variant* result, EXCEPINFO* excep = nullptr, UINT* argErr = nullptr) {
        // DISPPARAMS holds the last argument first: {x, y} travels as rgvarg[0] = y and rgvarg[1]
        // = x. The vector holds plain VARIANT copies that free nothing, so the caller's Variants
        // must stay alive during the call.
        std::reverse(args.begin(), args.end());
        // A property put has to name its new value with DISPID_PROPERTYPUT. For {value} this gives
        // one argument, one named argument and a pointer to this id; for other calls the pointer
        // is null and the named count 0. The id is a local variable because DISPPARAMS needs its
        // address.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), flags & DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(args.size()), flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
        return object->Invoke(member, IID_NULL, 0, flags, &params, result, excep, argErr);
    }

    // Returns -1 when no VT_I4 came back, so a test of a failing call checks two things: the
    // expected code, and that no number was delivered with it. The sums used by the tests are not
    // negative and cannot be mistaken for it.
    LONG Add(IDispatch* object, LONG a, LONG b, HRESULT expected = S_OK) {
        Variant result, x = I4(a), y = I4(b);
        EXPECT_EQ(Call(object, kAdd, DISPATCH_METHOD, {x, y}, &result), expected);
        return result.vt == VT_I4 ? result.lVal : -1;
    }

    CLSID clsid_{};
    std::unique_ptr<platform::ChildProcess> server_;
    // All that the server has printed so far. Nothing is removed from it, which is what lets
    // AwaitLine find lines that arrived together with earlier ones.
    std::string output_;
};

TEST_F(LocalServer, CallsByNameWithNumbersAndTexts) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);

    // Here the member is asked for as "ADD" and in other tests as "Add", and both must give kAdd:
    // names are matched without regard to case. All three names are looked up as members.
    std::u16string add = u"ADD", greeting = u"Greeting", name = u"name";
    LPOLESTR names[] = {add.data(), greeting.data(), name.data()};
    DISPID ids[3] = {};
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], kAdd);
    EXPECT_EQ(ids[1], kGreeting);
    EXPECT_EQ(ids[2], kName);
    EXPECT_EQ(Add(object.Get(), 40, 2), 42);

    Variant value = Text("Světe"), result;
    ASSERT_EQ(Call(object.Get(), kName, DISPATCH_PROPERTYPUT, {value}, nullptr), S_OK);
    ASSERT_EQ(Call(object.Get(), kGreeting, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(platform::Utf8FromBstr(result.bstrVal), "Ahoj, Světe!");

    // Another object of the class has state of its own.
    ComPtr<IDispatch> other = Connect();
    Variant empty;
    ASSERT_EQ(Call(other.Get(), kName, DISPATCH_PROPERTYGET, {}, &empty), S_OK);
    EXPECT_EQ(platform::Utf8FromBstr(empty.bstrVal), "");

    // Starts at a value other than the expected one, so that the 0 must have been written by the
    // call. The server's objects offer no type information to their clients.
    UINT count = 9;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // COM identity has to hold for the object on the client's side too: asking it for IUnknown
    // must give the same object. An interface that the object does not have is refused with
    // E_NOINTERFACE instead of a pointer that fails later.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object.As(unknown), S_OK);
    EXPECT_TRUE(platform::SameObject(unknown.Get(), object.Get()));
    ComPtr<IClassFactory> notThere;
    EXPECT_EQ(object.As(notThere), E_NOINTERFACE);
}

TEST_F(LocalServer, ArraysComeBackWithTheirTypeAndBounds) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    struct Case {
        VARTYPE element;
        LONG lower;
        std::vector<Variant> values;
    };
    Variant nothing, null, big, real, yes, none;
    null.vt = VT_NULL;
    big.vt = VT_I8;
    big.llVal = -1234567890123LL;
    real.vt = VT_R8;
    real.dblVal = 2.5;
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    none.vt = VT_BSTR; // a null string stays null
    none.bstrVal = nullptr;
    // The cases cover what an array can lose on the way: the type of each element in a mixed
    // array, a lower bound other than 0 (1 and -2), the difference between kinds of text, and the
    // element type of an array that has no elements to show it.
    const Case cases[] = {
        {VT_VARIANT, 0, {Text("a"), nothing, null, big, real, yes, none, I4(-7)}},
        {VT_BSTR, 1, {Text("jedna"), Text(""), Text("tři")}},
        {VT_UI1, 0, {}},
        {VT_I4, -2, {I4(1), I4(2), I4(3), I4(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        SAFEARRAY* psa = SafeArrayCreateVector(c.element, c.lower, static_cast<ULONG>(c.values.size()));
        ASSERT_TRUE(psa);
        for (LONG i = 0; i < static_cast<LONG>(c.values.size()); ++i) {
            LONG at = c.lower + i;
            Variant element;
            if (c.element == VT_VARIANT) {
                element = c.values[i];
                SafeArrayPutElement(psa, &at, &element);
            } else if (c.element == VT_BSTR) {
                // SafeArrayPutElement takes a BSTR itself, but for other element types a pointer
                // to the value. Passing the address of the string here would store a wrong pointer
                // as text.
                SafeArrayPutElement(psa, &at, c.values[i].bstrVal);
            } else {
                // Converts the value to the element type first. Writing through llVal works for
                // every integer size, as all members of the union start at the same address and
                // the array copies only as many bytes as its element has.
                ASSERT_EQ(VariantChangeType(&element, &c.values[i], 0, c.element), S_OK);
                SafeArrayPutElement(psa, &at, &element.llVal);
            }
        }
        Variant array, result;
        array.vt = VT_ARRAY | c.element;
        array.parray = psa;
        ASSERT_EQ(Call(object.Get(), kReverse, DISPATCH_METHOD, {array}, &result), S_OK);
        ASSERT_EQ(result.vt, VT_ARRAY | c.element);
        LONG lower = 0, upper = 0;
        SafeArrayGetLBound(result.parray, 1, &lower);
        SafeArrayGetUBound(result.parray, 1, &upper);
        EXPECT_EQ(lower, c.lower);
        // For the empty array the upper bound is one below the lower: 0 and -1 give -1 - 0 + 1 = 0
        // elements, so the formula needs no special case.
        EXPECT_EQ(upper - lower + 1, static_cast<LONG>(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // The server returns the elements in reverse, so the value sent at position i is
            // looked for at the mirrored index. With lower bound -2 and four values, i = 0 gives
            // -2 + 3 = 1, the last index, and i = 3 gives -2, the first.
            LONG at = c.lower + static_cast<LONG>(c.values.size() - 1 - i);
            Variant got, want;
            if (c.element == VT_VARIANT) {
                SafeArrayGetElement(result.parray, &at, &got);
            } else if (c.element == VT_BSTR) {
                got.vt = VT_BSTR;
                SafeArrayGetElement(result.parray, &at, &got.bstrVal);
            } else {
                got.vt = c.element;
                SafeArrayGetElement(result.parray, &at, &got.llVal);
            }
            want = c.values[i];
            if (c.element != VT_VARIANT && c.element != VT_BSTR) {
                ASSERT_EQ(VariantChangeType(&want, &want, 0, c.element), S_OK);
            }
            ASSERT_EQ(got.vt, want.vt) << i;
            // Texts are compared by content, since the pointers differ. Everything else is
            // compared through the whole eight-byte member, which also compares a double bit by
            // bit. An I4 fills only half of it, so got and want have to be fresh Variants in each
            // round, or bytes of an earlier value could remain.
            if (got.vt == VT_BSTR)
                EXPECT_EQ(platform::Utf8FromBstr(got.bstrVal), platform::Utf8FromBstr(want.bstrVal)) << i;
            else
                EXPECT_EQ(got.llVal, want.llVal) << i;
        }
    }
}

TEST_F(LocalServer, ByReferenceArgumentsComeBack) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    Variant a = I4(5), b = Text("x");
    // The references are plain VARIANTs because they only point at a and b, which keep owning
    // their values. After the call the server's values must have been written back through these
    // pointers, types included: a changes from a number to a text and b the other way.
    VARIANT refA{}, refB{};
    refA.vt = refB.vt = VT_BYREF | VT_VARIANT;
    refA.pvarVal = &a;
    refB.pvarVal = &b;
    ASSERT_EQ(Call(object.Get(), kSwap, DISPATCH_METHOD, {refA, refB}, nullptr), S_OK);
    ASSERT_EQ(a.vt, VT_BSTR);
    EXPECT_EQ(platform::Utf8FromBstr(a.bstrVal), "x");
    ASSERT_EQ(b.vt, VT_I4);
    EXPECT_EQ(b.lVal, 5);

    // References to a typed variable instead of a VARIANT: the type cannot change, only the value.
    // The call puts a new string into s, so the string freed at the end is the one the call left
    // there, not the one made here.
    LONG n = 21;
    BSTR s = platform::BstrFromUtf8("ab");
    VARIANT refN{}, refS{};
    refN.vt = VT_BYREF | VT_I4;
    refN.byref = &n;
    refS.vt = VT_BYREF | VT_BSTR;
    refS.byref = &s;
    ASSERT_EQ(Call(object.Get(), kTwice, DISPATCH_METHOD, {refN, refS}, nullptr), S_OK);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(platform::Utf8FromBstr(s), "abab");
    SysFreeString(s);
}

TEST_F(LocalServer, FailuresArriveWithTheirDetails) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);

    // Zeroed so that a field the call leaves out reads as null: the help file is checked to be
    // exactly that, not an empty text. By the rules of IDispatch the strings belong to the caller,
    // who frees them after the checks.
    EXCEPINFO excep{};
    Variant result;
    ASSERT_EQ(Call(object.Get(), kFail, DISPATCH_METHOD, {}, &result, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(platform::Utf8FromBstr(excep.bstrSource), kTestFailSource);
    EXPECT_EQ(platform::Utf8FromBstr(excep.bstrDescription), kTestFailText);
    EXPECT_EQ(excep.bstrHelpFile, nullptr);
    EXPECT_EQ(excep.dwHelpContext, 12229u);
    EXPECT_EQ(excep.scode, DISP_E_EXCEPTION);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo reads the error object of the calling thread and takes it away from there. The
    // transport therefore has to set the server's error object anew on the thread that made the
    // call.
    ASSERT_EQ(GetErrorInfo(0, info.GetAddressOf()), S_OK) << "the server's error object reaches the caller";
    BStr description;
    info->GetDescription(description.GetAddressOf());
    EXPECT_EQ(description.Utf8(), kTestFailText);

    // A successful call leaves no error object behind.
    EXPECT_EQ(Add(object.Get(), 1, 1), 2);
    EXPECT_EQ(GetErrorInfo(0, info.GetAddressOf()), S_FALSE);

    // The text is the first argument in reading order, but Call reverses the list: one goes to
    // index 0 and text to index 1, and it is this index that argErr reports. It starts at 99 so
    // that a value never written would show.
    Variant text = Text("abc"), one = I4(1);
    UINT argErr = 99;
    EXPECT_EQ(Call(object.Get(), kAdd, DISPATCH_METHOD, {text, one}, &result, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u) << "the first argument is the last in DISPPARAMS";

    // S_FALSE is a success code, so it must arrive unchanged and together with its result. A
    // transport that looked only for S_OK would drop the 7.
    Variant quiet;
    EXPECT_EQ(Call(object.Get(), kQuiet, DISPATCH_METHOD, {}, &quiet), S_FALSE);
    EXPECT_EQ(quiet.vt, VT_I4);
    EXPECT_EQ(quiet.lVal, 7);

    // One unknown name makes the whole lookup fail, yet the ids found are still delivered, and the
    // unknown one is marked with DISPID_UNKNOWN. Both ids start at 0, so the marking must come
    // from the call.
    std::u16string add = u"Add", bogus = u"NoSuchMember";
    LPOLESTR names[] = {add.data(), bogus.data()};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kAdd);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The interface id is reserved in IDispatch and must be IID_NULL; any other is refused even
    // though the name itself is known.
    EXPECT_EQ(object->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(Call(object.Get(), 999, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);

    // Values that cannot leave a process are refused on either side; the connection stays.
    Variant unsupported;
    EXPECT_EQ(Call(object.Get(), kUnsupported, DISPATCH_METHOD, {}, &unsupported), DISP_E_BADVARTYPE);
    EXPECT_EQ(unsupported.vt, VT_EMPTY);
    // A plain VARIANT borrows the pointer without adding a reference, so nothing may release it
    // here. The call is refused because an address of this process means nothing in another one.
    // The sum afterwards shows that the refusal did not disturb the order of messages on the
    // connection.
    VARIANT pointer{};
    pointer.vt = VT_UNKNOWN;
    pointer.punkVal = object.Get();
    EXPECT_EQ(Call(object.Get(), kAdd, DISPATCH_METHOD, {pointer, one}, &result), DISP_E_BADVARTYPE);
    EXPECT_EQ(Add(object.Get(), 2, 3), 5);
}

TEST_F(LocalServer, TwoThreadsShareOneObject) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    std::atomic<int> wrong{0};
    // The two threads use bases 0 and 100000 with i below 200, so their sums lie in 0 to 199 and
    // 100000 to 100199. As the ranges do not meet, a reply given to the wrong thread always counts
    // as wrong.
    auto calls = [&](LONG base) {
        for (LONG i = 0; i < 200; ++i)
            if (Add(object.Get(), base, i) != base + i)
                ++wrong;
    };
    std::thread other(calls, 100000);
    calls(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0) << "every reply reaches the thread whose call it answers";
}

TEST_F(LocalServer, CallsRunOnTheThreadTheServerChose) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    Variant result;
    // The server itself judges on which thread the call runs and sends back the answer; the client
    // could not see it from here.
    ASSERT_EQ(Call(object.Get(), kOnServingThread, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
}

TEST_F(LocalServer, RevokedServerTakesNoNewClients) {
    ComPtr<IDispatch> before = Connect();
    ASSERT_TRUE(before);
    // The server's "revoked" line must be awaited before the next creation, or that client could
    // still get in. The new creation ends with REGDB_E_CLASSNOTREG because the class id was made
    // for this test and has no registered program that could be started instead.
    ASSERT_TRUE(server_->WriteInput("revoke\n"));
    ASSERT_TRUE(AwaitLine("revoked"));
    ComPtr<IDispatch> after;
    EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, after.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(fs::exists(platform::LocalServerSocketPath(clsid_)));
    EXPECT_EQ(Add(before.Get(), 20, 22), 42) << "objects handed out before stay usable";
}

TEST_F(LocalServer, ServerEndingMidCallGivesDisconnected) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    Variant result;
    // The server ends while the client waits for the reply, so the call has to notice the end of
    // the connection instead of waiting on. Calls and name lookups made later must give the same
    // code, and Add gets no number, hence -1.
    EXPECT_EQ(Call(object.Get(), kCrash, DISPATCH_METHOD, {}, &result), RPC_E_DISCONNECTED);
    EXPECT_EQ(Add(object.Get(), 1, 2, RPC_E_DISCONNECTED), -1);
    std::u16string add = u"Add";
    LPOLESTR names[] = {add.data()};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), RPC_E_DISCONNECTED);
    // The exit code exists only once the process has ended, so the wait comes first.
    EXPECT_TRUE(server_->Wait(5000));
    EXPECT_EQ(server_->ExitCode(), 3u);
}

TEST_F(LocalServer, ServerThatEndedBetweenCallsGivesDisconnected) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    server_->CloseInput();
    ASSERT_TRUE(server_->Wait(5000));
    // The call is written to a closed peer: an error to report, never a signal that ends the caller.
    EXPECT_EQ(Add(object.Get(), 1, 2, RPC_E_DISCONNECTED), -1);
    // The second call meets a connection already known to be broken; it must report the same code
    // again and not fail in another way.
    EXPECT_EQ(Add(object.Get(), 1, 2, RPC_E_DISCONNECTED), -1);
}

TEST_F(LocalServer, ForgedMessagesCloseOnlyTheirOwnConnection) {
    ComPtr<IDispatch> object = Connect();
    ASSERT_TRUE(object);
    std::vector<std::uint8_t> create, invoke;
    platform::wire::EncodeCreate(create);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(
        platform::wire::EncodeInvoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, invoke),
        S_OK);
    // A valid call is cut off before its argument count and gets the count 0xFFFFFFFF with just
    // two bytes after it. A reader that believed the count would try to make room for 4294967295
    // arguments, so it has to be checked against the bytes that are left.
    std::vector<std::uint8_t> hugeCount(invoke.begin(), invoke.begin() + 27); // up to the argument count
    hugeCount.insert(hugeCount.end(), {0xFF, 0xFF, 0xFF, 0xFF, 8, 0});
    std::vector<std::uint8_t> trailing = create;
    trailing.push_back(0);
    // createFirst says whether a proper creation precedes the bytes, since some messages are wrong
    // only before an object exists and others only after. The first two cases are written without
    // Frame because the length itself is what is wrong in them; in the others the length is right
    // and the body is at fault.
    struct Case {
        const char* what;
        bool createFirst;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"length beyond the limit", false, {0xFF, 0xFF, 0xFF, 0x7F, 1}},
        {"empty message", false, {0, 0, 0, 0}},
        {"unknown kind", false, Frame({0x55})},
        {"call before the object exists", false, Frame(invoke)},
        {"other protocol version", false, Frame({1, 2, 0})},
        {"bytes after the message", false, Frame(trailing)},
        {"second creation", true, Frame(create)},
        {"argument count beyond the message", true, Frame(hugeCount)},
        {"reply sent to the server", true, Frame({0x81, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = platform::LocalServerSocketPath(clsid_);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // copy adds no terminating zero. The address was zeroed and its last byte is left out of
        // the copy, so the path always ends properly; a longer path would be cut.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (c.createFirst) {
            const std::vector<std::uint8_t> frame = Frame(create);
            // MSG_NOSIGNAL turns a write to a closed peer into an error code; without it SIGPIPE
            // would end the whole test program.
            ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(frame.size()));
            // The reply to a creation has nine bytes: four of header and five of body, the first
            // of which, at index 4, is the kind 0x81. MSG_WAITALL waits for all of them, as a
            // stream may deliver them in pieces. Reading them here also leaves nothing that the
            // check for closing could take for an answer.
            std::uint8_t reply[9];
            ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 9);
            EXPECT_EQ(reply[4], 0x81);
        }
        ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        // A closed connection counts as readable, so poll returns 1 for it. recv then tells
        // closing from an answer: 0 at the end of the stream, -1 after a reset, and 1 if the
        // server had replied instead of closing.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the server closes the connection";
        std::uint8_t byte;
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "closed (reset when bytes were left unread)";
        ::close(fd);
        // The object from the start of the test uses another connection to the same server and
        // must still work after every case.
        EXPECT_EQ(Add(object.Get(), 2, 2), 4);
    }
}

TEST(LocalServerStart, RegisteredProgramIsStartedWithEmbedding) {
    // Must be in place before the program is started: the server has to find the same runtime
    // folder as this process, or the two would use different sockets.
    PrivateRuntimeFolder runtime;
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    ASSERT_TRUE(korveltest::RegisterLocalServerCommand(clsid, "Korvel test automation",
                                                       KORVEL_TEST_AUTOMATION_SERVER,
                                                       "embedded " + platform::GuidToString(clsid)));

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.GetVoidAddressOf()),
              S_OK);
    ComPtr<IDispatch> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, first.GetVoidAddressOf()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, second.GetVoidAddressOf()), S_OK);
    ComPtr<IUnknown> other;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, other.GetVoidAddressOf()), E_NOINTERFACE);

    Variant arguments;
    // A null DISPPARAMS stands for a call without arguments and must not be followed as a pointer
    // by the transport.
    ASSERT_EQ(
        first->Invoke(kArguments, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &arguments, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(arguments.vt, VT_ARRAY | VT_BSTR);
    std::vector<std::string> argv;
    // The bound of the array gives a count, not a last index. Counting from 0 is right because
    // this array starts at 0.
    for (LONG i = 0; i < static_cast<LONG>(arguments.parray->rgsabound[0].cElements); ++i) {
        BStr s;
        SafeArrayGetElement(arguments.parray, &i, s.GetAddressOf());
        argv.push_back(s.Utf8());
    }
    // The program receives its own canonical path, then the registered arguments in their order,
    // and last "-Embedding", which COM adds to tell a program that it was started to serve
    // objects.
    EXPECT_EQ(argv, (std::vector<std::string>{fs::canonical(KORVEL_TEST_AUTOMATION_SERVER).string(),
                                              "embedded", platform::GuidToString(clsid), "-Embedding"}));
    Variant result;
    ASSERT_EQ(second->Invoke(kQuiet, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
              S_FALSE);
    platform::UnregisterComClass(clsid);
}

TEST(LocalServerStart, ServerThatNeverListensIsWaitedForOnlySoLong) {
    PrivateRuntimeFolder runtime;
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    {
        // The block ends the life of the registry object before the creation below reads the
        // entry. The command is stored in the key's default value, which is why the name is empty.
        platform::Registry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKey("CLSID\\" + platform::GuidToString(clsid) + "\\LocalServer32", true));
        reg.WriteString("", std::string(KORVEL_TEST_AUTOMATION_SERVER) + " silent " +
                                platform::GuidToString(clsid));
    }
    // The limit holds for the whole process, so it is set back right after the measured call. That
    // call is checked with EXPECT, which does not leave the test, so the line that resets the
    // limit is always reached.
    platform::SetLocalServerStartTimeout(200);
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf()),
              CO_E_SERVER_EXEC_FAILURE);
    const auto waited = std::chrono::steady_clock::now() - start;
    platform::SetLocalServerStartTimeout(30000);
    // The lower limit shows that the transport really waited for the server; the upper one shows
    // that it gave up by itself. A steady clock is used because changes of the system time do not
    // move it.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(2)) << "not until the program ends";
    platform::UnregisterComClass(clsid);
}

TEST(LocalServerStart, MissingOrUnsafeProgramIsNotStarted) {
    PrivateRuntimeFolder runtime;
    const fs::path open = fs::path(runtime.Dir()) / "open";
    fs::create_directory(open);
    fs::copy_file("/bin/true", open / "server");
    fs::permissions(open, fs::perms::all);
    // Each way someone else could replace the program.
    const fs::path base = runtime.Dir();
    // Each folder has a single fault, so a refusal can only come from that one: here the folder is
    // open to the group, there only the program file, and in the third the program's owner is
    // changed further down.
    const fs::path groupFolder = base / "group", groupFile = base / "file", foreign = base / "foreign";
    for (const fs::path& dir : {groupFolder, groupFile, foreign}) {
        fs::create_directory(dir);
        fs::copy_file("/bin/true", dir / "server");
    }
    fs::permissions(groupFolder, fs::perms::group_write, fs::perm_options::add);
    fs::permissions(groupFile / "server", fs::perms::group_write, fs::perm_options::add);
    // The two codes tell the reasons apart: a command that names no program that can be started
    // gives CO_E_SERVER_EXEC_FAILURE, while a program that exists but could be replaced by others
    // gives E_ACCESSDENIED. "true" belongs to the first kind because a bare name is not searched
    // for.
    struct Case {
        const char* what;
        std::string command;
        HRESULT expected;
    } cases[] = {
        {"missing program", runtime.Dir() + "/nothing-here -x", CO_E_SERVER_EXEC_FAILURE},
        {"relative program", "true", CO_E_SERVER_EXEC_FAILURE},
        {"program in a folder anyone may write", (open / "server").string(), E_ACCESSDENIED},
        {"program in a folder the group may write", (groupFolder / "server").string(), E_ACCESSDENIED},
        {"program the group may write", (groupFile / "server").string(), E_ACCESSDENIED},
        {"empty command", "", CO_E_SERVER_EXEC_FAILURE},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Only a privileged run can give a file to another user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((foreign / "server").c_str(), 65534, 65534), 0);
        all.push_back({"program of another user", (foreign / "server").string(), E_ACCESSDENIED});
    }
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        {
            // Every case overwrites the command of the same class id, so one call after the loop
            // removes the registration. The block closes the key before the creation reads it.
            platform::Registry reg(HKEY_CLASSES_ROOT);
            ASSERT_TRUE(reg.OpenKey("CLSID\\" + platform::GuidToString(clsid) + "\\LocalServer32", true));
            reg.WriteString("", c.command);
        }
        ComPtr<IDispatch> object;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf()),
            c.expected);
    }
    platform::UnregisterComClass(clsid);
}

// Every read of a message checks its length: no prefix of a message decodes, the whole one encodes back
// to itself.
TEST(DispatchWire, EveryTruncationIsRefused) {
    Variant text = Text("Dobrý den"), number = I4(-5), inner = Text("uvnitř");
    // Two elements with indexes 3 and 4, of which only 3 is filled. The array thus carries a
    // nested text, an empty element and an unusual lower bound through the encoding.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 3, 2);
    LONG at = 3;
    SafeArrayPutElement(psa, &at, &inner);
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = psa;
    LONG counter = 4;
    VARIANT byref{};
    byref.vt = VT_BYREF | VT_I4;
    byref.byref = &counter;
    VARIANT args[] = {text, number, array, byref};
    DISPID named[] = {DISPID_PROPERTYPUT};
    DISPPARAMS params{args, named, 4, 1};
    const UINT argErr = 2;
    std::vector<std::uint8_t> body;
    ASSERT_EQ(platform::wire::EncodeInvoke(kAdd, IID_NULL, 1029, DISPATCH_PROPERTYPUT, params, true, true,
                                           &argErr, body),
              S_OK);

    // Nearly every optional part is filled, so that cutting the message short meets the reading of
    // each one. The exception holds a missing text (nullopt) beside an empty one (u""), two states
    // that the encoding must keep apart.
    platform::wire::Reply reply;
    reply.kind = platform::wire::Kind::InvokeReply;
    reply.hr = DISP_E_EXCEPTION;
    reply.hasOutputs = true;
    reply.result = array;
    reply.outputs = {number};
    reply.exception = platform::wire::ExceptionData{0, u"zdroj", std::nullopt, u"", 7, DISP_E_EXCEPTION};
    reply.argErr = 1;
    reply.error = platform::wire::ErrorData{IID_IDispatch, u"a", u"b", u"c", 9};
    std::vector<std::uint8_t> replyBody;
    ASSERT_EQ(platform::wire::EncodeReply(reply, replyBody), S_OK);

    // Both objects are reused for all the attempts below, so they may hold parts of messages that
    // were refused. The complete decoding at the end must still leave nothing of these, or the
    // bytes encoded again would differ.
    platform::wire::Request request;
    platform::wire::Reply decoded;
    // n runs from 0 to one below the full size, so the empty message is tried too and the complete
    // one is not. On failure n tells at which byte a length check did not hold.
    for (std::size_t n = 0; n < body.size(); ++n)
        ASSERT_FALSE(platform::wire::DecodeRequest(std::span(body.data(), n), request)) << n;
    for (std::size_t n = 0; n < replyBody.size(); ++n)
        ASSERT_FALSE(platform::wire::DecodeReply(std::span(replyBody.data(), n), decoded)) << n;

    ASSERT_TRUE(platform::wire::DecodeRequest(body, request));
    ASSERT_EQ(request.args.size(), 4u);
    // A reference cannot travel as an address. It is decoded as the type referred to together with
    // the value it had when encoded, here VT_I4 and the 4 in counter.
    EXPECT_EQ(request.args[3].byref, VT_I4);
    EXPECT_EQ(request.args[3].value.lVal, 4);
    EXPECT_EQ(request.argErr, std::optional<UINT>(2));
    std::vector<std::uint8_t> again;
    ASSERT_EQ(platform::wire::EncodeRequest(request, again), S_OK);
    EXPECT_EQ(again, body);
    ASSERT_TRUE(platform::wire::DecodeReply(replyBody, decoded));
    ASSERT_TRUE(decoded.exception);
    EXPECT_FALSE(decoded.exception->description) << "a null text stays null";
    EXPECT_EQ(decoded.exception->helpFile, std::u16string());
    // again still holds the request's bytes at this point, so the comparison passes only because
    // encoding replaces the content of the vector and does not append to it.
    ASSERT_EQ(platform::wire::EncodeReply(decoded, again), S_OK);
    EXPECT_EQ(again, replyBody);
}

// The transport refuses a socket folder that others could tamper with, on both sides.
TEST(LocalServerFolder, UnsafeFolderIsRefused) {
    struct Case {
        const char* what;
        void (*make)(const std::string& folder);
    } cases[] = {
        {"writable by everyone",
         [](const std::string& f) {
             fs::create_directory(f);
             // The mode given to a new folder is reduced by the umask, so it is set in a second
             // step; otherwise the folder might not be writable by others at all.
             fs::permissions(f, fs::perms::all);
         }},
        {"writable by the group",
         [](const std::string& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
         }},
        {"a link to another folder",
         [](const std::string& f) {
             // The folder behind the link is private and would be accepted under its own name, so
             // the refusal can only be due to the link.
             fs::create_directory(f + "-real");
             fs::permissions(f + "-real", fs::perms::owner_all);
             fs::create_directory_symlink(f + "-real", f);
         }},
        {"not a folder", [](const std::string& f) { std::ofstream(f) << "x"; }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Only a privileged run can give a folder to another user.
    if (::geteuid() == 0)
        all.push_back({"owned by another user", [](const std::string& f) {
                           fs::create_directory(f);
                           // With the mode set to that of a private folder, the foreign owner is
                           // the only fault left.
                           fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
                           ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                       }});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        // A new runtime folder in each round, since every case makes its faulty folder at the same
        // place below it. LocalServerFolder gives the path, and make creates what stands there.
        PrivateRuntimeFolder runtime;
        c.make(platform::LocalServerFolder());
        CLSID clsid{};
        CoCreateGuid(&clsid);
        ComPtr<IDispatch> object;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf()),
            E_ACCESSDENIED);
        auto classObject = platform::MakeComObject<FailingFactory>();
        // Starts at a value other than 0 to show that a refused registration resets the cookie, so
        // a caller cannot take an old value for a valid registration.
        DWORD cookie = 7;
        EXPECT_EQ(
            CoRegisterClassObject(clsid, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_ACCESSDENIED);
        EXPECT_EQ(cookie, 0u);
    }
}

// Without a runtime folder the sockets live in a folder of the user's own, never in the temporary
// folder, where another user could have made the folder first.
TEST(LocalServerFolder, WithoutARuntimeFolderTheUsersOwnFolderServes) {
    PrivateRuntimeFolder runtime;
    EXPECT_EQ(platform::LocalServerFolder(), runtime.Dir() + "/korvel");
    // TMPDIR points at the private folder so that the planted folder below stands where a
    // temporary folder would be used. Both settings are declared after runtime and so are undone
    // before its folder is removed.
    EnvSetting cache("XDG_CACHE_HOME", runtime.Dir() + "/cache"), temp("TMPDIR", runtime.Dir());
    const std::string planted = runtime.Dir() + "/korvel-" + std::to_string(::geteuid());
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::all);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }
    char host[256] = {};
    // One byte is held back because gethostname need not end a shortened name with a zero; the
    // array was zeroed, so the last byte ends it.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string own = runtime.Dir() + "/cache/korvel-" + host;
    // Changed directly instead of through an EnvSetting, because the destructor of runtime puts
    // back the value from before the test in any case.
    setenv("XDG_RUNTIME_DIR", (runtime.Dir() + "/gone").c_str(), 1);
    EXPECT_EQ(platform::LocalServerFolder(), own) << "a runtime folder that is named but missing";
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::LocalServerFolder(), own);

    auto classObject = platform::MakeComObject<FailingFactory>();
    CLSID clsid{};
    CoCreateGuid(&clsid);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(clsid, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    // rfind with start position 0 can match only at the beginning, so the result 0 means that the
    // socket path lies below the user's own folder.
    EXPECT_EQ(platform::LocalServerSocketPath(clsid).rfind(own + "/", 0), 0u);
    EXPECT_TRUE(fs::is_socket(platform::LocalServerSocketPath(clsid)));
    struct stat folder {
    }, parent{};
    ASSERT_EQ(::stat(own.c_str(), &folder), 0);
    ASSERT_EQ(::stat((runtime.Dir() + "/cache").c_str(), &parent), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(parent.st_mode & 0777, 0700u) << "a cache folder made for the sockets is private too";
    ComPtr<IClassFactory> factory = ConnectedFactory(clsid);
    ASSERT_TRUE(factory);
    EXPECT_EQ(CreateOverSocket(factory.Get()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST(LocalServerFolder, SocketIsPrivateAndGoesWithTheRegistration) {
    PrivateRuntimeFolder runtime;
    auto classObject = platform::MakeComObject<FailingFactory>();
    CLSID clsid{};
    CoCreateGuid(&clsid);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, classObject.Get(), CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
              S_OK);
    const std::string socket = platform::LocalServerSocketPath(clsid);
    EXPECT_FALSE(fs::exists(socket)) << "a suspended registration does not listen";
    ASSERT_EQ(CoResumeClassObjects(), S_OK);
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(platform::LocalServerFolder().c_str(), &folder), 0);
    // lstat looks at the entry itself; with stat a link to a socket elsewhere would pass as the
    // socket.
    ASSERT_EQ(::lstat(socket.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // The class object's answer reaches the client (the process serves itself over the socket here).
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()),
              S_OK);
    ComPtr<IDispatch> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.GetVoidAddressOf()),
              CLASS_E_CLASSNOTAVAILABLE);

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_FALSE(fs::exists(socket));
}

TEST(LocalServerFolder, NewerRegistrationTakesTheSocketOver) {
    PrivateRuntimeFolder runtime;
    CLSID clsid{};
    CoCreateGuid(&clsid);
    const std::string socket = platform::LocalServerSocketPath(clsid);
    {
        // What a server that ended without revoking leaves behind.
        ASSERT_EQ(::mkdir(platform::LocalServerFolder().c_str(), 0700), 0);
        // bind creates the socket file, and closing the descriptor does not remove it. What
        // remains is a path that nobody listens on, and the registration below must be able to
        // replace it instead of failing because the address is in use.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socket.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    auto older = platform::MakeComObject<FailingFactory>(E_ABORT);
    auto newer = platform::MakeComObject<FailingFactory>(E_FAIL);
    DWORD olderCookie = 0, newerCookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(clsid, older.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &olderCookie),
        S_OK);
    ComPtr<IClassFactory> factory = ConnectedFactory(clsid);
    ASSERT_TRUE(factory);
    EXPECT_EQ(CreateOverSocket(factory.Get()), E_ABORT);
    ASSERT_EQ(
        CoRegisterClassObject(clsid, newer.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &newerCookie),
        S_OK);
    // The class object was obtained while the older registration served, yet a creation after its
    // first one must reach whoever holds the path now, which E_FAIL shows to be the newer factory.
    EXPECT_EQ(CreateOverSocket(factory.Get()), E_FAIL);
    // By now the path belongs to the newer registration. Removing the file by name alone would cut
    // off a server that is still running, so a revoke has to know whether the socket is still its
    // own.
    ASSERT_EQ(CoRevokeClassObject(olderCookie), S_OK);
    EXPECT_TRUE(fs::exists(socket)) << "the older registration leaves the newer one's socket alone";
    EXPECT_EQ(CreateOverSocket(factory.Get()), E_FAIL);
    ASSERT_EQ(CoRevokeClassObject(newerCookie), S_OK);
    EXPECT_FALSE(fs::exists(socket));
}

// A client that got the class object before the registration went away gets nothing from it afterwards;
// once the class is served again it reaches the server anew.
TEST(LocalServerFolder, ClassObjectHeldOverRevokeCreatesNothing) {
    PrivateRuntimeFolder runtime;
    CLSID clsid{};
    CoCreateGuid(&clsid);
    auto classObject = platform::MakeComObject<FailingFactory>();
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(clsid, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    // Three class objects, each with a connection made while the class is served: one to be used
    // after a pause, one after the revoke and one at once.
    ComPtr<IClassFactory> suspended = ConnectedFactory(clsid), revoked = ConnectedFactory(clsid),
                          probe = ConnectedFactory(clsid);
    ASSERT_TRUE(suspended && revoked && probe);
    // Connections are taken in order: once the last one is answered, the server holds the others too.
    EXPECT_EQ(CreateOverSocket(probe.Get()), CLASS_E_CLASSNOTAVAILABLE);

    ASSERT_EQ(CoSuspendClassObjects(), S_OK);
    ASSERT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_EQ(CreateOverSocket(suspended.Get()), CLASS_E_CLASSNOTAVAILABLE);
    // One attempt came from probe and one from suspended, which makes 2. The same number after the
    // revoke shows that the refusal came before the class object was asked.
    EXPECT_EQ(classObject->calls.load(), 2);

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CreateOverSocket(revoked.Get()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(classObject->calls.load(), 2) << "the revoked class object made nothing";
}

// An object that answers every call with S_OK, for connections that hold one.
class Answering final : public platform::ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
        *p = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Leaves the result alone, as the test passes null for it; only the returned code has to come
    // back.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return S_OK;
    }
};

// True once the server has closed the connection (waiting a while at most).
bool ClosedByServer(int fd) {
    // poll limits the wait to five seconds. A byte that arrives means the server answered instead
    // of closing, and the result is then false, the same as when the time runs out.
    pollfd p{fd, POLLIN, 0};
    std::uint8_t byte;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
}

// No process can hold the server's connections by keeping silent: a connection must ask for its object
// soon and send every message whole. One that holds an object may pause between calls.
TEST(LocalServerConnections, SilentPeersAreClosed) {
    PrivateRuntimeFolder runtime;
    // Short limits keep the test quick. They apply to the whole process and are set before the
    // registration, so every connection of this server falls under them; the longer ones are set
    // again near the end.
    platform::SetLocalServerConnectionTimeouts(100, 100);
    CLSID clsid{};
    CoCreateGuid(&clsid);
    auto classObject = platform::MakeComObject<platform::ClassFactory<Answering>>();
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(clsid, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    // Opens a connection and sends nothing. The check is an EXPECT because the lambda returns the
    // descriptor, and ASSERT works only in functions without a result. The caller has to close the
    // descriptor.
    auto connect = [&] {
        const std::string path = platform::LocalServerSocketPath(clsid);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    // A class object got early holds its first connection without asking for an object.
    ComPtr<IClassFactory> early = ConnectedFactory(clsid);
    ASSERT_TRUE(early);
    std::vector<int> silent;
    // Together with the connection held by early and the stalled one below, this makes 1 + 62 + 1
    // = 64 connections opened.
    for (int i = 0; i < 62; ++i)
        silent.push_back(connect());
    // A holder of an object that begins a message and stops.
    const int stalled = connect();
    std::vector<std::uint8_t> create;
    platform::wire::EncodeCreate(create);
    const std::vector<std::uint8_t> frame = Frame(create);
    ASSERT_EQ(::send(stalled, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    std::uint8_t reply[9];
    ASSERT_EQ(::recv(stalled, reply, sizeof reply, MSG_WAITALL), 9);
    // Two bytes are only half of the four-byte header, so the server does not even know the length
    // yet. This connection already holds an object, so it is the limit for completing a message
    // that must close it, not the one for asking for an object.
    ASSERT_EQ(::send(stalled, frame.data(), 2, MSG_NOSIGNAL), 2);

    for (int fd : silent) {
        EXPECT_TRUE(ClosedByServer(fd));
        ::close(fd);
    }
    EXPECT_TRUE(ClosedByServer(stalled)) << "half a message";
    ::close(stalled);

    // Every place is free again; an object held across pauses longer than the time-outs stays usable.
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf()),
              S_OK);
    // Three times the limit of 100 set above. The connection is between two messages during the
    // pause, so neither limit may apply to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(CreateOverSocket(early.Get()), S_OK) << "its closed first connection is replaced";
    platform::SetLocalServerConnectionTimeouts(10000, 10000);
    object.Reset();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

} // namespace
