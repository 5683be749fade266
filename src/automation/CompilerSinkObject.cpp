/*
 * Keeps one connected translator callable from other threads and finds the translator for a source
 * file. The constructor asks for the extensions and puts the interface into the global interface
 * table; from then on the object holds a cookie, not a pointer. The build calls turn that cookie
 * back into an interface usable on the calling thread. FindCompilerForFile walks the compiler
 * point's records and hands out the cookie of the match.
 */
#include "CompilerSinkObject.h"

#include "KvConnectionPoints.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/TaskMemory.h"

#include <strings.h>

namespace {

constexpr std::size_t kExtensionChars = 255; // a 256-byte buffer with its zero

[[noreturn]] void ThrowComError(HRESULT hr) {
    throw EOleSysError(platform::SystemErrorText(hr), hr);
}

// With raise false a failure gives a null pointer, which the destructor and the build calls check
// for; the constructor asks for the exception.
platform::ComPtr<IGlobalInterfaceTable> Git(bool raise) {
    platform::ComPtr<IGlobalInterfaceTable> git;
    const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, git.GetVoidAddressOf());
    if (FAILED(hr) && raise)
        ThrowComError(hr);
    return git;
}

// The extension of the last component of the path with its dot; empty when it has none.
std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before the last component belongs to a folder: in "/a.b/file" the dot is at 2 and the
    // name starts at 5, so there is no extension.
    if (dot == std::string::npos || dot < start)
        return {};
    return path.substr(dot);
}

} // namespace

CompilerSinkObject::CompilerSinkObject(ITarnCompilerEvents* translator)
    : peer_(platform::ProxyConnection(translator)) {
    bool counted = false;
    // The bound is 1 until the first answer arrives, so a translator that fails on index 0 is not
    // asked again.
    for (int i = 0, bound = 1; i < bound; ++i) {
        int question = i;
        char* text = nullptr;
        // The first argument goes in as the index and, on the first successful answer, comes back
        // as the number of extensions. An answer of 3 sets the bound to 3 and the loop goes on
        // with 1 and 2; the number is ignored in later answers.
        const HRESULT hr = translator->GetFileExtension(&question, &text);
        if (FAILED(hr)) {
            CoTaskMemFree(text);
            continue; // the entry stays unreported
        }
        if (!counted) {
            counted = true;
            if (question <= 0) {
                CoTaskMemFree(text);
                break;
            }
            // Creates all entries as unreported, so an index that fails later leaves a gap which
            // Extension shows as null.
            exts_.resize(static_cast<std::size_t>(question));
            bound = question;
        }
        Ext& ext = exts_[static_cast<std::size_t>(i)];
        ext.text = text ? std::string(text).substr(0, kExtensionChars) : std::string();
        ext.reported = true;
        CoTaskMemFree(text);
        // One registration serves all extensions, made at the first successful answer. If it
        // throws, the destructor will not run, but by then the text is freed and there is no
        // cookie to revoke.
        if (!IsRegistered()) {
            DWORD cookie = 0;
            const HRESULT registered =
                Git(true)->RegisterInterfaceInGlobal(translator, IID_ITarnCompilerEvents, &cookie);
            if (FAILED(registered))
                ThrowComError(registered);
            cookie_ = cookie;
        }
        // Every system here is of the family that marshals: only an agile object or a proxy may be
        // called from the build thread.
        ext.withoutIMarshal = !platform::AnswersIMarshal(translator);
    }
}

CompilerSinkObject::~CompilerSinkObject() {
    if (IsRegistered()) {
        // An exception leaving a destructor would end the program, so a table that cannot be
        // reached is passed over.
        if (const auto git = Git(false))
            git->RevokeInterfaceFromGlobal(cookie_);
        cookie_ = kNotRegistered;
    }
}

bool CompilerSinkObject::OnStartCompiling() {
    if (!IsRegistered())
        return true;
    platform::ComPtr<ITarnCompilerEvents> translator;
    const auto git = Git(false);
    if (!git ||
        FAILED(git->GetInterfaceFromGlobal(cookie_, IID_ITarnCompilerEvents, translator.GetVoidAddressOf())))
        return true;
    // Starts as true, so a translator that succeeds without setting it does not stop the build.
    VARIANT_BOOL canCompile = 1;
    const HRESULT hr = translator->OnStartCompiling(&canCompile);
    // Tested before the general failure check, which would otherwise turn a vanished translator
    // process into an exception.
    if (hr == RPC_E_DISCONNECTED)
        return true;
    if (FAILED(hr))
        ThrowComError(hr);
    return canCompile != 0;
}

int CompilerSinkObject::OnEndCompiling() {
    if (!IsRegistered())
        return 0;
    platform::ComPtr<ITarnCompilerEvents> translator;
    const auto git = Git(false);
    // The interface is fetched anew for each call, because the table gives a pointer valid in the
    // caller's own apartment.
    if (!git ||
        FAILED(git->GetInterfaceFromGlobal(cookie_, IID_ITarnCompilerEvents, translator.GetVoidAddressOf())))
        return 0;
    int result = 0;
    const HRESULT hr = translator->OnEndCompiling(&result);
    if (hr == RPC_E_DISCONNECTED)
        return 0;
    if (FAILED(hr))
        ThrowComError(hr);
    return result;
}

DWORD FindCompilerForFile(const std::string& path, bool& withoutIMarshal) {
    const KvCompilerPoint* point = GetCompilerPoint();
    if (!point)
        return 0;
    const std::string ext = ExtensionOf(path);
    for (const auto& record : point->Records()) {
        for (int i = 0; i < record->ExtensionCount(); ++i) {
            const std::string* own = record->Extension(i);
            // Ends the search in this translator only; the outer loop goes on with the next one.
            if (!own)
                break;
            if (strcasecmp(own->c_str(), ext.c_str()) != 0)
                continue;
            // Ends the whole search, so later translators with the same extension are not tried.
            if (!record->IsRegistered())
                return 0;
            // Written only on a match; after a return of 0 the caller's variable still has its old
            // value.
            withoutIMarshal = record->WithoutIMarshal(i);
            return record->GitCookie();
        }
    }
    return 0;
}

DWORD KvConnectedTranslators::FindCompilerForFile(const std::string& path, bool& onUiThread) {
    // The leading :: is needed: without it the name would find this method, which would call
    // itself without end.
    return ::FindCompilerForFile(path, onUiThread);
}
