// Scripts' reads and writes of controller memory, through the environment's communication services on
// the simulated controller, its memory read back through the simulator itself; the data address
// texts, the variable names and their DISPIDs, the failures and their texts.
#include "automation/CKorvelPlcCommunications.h"
#include "automation/CKorvelPlcCommunicationsFactory.h"
#include "automation/KvAutomationData.h"
#include "automation/KvAutomationError.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/BStr.h"
#include "platform/win/KvByteOrder.h"
#include "support/FakePlcServer.h"
#include "support/SimulatedPlc.h"
#include "support/TestVariants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;
using Bytes = std::vector<std::uint8_t>;

// What reached the communication services.
struct SentMessage {
    BYTE flags;
    int type;
    Bytes request;
    // The room for the answer that the caller offered, taken from recLen on entry; 0 for a write.
    int asked;
};

// The communication services of one call, seen on their way: every message and lock, then passed on.
class RecordingServices final : public platform::ComObject<IConnectedPlc> {
public:
    // The list and the counter belong to the fixture and are held by reference, so the record
    // remains after the code under test has released this object.
    RecordingServices(ComPtr<IConnectedPlc> inner, std::vector<SentMessage>& sent, int& unlocks)
        : inner_(std::move(inner)), sent_(sent), unlocks_(unlocks) {}
    HRESULT GetVersion(ULONG* v, BSTR* d) override { return inner_->GetVersion(v, d); }
    HRESULT LockChannel(VARIANT_BOOL lock, int timeout) override {
        // Counts the request to unlock, whatever the inner object answers to it.
        unlocks_ += lock ? 0 : 1;
        return inner_->LockChannel(lock, timeout);
    }
    HRESULT Cancel() override { return inner_->Cancel(); }
    HRESULT Communicate(BYTE flags, BYTE address, tagZBSNetMessageType type, int sendLen, const BYTE* send,
                        int* recLen, BYTE* rec, int timeout) override {
        // Noted before the message is passed on, for two reasons: a refused message has to show up
        // in the record too, and the inner call may overwrite *recLen with the length received.
        sent_.push_back({flags, int(type), Bytes(send, send + sendLen), *recLen});
        return inner_->Communicate(flags, address, type, sendLen, send, recLen, rec, timeout);
    }
    HRESULT GetErrorString(HRESULT e, LPOLESTR* s) override { return inner_->GetErrorString(e, s); }
    HRESULT SetClientName(LPCOLESTR n) override { return inner_->SetClientName(n); }
    HRESULT GetDirectAccessPoint(ULONG* p) override { return inner_->GetDirectAccessPoint(p); }

private:
    ComPtr<IConnectedPlc> inner_;
    std::vector<SentMessage>& sent_;
    int& unlocks_;
};

// Hands out one scripted server as the channel's server class.
class OneServerClass final : public platform::ComObject<IClassFactory> {
public:
    // Hands out the same server for each request instead of a new one, so the calls it records and
    // the answer a test scripts stay within the test's reach.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return server->QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ComPtr<FakePlcServer> server = platform::MakeComObject<FakePlcServer>();
};

// The automation error a call raised: its three numbers.
struct Raised {
    bool raised = false;
    HRESULT hr = S_OK;
    long message = 0;
    unsigned argument = 0;
};

// Runs the call and turns the exception's text back into numbers. Without an exception the default
// Raised comes back with raised false, which ExpectRaised reports; an exception of another type
// passes through to the test framework.
template <class Call> Raised RaisedBy(Call&& call) {
    try {
        call();
    } catch (const EKvAutomation& e) {
        Raised r;
        r.raised = true;
        long hr = 0;
        unsigned message = 0;
        // The result is read signed, the other two unsigned, as the text is written. Fewer than
        // three numbers fail the test with the text shown.
        EXPECT_EQ(std::sscanf(e.what(), "%ld %u %u", &hr, &message, &r.argument), 3) << e.what();
        r.hr = static_cast<HRESULT>(hr);
        // Going through int turns the 4294967295 that stands for "no message" into -1, the value
        // WithoutText expects.
        r.message = static_cast<int>(message);
        return r;
    }
    return {};
}

// The error of a failure that has a text in the message table: the result is then DISP_E_EXCEPTION
// and the id tells the failures apart.
Raised Message(long id, unsigned argument = kNoAutomationArgument) {
    return {true, DISP_E_EXCEPTION, id, argument};
}
// The error of a failure told by its result alone, with neither message nor argument.
Raised WithoutText(HRESULT hr) {
    return {true, hr, -1, kNoAutomationArgument};
}
void ExpectRaised(const Raised& got, const Raised& want, const std::string& what) {
    EXPECT_TRUE(got.raised) << what;
    EXPECT_EQ(got.hr, want.hr) << what;
    EXPECT_EQ(got.message, want.message) << what;
    EXPECT_EQ(got.argument, want.argument) << what;
}

// An array of VARIANT by reference, as a caller hands it to Read or Write.
struct VariantArray {
    explicit VariantArray(ULONG n, LONG lowerBound = 0) : array(SafeArrayCreateVector(VT_VARIANT, lowerBound, n)) {
        ref.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
        // Points at the member, not at the array, so ReadPlcData can put another array in its
        // place. The object must therefore not be copied or moved while ref is in use.
        ref.byref = &array;
    }
    // Frees the array that is in place at the end, be it the first one or the one a read put
    // there.
    ~VariantArray() { SafeArrayDestroy(array); }
    // Counts from the start of the data and leaves the lower bound out: with lower bound 5, [0] is
    // the element a script calls 5.
    VARIANT& operator[](ULONG i) const { return static_cast<VARIANT*>(array->pvData)[i]; }
    ULONG Size() const { return array->rgsabound[0].cElements; }
    SAFEARRAY* array;
    VARIANT ref{};
};

// A deep copy into an element of an array.
void Put(VARIANT& element, const VARIANT& value) {
    // VariantCopy clears the old content of the element first, so an element can be put twice
    // without a leak.
    ASSERT_EQ(VariantCopy(&element, &value), S_OK);
}


// Looks at just the bytes that belong to the type, so leftovers in the rest of the union cannot
// disturb a comparison. Floats are compared by bit pattern; VT_UI8 and VT_R8 share the 64-bit
// default.
std::uint64_t ValueBits(const VARIANT& v) {
    switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_R4: return std::bit_cast<std::uint32_t>(v.fltVal);
    default: return v.ullVal;
    }
}

// The calls under test get their surroundings from context, whose three functions Connect fills
// in. Services made through it are wrapped in RecordingServices, while Peek and Poke go to the
// simulator directly and so leave no trace in sent.
class AutomationData : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        factory = platform::MakeComObject<CKorvelPlcCommunicationsFactory>();
        // Registers the factory in the test's own process, which is how the CoCreateInstance in
        // Connect reaches the services without another process.
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelPlcCommunicationServices, factory.Get(), CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &factoryCookie),
                  S_OK);
    }
    void TearDown() override {
        // Zero unless UseScriptedServer registered its class.
        if (serverCookie)
            CoRevokeClassObject(serverCookie);
        CoRevokeClassObject(factoryCookie);
        factory.Reset();
        sim.Disconnect();
        FreeMessageTable();
    }

    // The simulated controller of a unit, and a context that reports cpm (the unit unless told).
    void Connect(tagEnumCpmType unit) { Connect(unit, unit); }
    void Connect(tagEnumCpmType unit, tagEnumCpmType reported) {
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true, unit));
        // A fresh context also drops the station address kept from earlier calls and the transfer
        // counters. The fixture's own sent, servicesMade and unlocks stay as they are.
        context = KvAutomationDataContext{};
        // The reported type is captured by value because the parameter is gone when the function
        // is called. Reporting another unit than the simulated one lets a test pass the area check
        // and fail at the controller.
        context.GetConnectedCpm = [reported](tagEnumCpmType* cpm) {
            *cpm = reported;
            return S_OK;
        };
        context.GetConnectedPlc = [this](GUID* serverClass, ULONG* classContext, unsigned char* address) {
            // Counted to show that the address is asked once and then kept in the context.
            ++addressQuestions;
            *serverClass = CLSID_OrdanixSimulatorServer;
            *classContext = CLSCTX_INPROC_SERVER;
            *address = 0;
            return S_OK;
        };
        context.CreateCommunicationServices = [this](IConnectedPlc** services) {
            // Counts attempts, also those where creating the real object fails.
            ++servicesMade;
            ComPtr<IConnectedPlc> real;
            const HRESULT hr = CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_LOCAL_SERVER,
                                                IID_IConnectedPlc, real.GetVoidAddressOf());
            if (FAILED(hr))
                return hr;
            auto recording = platform::MakeComObject<RecordingServices>(real, sent, unlocks);
            // QueryInterface gives the caller a reference of its own. The local one ends with this
            // function, so the caller alone then keeps the wrapper alive.
            return recording->QueryInterface(IID_IConnectedPlc, reinterpret_cast<void**>(services));
        };
    }
    // The channel's server becomes a scripted one, in process.
    FakePlcServer& UseScriptedServer() {
        static constexpr CLSID kScripted = platform::MakeGuid("3D0C2B71-8E54-4F6A-9B1D-52E7A0C4F836");
        scripted = platform::MakeComObject<OneServerClass>();
        EXPECT_EQ(CoRegisterClassObject(kScripted, scripted.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &serverCookie),
                  S_OK);
        SetCommServerClass(kScripted, CLSCTX_INPROC_SERVER);
        // The reference stays valid as long as scripted holds the class object, which is until the
        // fixture is destroyed.
        return *scripted->server.Get();
    }
    Bytes Peek(const char* area, std::uint32_t index, std::uint32_t n) { return PeekOperand(*sim.plc, area, index, n); }
    void Poke(const char* area, std::uint32_t index, const Bytes& bytes) {
        ASSERT_TRUE(PokeOperand(*sim.plc, area, index, bytes));
    }
    void ExpectNothingSent(const std::string& what) {
        // Stricter than an empty sent: not even a services object was made. The count runs over
        // the whole test, so this fits only where no earlier call got that far.
        EXPECT_EQ(servicesMade, 0) << what;
        EXPECT_TRUE(sent.empty()) << what;
        EXPECT_EQ(context.TransmitedBytes, 0) << what;
        EXPECT_EQ(context.TransmitedItems, 0) << what;
    }
    // The counters describe the last call and not a sum, as the loops that check them after each
    // round rely on.
    void ExpectCounted(LONG bytes, LONG items) {
        EXPECT_EQ(context.TransmitedBytes, bytes);
        EXPECT_EQ(context.TransmitedItems, items);
    }

    SimulatedPlc sim;
    ComPtr<IClassFactory> factory;
    DWORD factoryCookie = 0;
    ComPtr<OneServerClass> scripted;
    DWORD serverCookie = 0;
    KvAutomationDataContext context;
    // Grows from call to call; a test that looks at one call's messages by position clears it
    // first.
    std::vector<SentMessage> sent;
    int servicesMade = 0;
    int unlocks = 0;
    int addressQuestions = 0;
};

// ---- the error's text ----

TEST(AutomationError, TheTextCarriesTheResultSignedAndMessageAndArgumentUnsigned) {
    // 0x80020009 as a signed 32-bit number is -2147352567. A message or argument left out prints
    // as 4294967295, which is -1 read unsigned.
    EXPECT_EQ(FormatAutomationError(DISP_E_EXCEPTION, 12205, 1), "-2147352567 12205 1");
    EXPECT_EQ(FormatAutomationError(E_INVALIDARG, kAutomationErrorWithoutText),
              "-2147024809 4294967295 4294967295");
    EXPECT_STREQ(EKvAutomation(DISP_E_EXCEPTION, 12207).what(), "-2147352567 12207 4294967295");
}

// ---- data addresses ----

TEST_F(AutomationData, BadDataAddressesAreRefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    // The checks run in order: area letter (12204), number (12205), item type (12206), range
    // (12207). 2147483648 is one more than a signed 32-bit number holds and so counts as no
    // number. The R area here has 4096 bytes, so R4096 is the first index outside, and RW4095
    // would need bytes 4095 and 4096.
    const struct {
        const char* text;
        Raised error;
    } cases[] = {
        {"", Message(12204, 1)},
        {"5R", Message(12204, 1)},
        {"B0", Message(12204)},
        {"Z5", Message(12204)},
        {"BW2:10", Message(12204)},
        {"R", Message(12205, 1)},
        {"RW", Message(12205, 1)},
        {"R-5", Message(12205, 1)},
        {"R2147483648", Message(12205, 1)},
        {"R99999999999999", Message(12205, 1)},
        {"RX10", Message(12206)},
        {"RZ", Message(12205, 1)}, // the number is looked for first
        {"R4096", Message(12207)},
        {"RW4095", Message(12207)}, // inside the area, but no whole word
        {"S64", Message(12207)},
        {"X128", Message(12207)},
    };
    for (const auto& c : cases) {
        platform::Variant read;
        ExpectRaised(RaisedBy([&] { ReadPlcData(context, c.text, &read); }), c.error, std::string("Read ") + c.text);
        // A refused read leaves the caller's variant as it was.
        EXPECT_EQ(read.vt, VT_EMPTY);
        ExpectRaised(RaisedBy([&] { WritePlcData(context, c.text, NumberVariant(VT_UI1, 1)); }), c.error,
                     std::string("Write ") + c.text);
    }
    ExpectNothingSent("bad data addresses");
    // The text is checked before the station address is asked for, so a bad address costs no
    // question to the application object.
    EXPECT_EQ(addressQuestions, 0);
}

TEST_F(AutomationData, ASingleVariantReadsOneItemOfItsType) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 0, {0x5A}));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 100, {0x11, 0x22}));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 4088, {1, 2, 3, 4, 5, 6, 7, 8}));
    // The bytes of 1.5f, 0x3FC00000, low byte first; the line after next does the same for the
    // double -2.5, 0xC004000000000000.
    ASSERT_NO_FATAL_FAILURE(Poke("X", 8, {0x00, 0x00, 0xC0, 0x3F}));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 16, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
    // The type of the result follows the item letter: none gives a byte, W a word, L a long, F a
    // float, Q and D eight bytes. RW4094 is the last whole word of the area and joins its bytes 7
    // and 8 to 0x0807.
    const struct {
        const char* text;
        VARTYPE vt;
        std::uint64_t bits;
        LONG bytes;
    } cases[] = {
        {"R0", VT_UI1, 0x5A, 1},
        {"R100W", VT_UI1, 0x11, 1}, // what follows the number is ignored
        {"r 100", VT_UI1, 0x11, 1},
        {"RW100", VT_UI2, 0x2211, 2},
        {"RW4094", VT_UI2, 0x0807, 2},
        {"RL4088", VT_UI4, 0x04030201, 4},
        {"xf8", VT_R4, std::bit_cast<std::uint32_t>(1.5f), 4},
        {"RQ4088", VT_UI8, 0x0807060504030201, 8},
        {"RD16", VT_R8, std::bit_cast<std::uint64_t>(-2.5), 8},
    };
    for (const auto& c : cases) {
        sent.clear();
        // Starts with a text so that a read which set the value but not the type would be noticed.
        platform::Variant read = TextVariant("stale");
        ReadPlcData(context, c.text, &read);
        EXPECT_EQ(read.vt, c.vt) << c.text;
        EXPECT_EQ(ValueBits(read), c.bits) << c.text;
        ExpectCounted(c.bytes, 1);
        ASSERT_EQ(sent.size(), 1u) << c.text;
        EXPECT_EQ(sent[0].type, ZBS_ReadN);
        EXPECT_EQ(sent[0].flags, 0x04);
        EXPECT_EQ(sent[0].request.size(), 4u);
        EXPECT_EQ(sent[0].asked, c.bytes);
    }
    // The request: area, index low byte first, length.
    EXPECT_EQ(sent[0].request, (Bytes{3, 16, 0, 8}));
    EXPECT_EQ(addressQuestions, 1) << "the station address is asked once";
    // One services object is made per call and locked once, so the two counts have to agree.
    EXPECT_EQ(unlocks, servicesMade) << "every call gave its channel back";
}

TEST_F(AutomationData, AReferenceToAVariantIsFilledAndOtherReferencesAreNotOurs) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 7, {0x77}));
    platform::Variant inner;
    VARIANT outer{};
    // The read follows this reference and fills inner; outer itself keeps pointing at it.
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    ReadPlcData(context, "R7", &outer);
    EXPECT_EQ(inner.vt, VT_UI1);
    EXPECT_EQ(inner.bVal, 0x77);

    LONG number = 5;
    VARIANT toLong{};
    toLong.vt = VT_BYREF | VT_I4;
    toLong.byref = &number;
    // A reference to a plain number is refused and not converted into, even though a byte would
    // fit into a long.
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R7", &toLong); }), WithoutText(DISP_E_TYPEMISMATCH),
                 "reference to a long");
    EXPECT_EQ(number, 5);
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R7", nullptr); }), WithoutText(E_INVALIDARG), "null");
}

// ---- arrays ----

TEST_F(AutomationData, AnArrayCutAtTheAreasEndIsReplacedByOneOfTheItemsRead) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 4088, {1, 0, 0, 0, 2, 0, 0, 0}));
    VariantArray ten(10);
    Put(ten[0], TextVariant("old"));
    // From 4088 to the end at 4096 there is room for 8 / 4 = 2 longs. Ten were offered, so the
    // caller's pointer afterwards leads to a new array of two, and the message asks for just those
    // 8 bytes.
    ReadPlcData(context, "RL4088", &ten.ref);
    ASSERT_NE(ten.array, nullptr);
    ASSERT_EQ(ten.Size(), 2u);
    EXPECT_EQ(ten.array->rgsabound[0].lLbound, 0);
    for (ULONG i = 0; i < 2; ++i) {
        EXPECT_EQ(ten[i].vt, VT_UI4);
        EXPECT_EQ(ten[i].ulVal, i + 1);
    }
    ExpectCounted(8, 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].asked, 8);

    // Not cut: filled in place, whatever its lower bound; each element cleared first.
    VariantArray three(3, 5);
    Put(three[1], TextVariant("old"));
    // Kept to tell filling in place from replacing: a new array would have another address.
    SAFEARRAY* kept = three.array;
    ReadPlcData(context, "R4088", &three.ref);
    EXPECT_EQ(three.array, kept);
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(three[i].vt, VT_UI1);
    EXPECT_EQ(three[0].bVal, 1);
    EXPECT_EQ(three[2].bVal, 0);
}

TEST_F(AutomationData, AnEmptyArrayAsksForNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    VariantArray none(0);
    // RW4095 with one element is refused with 12207. With no elements nothing would be moved, and
    // the same address passes.
    ReadPlcData(context, "RW4095", &none.ref); // not even the part of a word is asked for
    EXPECT_EQ(none.Size(), 0u);
    WritePlcData(context, "R0", none.ref);
    ExpectNothingSent("empty array");
    EXPECT_EQ(addressQuestions, 0);
}

TEST_F(AutomationData, ArraysThatCannotBeUsedAreRefusedWithNothingMoved) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    // The reference is good but the array pointer behind it is null, which has a message of its
    // own, 12214.
    SAFEARRAY* null = nullptr;
    VARIANT nullRef{};
    nullRef.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
    nullRef.byref = &null;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &nullRef); }), Message(12214), "null array");

    VariantArray flat(4);
    // Set by hand to get a header without dimensions. It goes back to 1 further down, before the
    // array is used again and destroyed.
    flat.array->cDims = 0;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &flat.ref); }), Message(12211), "no dimension");
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", flat.ref); }), Message(12211), "no dimension");
    flat.array->cDims = 1;

    // An array held by value cannot be replaced: Read needs the caller's reference.
    VARIANT byValue{};
    byValue.vt = VT_ARRAY | VT_VARIANT;
    byValue.parray = flat.array;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &byValue); }), WithoutText(DISP_E_TYPEMISMATCH),
                 "read by value");

    // Elements that are not VARIANT are never written to or read as if they were.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    VARIANT byteArray{};
    byteArray.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byteArray.byref = &bytes;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &byteArray); }), WithoutText(DISP_E_TYPEMISMATCH),
                 "bytes");
    byteArray.vt = VT_ARRAY | VT_UI1;
    byteArray.parray = bytes;
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", byteArray); }), WithoutText(DISP_E_TYPEMISMATCH),
                 "bytes by value");
    // A VARIANT array marked with another element type.
    VARIANT mislabelled{};
    // The variant promises VARIANT elements while the array holds four single bytes. Going by the
    // label alone would read far past them, so the array's own element type has to be checked too.
    mislabelled.vt = VT_ARRAY | VT_VARIANT;
    mislabelled.parray = bytes;
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", mislabelled); }), WithoutText(DISP_E_TYPEMISMATCH),
                 "mislabelled");
    SafeArrayDestroy(bytes);

    // A locked array that would have to be replaced.
    VariantArray locked(5);
    ASSERT_EQ(SafeArrayLock(locked.array), S_OK);
    // From 4094 there are 2 bytes left for 5 elements, so the array would have to be replaced,
    // which its lock forbids. The refusal leaves the old array in place with its 5 elements.
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R4094", &locked.ref); }), Message(12212), "locked");
    EXPECT_EQ(locked.Size(), 5u);
    // SafeArrayDestroy refuses a locked array, so the lock has to go before locked is destroyed.
    SafeArrayUnlock(locked.array);
    ExpectNothingSent("unusable arrays");
}

// ---- writes ----

TEST_F(AutomationData, AWriteGoesOutInMessagesOfAtMost240DataBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    // One more than fits into a message, so the second message carries a single byte.
    VariantArray values(241);
    Bytes expected;
    for (ULONG i = 0; i < values.Size(); ++i) {
        values[i].vt = VT_UI1;
        // The factor 7 is odd, so the values repeat only after 256 steps. A block written to the
        // wrong place or twice would not match expected.
        values[i].bVal = static_cast<BYTE>(i * 7 + 3);
        expected.push_back(values[i].bVal);
    }
    WritePlcData(context, "R0", values.ref);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, ZBS_WriteN);
    // Four bytes of header, which are area, index low, index high and length, and then 240 bytes
    // of data.
    EXPECT_EQ(sent[0].request.size(), 244u);
    EXPECT_EQ(Bytes(sent[0].request.begin(), sent[0].request.begin() + 4), (Bytes{3, 0, 0, 240}));
    EXPECT_EQ(Bytes(sent[1].request.begin(), sent[1].request.begin() + 4), (Bytes{3, 240, 0, 1}));
    EXPECT_EQ(sent[1].request.size(), 5u);
    EXPECT_EQ(sent[0].asked, 0);
    ExpectCounted(241, 241);
    EXPECT_EQ(Peek("R", 0, 241), expected);
    // Both messages go through one services object and under one lock, so no other client gets in
    // between the halves of an array.
    EXPECT_EQ(servicesMade, 1);
    EXPECT_EQ(unlocks, 1);

    // By value too.
    VARIANT byValue{};
    byValue.vt = VT_ARRAY | VT_VARIANT;
    byValue.parray = values.array;
    // A write just reads the elements and has no need to replace the array, so unlike a read it
    // takes one held by value.
    WritePlcData(context, "R1000", byValue);
    EXPECT_EQ(Peek("R", 1000, 241), expected);
}

TEST_F(AutomationData, TheWholeRegisterAreaOfA240TakesOneMessagePer240Bytes) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm240C));
    Bytes pattern(40956);
    // The pattern repeats every 251 bytes, which does not fit the 240 bytes of a message, so
    // messages put together in the wrong order would show.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_NO_FATAL_FAILURE(Poke("R", 0, pattern));
    VariantArray all(40956);
    ReadPlcData(context, "R0", &all.ref);
    // 170 messages of 240 bytes make 40800; the remaining 156 bytes need one more.
    EXPECT_EQ(sent.size(), 171u);
    ExpectCounted(40956, 40956);
    Bytes back;
    for (ULONG i = 0; i < all.Size(); ++i)
        back.push_back(all[i].bVal);
    EXPECT_EQ(back, pattern);

    // And longs beyond the area are cut: 10239 whole ones.
    VariantArray longs(10240);
    // 10240 longs would be 40960 bytes, 4 more than the area has. 40956 / 4 = 10239 fit, and the
    // last one starts at byte 40952.
    ReadPlcData(context, "RL0", &longs.ref);
    EXPECT_EQ(longs.Size(), 10239u);
    EXPECT_EQ(longs[10238].ulVal, KvLoadLE32(pattern.data() + 4 * 10238));
}

TEST_F(AutomationData, WrittenValuesGiveTheItemsBytesWidenedWithinTheirKind) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    const auto r8 = std::bit_cast<std::uint64_t>(3.25);
    const auto r4 = std::bit_cast<std::uint32_t>(1.5f);
    Bytes r8Bytes(8), r4AsDouble(8);
    KvStoreLE64(r8Bytes.data(), r8);
    KvStoreLE64(r4AsDouble.data(), std::bit_cast<std::uint64_t>(1.5));
    // A narrower item takes the low bytes: -5 as a long gives FB FF in a word. For a wider item,
    // signed integers are extended by their sign and unsigned ones by zeros, so 0xFB becomes FB FF
    // FF FF from VT_I1 and FB 00 00 00 from VT_UI1. A float written to RD becomes a double of the
    // same value, whereas a double written to RF gives its low four bytes unconverted.
    const struct {
        const char* text;
        platform::Variant value;
        Bytes bytes;
    } cases[] = {
        {"RW0", NumberVariant(VT_I4, static_cast<std::uint32_t>(-5)), {0xFB, 0xFF}},
        {"RF0", NumberVariant(VT_R8, r8), Bytes(r8Bytes.begin(), r8Bytes.begin() + 4)},
        {"RL0", NumberVariant(VT_I1, 0xFB), {0xFB, 0xFF, 0xFF, 0xFF}},
        {"RL0", NumberVariant(VT_UI1, 0xFB), {0xFB, 0x00, 0x00, 0x00}},
        {"RQ0", NumberVariant(VT_I2, 0xFFFE), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"RD0", NumberVariant(VT_R4, r4), r4AsDouble},
        {"RF0", NumberVariant(VT_R4, r4), {0x00, 0x00, 0xC0, 0x3F}},
        {"R0", NumberVariant(VT_BOOL, 0xFFFF), {0xFF}},
        {"RW0", NumberVariant(VT_UI2, 0x1234), {0x34, 0x12}},
        {"RL0", NumberVariant(VT_UI8, 0x1122334455667788), {0x88, 0x77, 0x66, 0x55}},
    };
    for (const auto& c : cases) {
        // Nine bytes are one more than the largest item, so the check of the byte behind the item
        // always finds 0xEE if nothing was written too far.
        ASSERT_NO_FATAL_FAILURE(Poke("R", 0, Bytes(9, 0xEE)));
        sent.clear();
        WritePlcData(context, c.text, c.value);
        ASSERT_EQ(sent.size(), 1u) << c.text;
        // The data starts behind the four header bytes.
        EXPECT_EQ(Bytes(sent[0].request.begin() + 4, sent[0].request.end()), c.bytes) << c.text;
        EXPECT_EQ(Peek("R", 0, static_cast<std::uint32_t>(c.bytes.size())), c.bytes) << c.text;
        EXPECT_EQ(Peek("R", static_cast<std::uint32_t>(c.bytes.size()), 1), Bytes{0xEE}) << c.text;
        ExpectCounted(static_cast<LONG>(c.bytes.size()), 1);
    }
    // A reference to a VARIANT stands for it.
    platform::Variant inner = NumberVariant(VT_UI2, 0xBEEF);
    VARIANT outer{};
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    WritePlcData(context, "RW2", outer);
    EXPECT_EQ(Peek("R", 2, 2), (Bytes{0xEF, 0xBE}));
}

TEST_F(AutomationData, AValueWithoutANumberIsRefusedBeforeTheFirstMessage) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    ASSERT_NO_FATAL_FAILURE(Poke("R", 0, Bytes(4, 0xEE)));
    LONG number = 7;
    VARIANT reference{};
    reference.vt = VT_BYREF | VT_I4;
    reference.byref = &number;
    // Interfaces without an object: nothing is freed or called.
    VARIANT unknown{}, dispatch{}, null{};
    unknown.vt = VT_UNKNOWN;
    dispatch.vt = VT_DISPATCH;
    null.vt = VT_NULL;
    const platform::Variant text = TextVariant("12"), empty;
    // The text "12" is among them: texts are not turned into numbers. Neither is a reference to a
    // long followed, although one to a VARIANT is.
    const VARIANT* refused[] = {&text, &empty, &unknown, &dispatch, &null, &reference};
    for (const VARIANT* value : refused) {
        ExpectRaised(RaisedBy([&] { WritePlcData(context, "RL0", *value); }), WithoutText(E_INVALIDARG),
                     "type " + std::to_string(value->vt));
    }
    // One element without a number stops the whole array.
    VariantArray mixed(3);
    // Element 1 stays empty between two good ones. The values are checked for the whole array
    // first, so not even element 0 reaches the controller.
    Put(mixed[0], NumberVariant(VT_UI1, 1));
    Put(mixed[2], NumberVariant(VT_UI1, 3));
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", mixed.ref); }), WithoutText(E_INVALIDARG), "empty");
    Put(mixed[1], TextVariant("2"));
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", mixed.ref); }), WithoutText(E_INVALIDARG), "text");
    ExpectNothingSent("values without numbers");
    EXPECT_EQ(Peek("R", 0, 4), Bytes(4, 0xEE));
}

// ---- variables ----

struct NamedVariable {
    // The spelling a script may use. The text field is the one spelling that comes back: capitals,
    // no space, and for B the bank written out, so "B10" returns as "B0:10".
    const char* name;
    // The shape is 1 for a byte, 2 + bit for its bits, 10 for a word, 11 + bit for a word's, 28 +
    // bit for a long's, 60 for F, 62 + bit for a Q's and 126 for D. So RW100.15 has shape 26, and
    // R, the fourth place, ends it with 127. Banks of B follow from 128 on, taken modulo 128: 131
    // is bank 3.
    DISPID id;
    const char* text;
};

// The DISPIDs are the documented layout: address << 15 | shape << 8 | (124 + place).
const NamedVariable kVariables[] = {
    {"X0", 1 << 8 | 124, "X0"},
    {"X0.3", 5 << 8 | 124, "X0.3"},
    {"x127.7", 127 << 15 | 9 << 8 | 124, "X127.7"},
    {"yw10", 10 << 15 | 10 << 8 | 125, "YW10"},
    {"R 5", 5 << 15 | 1 << 8 | 127, "R5"},
    {"RW100", 100 << 15 | 10 << 8 | 127, "RW100"},
    {"rw100.15", 100 << 15 | 26 << 8 | 127, "RW100.15"},
    {"SL4.31", 4 << 15 | 59 << 8 | 126, "SL4.31"},
    {"RF8", 8 << 15 | 60 << 8 | 127, "RF8"},
    {"RQ8.63", 8 << 15 | 125 << 8 | 127, "RQ8.63"},
    {"RD4088", 4088 << 15 | 126 << 8 | 127, "RD4088"},
    {"B10", 10 << 15 | 1 << 8 | 128, "B0:10"},
    {"B131:10", 10 << 15 | 1 << 8 | 131, "B3:10"},
    {"BW2:10", 10 << 15 | 10 << 8 | 130, "BW2:10"},
    {"b 127:65535.0", 65535 << 15 | 2 << 8 | 255, "B127:65535.0"},
    {"B99999999999999999999:1", 1 << 15 | 1 << 8 | 255, "B127:1"}, // 10^20 - 1 is 127 modulo 128
};

TEST(AutomationVariables, NamesDispIdsAndTextsBothWays) {
    for (const NamedVariable& v : kVariables) {
        DISPID id = 0;
        ASSERT_EQ(ParseVariableName(v.name, cpm380A, &id), S_OK) << v.name;
        EXPECT_EQ(id, v.id) << v.name;
        std::string text;
        ASSERT_EQ(VariableNameOfDispId(id, text), S_OK) << v.name;
        EXPECT_EQ(text, v.text) << v.name;
        DISPID again = 0;
        // The returned text has to be a name itself and lead to the same DISPID, or a script that
        // stores it would reach another variable.
        ASSERT_EQ(ParseVariableName(text, cpm380A, &again), S_OK) << text;
        EXPECT_EQ(again, id) << text;
    }
}

TEST(AutomationVariables, NamesThatAreNoVariables) {
    // Bits have to lie within the item, so .8 of a byte, .16 of a word and .32 of a long are
    // refused, and F and D have no bits. One space may follow the bare area letter, not two and
    // none after an item letter. B addresses end at 65535, which fills the 16 address bits of a
    // DISPID.
    const char* refused[] = {
        "", "X", "Z1", "RZ5", "B:5", "RF0.1", "RD0.0", "X0.8", "RW0.16", "RL0.32", "X0.", "B3:", "X0.3x",
        "R  5", "R5 ", "RW 5", "X128", "RW4095", "S64", "YL125", "B65536", "B1:65536", "-X0", "X-1",
    };
    for (const char* name : refused) {
        DISPID id = 0;
        EXPECT_EQ(ParseVariableName(name, cpm380A, &id), DISP_E_UNKNOWNNAME) << name;
        // A failure overwrites the result with DISPID_UNKNOWN; the 0 set before shows that it was
        // really written.
        EXPECT_EQ(id, DISPID_UNKNOWN) << name;
    }
    // The area follows the central-unit type.
    DISPID id = 0;
    // With 40956 bytes in the R area of this unit, RW4095 fits, while RW40955 would need byte
    // 40956, the first one outside.
    EXPECT_EQ(ParseVariableName("RW4095", cpm240C, &id), S_OK);
    EXPECT_EQ(ParseVariableName("RW40955", cpm240C, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ParseVariableName("R300", cpm380S, &id), S_OK);
    EXPECT_EQ(ParseVariableName("R300", cpm380M, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ParseVariableName("X0", cpm380A, nullptr), E_INVALIDARG);
}

TEST(AutomationVariables, EveryVariableDispIdIsPositiveAboveTheMembersAndTurnsBackIntoItsText) {
    // Every shape of every place at a few addresses.
    const struct {
        const char* item;
        const char* bit;
    } shapes[] = {{"", ""},  {"", ".0"},  {"", ".7"}, {"W", ""}, {"W", ".0"},  {"W", ".15"}, {"L", ""},
                  {"L", ".31"}, {"F", ""}, {"Q", ""}, {"Q", ".0"}, {"Q", ".63"}, {"D", ""}};
    const struct {
        const char* area;
        const char* bank;
    } places[] = {{"X", ""}, {"Y", ""}, {"S", ""}, {"R", ""}, {"B", "0:"}, {"B", "127:"}};
    int seen = 0;
    for (const auto& place : places) {
        // B addresses are tried up to their limit of 65535; for the other areas 6000 lies within
        // this unit.
        const bool banked = place.bank[0] != 0;
        for (const auto& shape : shapes) {
            for (unsigned address : {0u, 1u, banked ? 65535u : 6000u}) {
                // Put together in the spelling that comes back, such as "BW127:65535.15", so the
                // text returned can be compared with the name itself.
                const std::string name = std::string(place.area) + shape.item + place.bank +
                                         std::to_string(address) + shape.bit;
                DISPID id = 0;
                ASSERT_EQ(ParseVariableName(name, cpm240C, &id), S_OK) << name;
                // The largest address, 65535 << 15, ends at bit 30 and leaves the sign bit free,
                // so a variable cannot be taken for one of the negative DISPIDs that COM reserves.
                EXPECT_GT(id, 0) << name;
                EXPECT_GE(id & 0xFF, 124) << name;
                EXPECT_NE(static_cast<std::uint32_t>(id) & 0xFFFFFF00u, 0x60020000u) << name;
                std::string text;
                ASSERT_EQ(VariableNameOfDispId(id, text), S_OK);
                EXPECT_EQ(text, name) << name;
                ++seen;
            }
        }
    }
    // 6 places, 13 shapes and 3 addresses make 234 names; the count fails if an edit of the tables
    // or loops skips some.
    EXPECT_EQ(seen, 6 * 13 * 3);
    // Refused for a low byte below 124, as the interface's members have, or for a shape outside 1
    // to 126. The last two entries have shapes 0 and 127, and -1 has shape 127 as well.
    const DISPID members[] = {0x60020000, 0x60020001, 0x60020026, 0, -1, 123, 1 << 8 | 123, 124, 127 << 8 | 124};
    for (DISPID id : members) {
        std::string text = "unchanged";
        EXPECT_EQ(VariableNameOfDispId(id, text), DISP_E_MEMBERNOTFOUND) << id;
        EXPECT_EQ(text, "unchanged");
    }
}

TEST_F(AutomationData, ABitVariableChangesOnlyItsBitAndReadsAsZeroOrOne) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    // 0x81 has bits 0 and 7 set. Writing bit 3 adds 0x08 and gives 0x89, so a write that lost its
    // neighbours would show.
    ASSERT_NO_FATAL_FAILURE(Poke("X", 0, {0x81}));
    DISPID x03 = 0;
    ASSERT_EQ(ParseVariableName("X0.3", cpm380A, &x03), S_OK);
    EXPECT_EQ(WritePlcVariable(context, x03, NumberVariant(VT_I4, 1)), S_OK);
    EXPECT_EQ(Peek("X", 0, 1), Bytes{0x89});
    // The byte read first is not counted: reading and writing back together count as one item of
    // one byte.
    ExpectCounted(1, 1);
    // The controller is written in whole bytes, so a bit is set by reading its byte, changing it
    // and writing it back. The shared lock keeps other clients from changing the byte in between.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, ZBS_ReadN);
    EXPECT_EQ(sent[1].type, ZBS_WriteN);
    EXPECT_EQ(servicesMade, 1) << "read and written back under one channel lock";

    // The text of the variable still moves the whole byte.
    platform::Variant whole;
    ReadPlcData(context, "X0.3", &whole);
    EXPECT_EQ(whole.vt, VT_UI1);
    EXPECT_EQ(whole.bVal, 0x89);

    // 0x89 has bits 0, 3 and 7 set, so bit 1 reads 0. Bit 7 has to come back as 1 and not as 0x80.
    const struct {
        const char* name;
        int expected;
    } reads[] = {{"X0.3", 1}, {"X0.1", 0}, {"X0.7", 1}};
    for (const auto& r : reads) {
        DISPID id = 0;
        ASSERT_EQ(ParseVariableName(r.name, cpm380A, &id), S_OK);
        platform::Variant bit = TextVariant("stale");
        EXPECT_EQ(ReadPlcVariable(context, id, &bit), S_OK);
        EXPECT_EQ(bit.vt, VT_UI1) << r.name;
        EXPECT_EQ(bit.bVal, r.expected) << r.name;
    }

    DISPID x07 = 0, rw1012 = 0;
    ASSERT_EQ(ParseVariableName("X0.7", cpm380A, &x07), S_OK);
    // A value of zero clears the bit whatever its type: 0x89 without bit 7 is 0x09.
    EXPECT_EQ(WritePlcVariable(context, x07, NumberVariant(VT_R8, std::bit_cast<std::uint64_t>(0.0))), S_OK);
    EXPECT_EQ(Peek("X", 0, 1), Bytes{0x09});
    // A bit of a word lies in its byte: bit 12 of RW10 is bit 4 of R11.
    ASSERT_NO_FATAL_FAILURE(Poke("R", 10, {0xFF, 0x00}));
    ASSERT_EQ(ParseVariableName("RW10.12", cpm380A, &rw1012), S_OK);
    // 12 / 8 gives byte 1 with 4 left over, so R11 becomes 0x10 while R10 keeps its 0xFF.
    EXPECT_EQ(WritePlcVariable(context, rw1012, NumberVariant(VT_BOOL, 0xFFFF)), S_OK);
    EXPECT_EQ(Peek("R", 10, 2), (Bytes{0xFF, 0x10}));

    // A bit written with a value without number changes nothing.
    sent.clear();
    // The value is checked before the byte is read, so even the first of the two messages is not
    // sent.
    ExpectRaised(RaisedBy([&] { WritePlcVariable(context, x03, TextVariant("1")); }), WithoutText(E_INVALIDARG), "text");
    EXPECT_TRUE(sent.empty());
}

TEST_F(AutomationData, VariablesWithoutBitAreReadAndWrittenAsTheirText) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    DISPID rw100 = 0, b = 0;
    ASSERT_EQ(ParseVariableName("RW100", cpm380A, &rw100), S_OK);
    EXPECT_EQ(WritePlcVariable(context, rw100, NumberVariant(VT_I2, 0x1234)), S_OK);
    EXPECT_EQ(Peek("R", 100, 2), (Bytes{0x34, 0x12}));
    platform::Variant read;
    EXPECT_EQ(ReadPlcVariable(context, rw100, &read), S_OK);
    EXPECT_EQ(read.vt, VT_UI2);
    EXPECT_EQ(read.uiVal, 0x1234);

    // B is a name, but no area of the data calls.
    ASSERT_EQ(ParseVariableName("BW2:10", cpm380A, &b), S_OK);
    // The name is valid and has a DISPID, yet the data calls know no B area; the refusal comes
    // when the variable is used, with or without a bit.
    ExpectRaised(RaisedBy([&] { ReadPlcVariable(context, b, &read); }), Message(12204), "B");
    DISPID b3 = 0;
    ASSERT_EQ(ParseVariableName("B2:10.3", cpm380A, &b3), S_OK);
    ExpectRaised(RaisedBy([&] { WritePlcVariable(context, b3, NumberVariant(VT_UI1, 1)); }), Message(12204), "B bit");

    // A DISPID that is no variable comes back as a result and not as an exception, unlike the
    // failures above.
    EXPECT_EQ(ReadPlcVariable(context, 0x60020001, &read), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(WritePlcVariable(context, 0x60020001, read), DISP_E_MEMBERNOTFOUND);
}

// ---- failures ----

TEST_F(AutomationData, AChannelHeldElsewhereGivesUpAfterTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    // A second services object in the same process holds the one channel, as another client would.
    auto holder = platform::MakeComObject<CKorvelPlcCommunications>();
    ASSERT_EQ(holder->LockChannel(VARIANT_TRUE, 1000), S_OK);
    platform::Variant read;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &read); }), Message(12200), "held");
    EXPECT_TRUE(sent.empty());
    // The services object was made and its lock tried, but no message went out without the lock.
    EXPECT_EQ(servicesMade, 1);
    ASSERT_EQ(holder->LockChannel(VARIANT_FALSE, 0), S_OK);
    // The same context works again once the channel is free; the failed wait leaves nothing behind
    // that blocks it.
    ReadPlcData(context, "R0", &read);
    EXPECT_EQ(read.vt, VT_UI1);
}

TEST_F(AutomationData, AFailingMessageLeavesWhatWentBeforeItWrittenAndCounted) {
    // The application object reports a larger unit than the controller has: the second message runs
    // past its R area, which the controller refuses.
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A, cpm240C));
    // Marks the rest of the real area, 4096 - 3800 = 296 bytes, so that what the refused message
    // left alone can be seen.
    ASSERT_NO_FATAL_FAILURE(Poke("R", 3800, Bytes(296, 0xEE)));
    VariantArray values(400);
    for (ULONG i = 0; i < values.Size(); ++i)
        Put(values[i], NumberVariant(VT_UI1, 0x42));
    // The 400 values go out as 240 from 3800 and 160 from 4040. The second message would end at
    // 4200, past the real 4096, and the controller refuses it as a whole.
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R3800", values.ref); }), Message(12201), "write");
    EXPECT_EQ(sent.size(), 2u);
    ExpectCounted(240, 240);
    EXPECT_EQ(Peek("R", 3800, 240), Bytes(240, 0x42));
    // The 56 bytes from 4040 to the end would have fitted, but nothing of a refused message is
    // written.
    EXPECT_EQ(Peek("R", 4040, 56), Bytes(56, 0xEE));
    EXPECT_EQ(unlocks, 1) << "the channel is given back on failure";

    sent.clear();
    VariantArray read(300);
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R3900", &read.ref); }), Message(12201), "read");
    // The first message already asks for 240 bytes from 3900, up to 4140, so nothing was read and
    // the counters start again from 0. The elements stay empty.
    ExpectCounted(0, 0);
    EXPECT_EQ(read[0].vt, VT_EMPTY);
}

TEST_F(AutomationData, AShortAnswerIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    FakePlcServer& server = UseScriptedServer();
    server.answer = [](const FakeCall&, std::vector<BYTE>& reply) {
        // Three bytes for a long of four, with a successful result: the length has to be checked
        // apart from the result.
        reply.assign(3, 0x11);
        return S_OK;
    };
    platform::Variant read;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "RL0", &read); }), Message(12203), "short");
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].service, ZBS_ReadN);
    EXPECT_EQ(server.calls[0].request, (Bytes{3, 0, 0, 4}));
    ExpectCounted(0, 0);
    // The channel is given back although the answer was refused.
    EXPECT_EQ(server.unlocks, 1);
}

TEST_F(AutomationData, WithoutAddressOrServicesNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    context.GetConnectedPlc = [](GUID*, ULONG*, unsigned char*) { return E_FAIL; };
    platform::Variant read;
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &read); }), Message(12234), "address");
    ExpectNothingSent("address");
    // A failed question leaves the address at -1, so the next call asks again instead of using a
    // wrong station.
    EXPECT_EQ(context.PlcAddress, -1);

    // Without a connection the application object answers S_FALSE, which is an address too.
    context.GetConnectedPlc = [](GUID*, ULONG*, unsigned char* address) {
        *address = 3;
        return S_FALSE;
    };
    context.CreateCommunicationServices = [](IConnectedPlc**) { return REGDB_E_CLASSNOTREG; };
    ExpectRaised(RaisedBy([&] { WritePlcData(context, "R0", NumberVariant(VT_UI1, 1)); }), Message(12229), "services");
    // The address is kept even though the call then failed for want of services.
    EXPECT_EQ(context.PlcAddress, 3);

    // Without the unit's type the size of the area is unknown, so the address text cannot be
    // checked and the call ends with the general message 12229.
    context.GetConnectedCpm = [](tagEnumCpmType*) { return E_FAIL; };
    ExpectRaised(RaisedBy([&] { ReadPlcData(context, "R0", &read); }), Message(12229), "unit");
}

TEST_F(AutomationData, TheEnvironmentsOwnServicesServeWhenNoneAreHandedIn) {
    ASSERT_NO_FATAL_FAILURE(Connect(cpm380A));
    context.CreateCommunicationServices = nullptr;
    WritePlcData(context, "RW6", NumberVariant(VT_UI2, 0xA55A));
    // These services are not wrapped and leave nothing in sent, so the controller's memory is the
    // proof. 0xA55A lies there low byte first.
    EXPECT_EQ(Peek("R", 6, 2), (Bytes{0x5A, 0xA5}));
    platform::Variant read;
    ReadPlcData(context, "RW6", &read);
    EXPECT_EQ(read.uiVal, 0xA55A);
}

TEST(AutomationDataTexts, EveryMessageOfTheDataCallsHasItsTextInBothLanguages) {
    const struct {
        // The texts are compared in full, spelling included, so a change of wording in the message
        // table has to be made here as well.
        long id;
        const char* english;
        const char* czech;
    } texts[] = {
        {12200, "Cannot get communication channel (PLC disconnected or failed?).",
         "Nelze získat komunikační kanál (PLC odpojeno nebo v poruše?)."},
        {12201, "Error in communication with PLC (PLC disconnected or failed?).",
         "Chyba při komunikaci s PLC (PLC odpojeno nebo v poruše?)."},
        {12203, "Number of data received from PLC does not match.", "Počet dat přijatých z PLC nesouhlasí."},
        {12204, "PLC notepad area must be a string begining with 'X|Y|S|R|B'.",
         "Oblast zápisníku PLC musí být řetězec začínající 'X|Y|S|R|B'."},
        {12205, "Expected a positive index number behind PLC notepad area identifier.",
         "Za identifikátorem oblasti zápisníku PLC se očekává kladné číslo indexu."},
        {12206, "Wrong item type specifier (must be empty | W-word | L-long | F-float | D-double).",
         "Chybný specifikátor typu položky (musí být prázdný | W-word | L-long | F-float | D-double)."},
        {12207, "PLC notepad index exceedes its size (the 2nd parameter).",
         "Index zápisníku PLC přesahuje jeho velikost (2. parametr)."},
        {12208, "Unsufficient memory - cannot allocate result array.",
         "Nedostatek paměti - nelze alokovat pole pro výsledek."},
        {12209, "Cannot open array for writing.", "Nelze otevřít pole pro zápis."},
        {12210, "Cannot close array after writing.", "Nelze zavřít pole po zápisu."},
        {12211, "Array must be one dimensional.", "Pole musí být jednorozměrné."},
        {12212, "Cannot clear previous content of array (array is locked?).",
         "Nelze vymazat předchozí obsah pole (pole je zamčeno?)."},
        {12213, "Cannot free previous array (array is locked?).", "Nelze uvolnit předchozí pole (pole je zamčeno?)."},
        {12214, "Array for result is not initialized.", "Pole pro výsledek není inicializováno."},
        {12229, "Operation failed.", "Operace selhala."},
        {12234, "Cannot get PLC address.", "Nelze získat adresu PLC."},
    };
    std::string abbreviation;
    for (const bool czech : {false, true}) {
        // This test stands outside the fixture and loads its own tables. Each language is freed at
        // the end of its round, before the next one is loaded.
        ASSERT_TRUE(LoadMessageTable(czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation));
        for (const auto& t : texts)
            EXPECT_EQ(GetMsgStr(static_cast<int>(t.id)), czech ? t.czech : t.english) << t.id;
        EXPECT_EQ(GetMsgStr(12202), "");
        FreeMessageTable();
    }
}

} // namespace
