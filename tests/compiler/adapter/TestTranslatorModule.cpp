// The test translator as an in-process server library.
#include "TestTranslator.h"

#include "platform/com/ClassObjects.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a ".tst" source into assembler text line by line and reports its declarations to the
// services object that the caller passes in. CompileFile does the work: it splits each line into
// words, picks a branch by the words' pattern and appends to one string, while programs,
// functions, variables and structures go to the symbol manager. The exported functions below give
// COM a class factory for the translator and enter the library in the registry. Translator objects
// count themselves in g_Objects, the factory gets the address of g_Locks, and DllCanUnloadNow
// reads both.
std::atomic<long> g_Objects{0};
std::atomic<long> g_Locks{0};

// The copy comes from CoTaskMemAlloc because the caller sits in another module and releases it
// with CoTaskMemFree. The extra byte holds the terminating zero. Returns null when the allocation
// fails.
char* TaskCopy(const std::string& s) {
    char* p = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::string Trim(const std::string& s) {
    // Text made of blanks alone has no first character to keep; without the early return, substr
    // would be called with npos and throw.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;)
        w.push_back(x);
    return w;
}

bool HasWord(const std::vector<std::string>& words, const char* w) {
    for (const std::string& x : words)
        if (x == w)
            return true;
    return false;
}

// Whole words are compared, so the type INT does not count as the flag IN. The bits add up:
// "PUBLIC IN" gives VF_PUBLIC and VF_PUBLIC_IN, and IN with OUT sets both direction bits.
ULONG FlagsOf(const std::vector<std::string>& words) {
    ULONG f = 0;
    if (HasWord(words, "PUBLIC"))
        f |= VF_PUBLIC;
    if (HasWord(words, "IN"))
        f |= VF_PUBLIC_IN;
    if (HasWord(words, "OUT"))
        f |= VF_PUBLIC_OUT;
    return f;
}

class TestTranslator final : public platform::ComObject<ITarnCompilerEvents> {
public:
    TestTranslator() { ++g_Objects; }
    ~TestTranslator() override { --g_Objects; }

    HRESULT OnStartCompiling(VARIANT_BOOL* bCanCompile) override {
        if (!bCanCompile)
            return E_POINTER;
        *bCanCompile = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT OnEndCompiling(int* iCompileResult) override {
        if (!iCompileResult)
            return E_POINTER;
        *iCompileResult = 0;
        return S_OK;
    }

    // Only whole files are translated. The output is still set to null, so a caller that looks at
    // it after the failure finds no stray pointer.
    HRESULT CompileString(IUnknown*, LPCSTR, LPSTR* lpszOutpuString, VARIANT_BOOL, int*) override {
        if (lpszOutpuString)
            *lpszOutpuString = nullptr;
        return E_NOTIMPL;
    }

    // One extension: index 0 is ".tst"; the count is written back either way.
    HRESULT GetFileExtension(int* piCurNextQuestion, LPSTR* lpszExtension) override {
        if (!piCurNextQuestion || !lpszExtension)
            return E_POINTER;
        *lpszExtension = nullptr;
        // One parameter carries the question in and the count out, so the index has to be read
        // before the count overwrites it.
        const int asked = *piCurNextQuestion;
        *piCurNextQuestion = 1;
        if (asked != 0)
            return E_INVALIDARG;
        *lpszExtension = TaskCopy(".tst");
        return *lpszExtension ? S_OK : E_OUTOFMEMORY;
    }

    // The outputs are cleared before any work, so an early return leaves null texts. A failing
    // HRESULT means that the translator itself failed; S_OK with a result of 1 means that the
    // source was refused and a message has been sent.
    HRESULT CompileFile(IUnknown* services, LPCSTR fileName, LPSTR* sourceText, LPSTR* headerText, LPCSTR,
                        VARIANT_BOOL, int* result) override {
        if (!services || !fileName || !sourceText || !headerText || !result)
            return E_POINTER;
        *sourceText = *headerText = nullptr;
        *result = 0;
        platform::ComPtr<ISymbolMngrSet> symbols;
        platform::ComPtr<ITarnCompileServices> compile;
        if (FAILED(services->QueryInterface(IID_ISymbolMngrSet, symbols.GetVoidAddressOf())) ||
            FAILED(services->QueryInterface(IID_ITarnCompileServices, compile.GetVoidAddressOf())))
            return E_NOINTERFACE;
        // Binary mode leaves a carriage return at the end of lines that have one; Trim removes it
        // below.
        std::ifstream in(fileName, std::ios::binary);
        if (!in)
            return E_INVALIDARG;
        std::string out = std::string("#SRCFILE '") + fileName + "'\r\n";
        std::string line;
        int lineNo = 0, programId = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            std::string comment;
            // The comment is cut off before the words are split, so flags and keywords inside it
            // have no effect.
            if (size_t semi = line.find(';'); semi != std::string::npos) {
                comment = Trim(line.substr(semi + 1));
                line = line.substr(0, semi);
            }
            line = Trim(line);
            // Blank and comment-only lines are counted in lineNo but produce nothing. Skipping
            // them here also guarantees that w[0] exists below.
            if (line.empty())
                continue;
            const std::vector<std::string> w = Words(line);
            // Points into the comment string of this pass of the loop, so it must not be kept
            // beyond the pass.
            const char* cmt = comment.empty() ? nullptr : comment.c_str();
            // The text built so far is dropped, but declarations already made on earlier lines are
            // not withdrawn here.
            if (w[0] == "FAIL")
                return E_FAIL;
            // Success with null texts and a result of 0: the caller has to notice the absent
            // output by itself.
            if (w[0] == "NOTHING")
                return S_OK;
            if (w[0] == "REJECT") {
                // The message text is preceded by a letter, as in "Edeclaration refused" below.
                // "REJECT no such thing" becomes "Eno such thing"; substr(6) skips the keyword.
                const std::string text = "E" + Trim(line.substr(6));
                compile->SendError(VARIANT_TRUE, fileName, nullptr, text.c_str(), lineNo, 1);
                *result = 1;
                return S_OK;
            }
            // Written before the branch is chosen, so a VAR line that yields no code still leaves
            // its marker.
            out += "#SRCLINE " + std::to_string(lineNo) + "\r\n";
            if (w[0] == "PROGRAM" && w.size() > 1) {
                // The id is kept for the matching END line. PROGRAM and FUNCTION share this one
                // variable, so a unit has to be ended before the next one starts.
                symbols->DefineProgram(w[1].c_str(), cmt, fileName, lineNo, &programId);
                out += "P 0\r\n";
            } else if (w[0] == "FUNCTION" && w.size() >= 4 && w[2] == ":") {
                symbols->DefineFunction(w[1].c_str(), w[3].c_str(), VARIANT_FALSE, cmt, fileName, lineNo,
                                        &programId);
            } else if (w[0] == "END_FUNCTION") {
                int restored = 0;
                symbols->EndOrgUnit(programId, &restored);
            } else if (w[0] == "END_PROGRAM") {
                int restored = 0;
                symbols->EndOrgUnit(programId, &restored);
                out += "E\r\n";
            } else if (w[0] == "VAR" && w.size() >= 4 && w[2] == ":") {
                int id = 0;
                HRESULT hr;
                // Only the start of the word is compared, so "ARRAY[1..2]" written without a blank
                // is taken as an array too.
                if (w[3].rfind("ARRAY", 0) == 0) {
                    // ARRAY [l..h, l..h] OF type
                    const size_t open = line.find('['), close = line.find(']');
                    std::vector<tagKvSubrangeDescription> ranges;
                    std::string dims = line.substr(open + 1, close - open - 1);
                    // The text between the brackets is split at commas: "1..2, 0..1" gives the
                    // ranges 1 to 2 and 0 to 1, in the order of the dimensions.
                    std::istringstream parts(dims);
                    for (std::string d; std::getline(parts, d, ',');) {
                        tagKvSubrangeDescription r{};
                        // The range starts zeroed, so a bound that cannot be read stays 0.
                        std::sscanf(Trim(d).c_str(), "%d..%d", &r.Low, &r.High);
                        ranges.push_back(r);
                    }
                    // The words after the bracket begin with OF, so rest[1] is the type and the
                    // flags follow: "OF INT PUBLIC" gives INT and VF_PUBLIC.
                    const std::vector<std::string> rest = Words(line.substr(close + 1));
                    const std::string type = rest.size() > 1 ? rest[1] : "";
                    hr = symbols->AddArray(ddDefineGlobal, FlagsOf(rest), 0, w[1].c_str(), type.c_str(),
                                           nullptr, static_cast<int>(ranges.size()), ranges.data(), nullptr,
                                           cmt, fileName, lineNo, &id);
                } else {
                    hr = symbols->AddSimpleType(ddDefineGlobal, FlagsOf(w), 0, w[1].c_str(), w[3].c_str(),
                                                nullptr, nullptr, cmt, fileName, lineNo, &id);
                }
                // A refused variable is a fault of the source, so it is reported at its line and
                // the call itself still succeeds.
                if (FAILED(hr)) {
                    compile->SendError(VARIANT_TRUE, fileName, nullptr, "Edeclaration refused", lineNo, 1);
                    *result = 1;
                    return S_OK;
                }
            } else if (w[0] == "TYPE" && w.size() >= 4 && w[3] == "STRUCT") {
                int id = 0;
                // The id received here ties the members to their structure: it is passed with each
                // AddSimpleType call and closes the list in EndDefineMembers, so the three steps
                // must keep this order.
                symbols->DeclareStructure(0, w[1].c_str(), nullptr, cmt, fileName, lineNo, &id);
                // members: "m : type [PUBLIC];" up to END_STRUCT
                const size_t from = line.find("STRUCT") + 6, to = line.find("END_STRUCT");
                std::istringstream members(line.substr(from, to - from));
                // Members are separated by commas, as a semicolon has already begun the line's
                // comment: "a : INT PUBLIC, b : BOOL" gives two members. A piece without a name,
                // colon and type is passed over.
                for (std::string m; std::getline(members, m, ',');) {
                    const std::vector<std::string> mw = Words(m);
                    if (mw.size() >= 3 && mw[1] == ":") {
                        int mid = 0;
                        symbols->AddSimpleType(ddDefineInstance, FlagsOf(mw), id, mw[0].c_str(),
                                               mw[2].c_str(), nullptr, nullptr, nullptr, fileName, lineNo,
                                               &mid);
                    }
                }
                symbols->EndDefineMembers(id);
            } else if (w.size() == 3 && w[1] == ":=") {
                // "R2 := R1" becomes "  LD R1" and "  WR R2": the source is loaded first, then
                // written to the destination.
                out += "  LD " + w[2] + "\r\n  WR " + w[0] + "\r\n";
            } else {
                // Whatever matches no statement goes through as it stands, indented by two blanks.
                // Tests use this to hand over assembler lines such as "TON RW5.2", or an unknown
                // instruction.
                out += "  " + line + "\r\n";
            }
        }
        *headerText = TaskCopy("; translated by the test translator");
        *sourceText = TaskCopy(out + "   \t");
        // Only the source text decides between success and E_OUTOFMEMORY. The blanks appended to
        // it give the build something to cut, which a test checks in the generated file.
        return *sourceText ? S_OK : E_OUTOFMEMORY;
    }
};

} // namespace

KORVEL_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_KorvelTestTranslator)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory gets the lock counter of this library, so that locks taken through it are seen
    // by DllCanUnloadNow. QueryInterface gives the caller its own reference.
    auto factory = platform::MakeComObject<platform::ClassFactory<TestTranslator>>(&g_Locks);
    return factory->QueryInterface(riid, ppv);
}

KORVEL_DLL_EXPORT HRESULT DllCanUnloadNow() {
    // While a translator lives or a lock is held the answer is S_FALSE, because unloading would
    // remove code that can still be called.
    return g_Objects == 0 && g_Locks == 0 ? S_OK : S_FALSE;
}

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
    platform::ComClassRegistration r;
    r.clsid = CLSID_KorvelTestTranslator;
    r.name = "Korvel test translator";
    // The address of a function in this library is passed because the server to register is the
    // library, not the executable that loaded it.
    r.serverPath = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    // "Both" lets COM create the object directly in the caller's apartment, whichever kind that
    // is.
    r.threadingModel = "Both";
    r.progId = kTestTranslatorProgId;
    return platform::RegisterComClass(r);
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() {
    return platform::UnregisterComClass(CLSID_KorvelTestTranslator);
}
