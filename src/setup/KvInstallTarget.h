// What an installation and its removal do to the system, one call per kind of step. The engines decide
// what to do and check every path first; this class only does it. Tests derive from it to record calls.
#pragma once

#include "platform/com/HResult.h"

#include <string>
#include <vector>

class KvInstallTarget {
public:
    virtual ~KvInstallTarget() = default;

    // Each returns 0 or the errno of the failure.
    // A copy of a regular file replacing the target whole (a failed copy leaves it as it was); the
    // copy is writable by its owner.
    virtual int CopyFile(const std::string& source, const std::string& target);
    virtual int MakeFolder(const std::string& folder);
    virtual int RemoveFolder(const std::string& folder); // only an empty one
    virtual int DeleteFile(const std::string& file);
    virtual int WriteTextFile(const std::string& file, const std::string& text, bool executable = false);
    // A symbolic link at link naming target, replacing a link or file there.
    virtual int MakeLink(const std::string& link, const std::string& target);

    // Starts the program (argv[0], a path) with the argument vector in the folder, never through a
    // shell, and waits: its exit code, or -1 with error set when it cannot be started.
    virtual int RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                           std::string& error);
    // DllRegisterServer of the library, inside a single-threaded apartment.
    virtual HRESULT RegisterInprocServer(const std::string& library);
    // DllUnregisterServer of the library, likewise.
    virtual HRESULT UnregisterInprocServer(const std::string& library);
};
