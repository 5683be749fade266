/*
 * Carries out the single steps of an installation or removal on the real system and turns each
 * outcome into a return value. The file steps give 0 or an errno value, RunProgram an exit code
 * and the registration calls an HRESULT. Nothing is kept between calls and no path is checked for
 * its place, so a caller must decide that beforehand.
 */
#include "KvInstallTarget.h"

#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/Process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int KvInstallTarget::CopyFile(const std::string& source, const std::string& target) {
    // EIO stands in when errno is 0, so that a failure is not returned as success.
    if (!CopyFileAtomically(source, target))
        return errno ? errno : EIO;
    struct stat st;
    // The copy's attributes "normal": writable by its owner, whatever the source was.
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        ::chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return 0;
}

int KvInstallTarget::MakeFolder(const std::string& folder) {
    return ::mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
}

int KvInstallTarget::RemoveFolder(const std::string& folder) {
    // rmdir fails on a folder that still has entries; the removal relies on this when it tries
    // folders that may hold other files.
    return ::rmdir(folder.c_str()) == 0 ? 0 : errno;
}

int KvInstallTarget::DeleteFile(const std::string& file) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is itself deleted and only a real folder
    // gives EISDIR.
    if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    return ::unlink(file.c_str()) == 0 ? 0 : errno;
}

int KvInstallTarget::WriteTextFile(const std::string& file, const std::string& text, bool executable) {
    KvAtomicFile out(file, KvAtomicFile::ExactName);
    const mode_t mode = executable ? 0755 : 0644;
    if (out.Open(mode) == -1 || !out.Write(text) || !out.Commit())
        return out.GetError() ? out.GetError() : EIO;
    return 0;
}

int KvInstallTarget::MakeLink(const std::string& link, const std::string& target) {
    // Made beside the link and renamed over it, so an existing link is replaced in one step.
    const std::string temp = link + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0)
        return errno;
    if (std::rename(temp.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return error;
    }
    return 0;
}

int KvInstallTarget::RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                                std::string& error) {
    platform::ProcessOptions options;
    options.argv = argv;
    options.workingDirectory = folder;
    options.searchPath = false;
    auto child = platform::ChildProcess::Start(options, &error);
    if (!child)
        return -1;
    child->Wait();
    return static_cast<int>(child->ExitCode());
}

namespace {

// CoUninitialize must balance only a successful CoInitializeEx; S_FALSE, an apartment already open
// on this thread, counts as one. Unused libraries are freed while the apartment still exists.
HRESULT InApartment(HRESULT (*entry)(const std::string&), const std::string& library) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HRESULT hr = entry(library);
    CoFreeUnusedLibraries();
    if (SUCCEEDED(init))
        CoUninitialize();
    return hr;
}

} // namespace

HRESULT KvInstallTarget::RegisterInprocServer(const std::string& library) {
    return InApartment(platform::CallDllRegisterServer, library);
}

HRESULT KvInstallTarget::UnregisterInprocServer(const std::string& library) {
    return InApartment(platform::CallDllUnregisterServer, library);
}
