// A connected translator: the file extensions it handles, whether each must be called on the
// user-interface thread, and its registration in the process's global interface table, through which
// the build thread reaches it.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "platform/com/LocalServer.h"

#include <string>
#include <vector>

class CompilerSinkObject {
public:
    // Reads the translator's extensions by index and registers it in the global interface table. A
    // translator whose first answer fails keeps no extension and no registration. A failure to reach
    // or register in the table throws EOleSysError (the point then connects nothing).
    explicit CompilerSinkObject(ITarnCompilerEvents* translator);
    // Revokes the registration (which releases the translator).
    ~CompilerSinkObject();
    CompilerSinkObject(const CompilerSinkObject&) = delete;
    CompilerSinkObject& operator=(const CompilerSinkObject&) = delete;

    bool IsRegistered() const { return cookie_ != kNotRegistered; }
    DWORD GitCookie() const { return cookie_; }
    int ExtensionCount() const { return static_cast<int>(exts_.size()); }
    // Null when the translator failed to report that extension.
    const std::string* Extension(int i) const { return exts_[i].reported ? &exts_[i].text : nullptr; }
    bool WithoutIMarshal(int i) const { return exts_[i].withoutIMarshal; }
    // The connection of the process the translator lives in; 0 for one of this process.
    platform::LocalConnectionId Peer() const { return peer_; }

    // The translator's answers at the start and end of a build; without a registration (or when the
    // table cannot give the interface) true and 0, the translator not called. A translator whose
    // process has gone gives no answer (true and 0: it vetoes nothing); any other failing call throws
    // EOleSysError.
    bool OnStartCompiling();
    int OnEndCompiling();

    static constexpr DWORD kNotRegistered = 0xFFFFFFFF;

private:
    struct Ext {
        bool reported = false;
        std::string text; // at most 255 characters
        bool withoutIMarshal = true;
    };
    std::vector<Ext> exts_;
    DWORD cookie_ = kNotRegistered;
    platform::LocalConnectionId peer_ = 0;
};

// The global-interface-table cookie of the first connected translator (in connection order) that
// handles the path's extension (without regard to case; within a translator the search stops at the
// first extension it failed to report), 0 when none; withoutIMarshal tells that it must be called on
// the user-interface thread.
DWORD FindCompilerForFile(const std::string& path, bool& withoutIMarshal);

// The translators as the compiler adapter finds them: the compiler point's records.
class KvConnectedTranslators final : public IXTranslators {
public:
    DWORD FindCompilerForFile(const std::string& path, bool& onUiThread) override;
};
