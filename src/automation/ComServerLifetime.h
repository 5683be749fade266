// The environment's run as a COM server: the class objects registered at start-up and revoked at
// exit, the application object held for the whole run, the COM-start count and the rule by which a
// COM client ends an environment it started.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/LocalServer.h"
#include "platform/com/Unknown.h"

#include <functional>

// The shell's started-by-COM counter (shell/KvStartSwitches.h): 1 when the environment was started with
// "EMBEDDING", else 0; only Quit lowers it. The main window refuses to close while it is non-zero.
void SetComStartCount(int count);
int GetComStartCount();

// The server's object count: raised while a communication services object or its class object lives,
// and by LockServer.
void AddComServerObject();
void ReleaseComServerObject();
long GetComServerObjectCount();

// The quit timer of the main window.
constexpr UINT kQuitTimerId = 0x24689753;
constexpr UINT kQuitTimerPeriodMs = 500;

// Quit of ITarnApp: S_FALSE when a user started the environment; the project group closed through the
// object's own IKvControlPrjMngr (its failure passed back; E_FAIL when the user keeps it open); the
// count lowered, S_FALSE while it stays above 0; else the quit timer started (S_OK, E_FAIL when it
// cannot be), which posts the main window's close once.
HRESULT QuitComStartedEnvironment(IKvControlPrjMngr& application);

struct KvComServerStart {
    // The class objects that other parts bring; a null automation class is not served, a null
    // communication services class is the environment's own (CKorvelPlcCommunicationsFactory); that one
    // is held from start-up until exit.
    IUnknown* communicationServicesClass = nullptr;
    IUnknown* automationClass = nullptr;
    // Runs every call of another process on the user-interface thread, so also inside waits that
    // dispatch and modal loops. ExitComServer waits for the calls handed to it, so it is called from
    // another thread than the one this runner hands calls to.
    platform::LocalCallRunner callRunner;
    // "EnableKas": at exit, references still held by others are shown.
    bool enableKas = false;
    // Lets the environment's own windows' sink servers go at exit, before the automation object.
    std::function<void()> unadviseAllSinkServers;
};

// Start-up steps 1-3: registers the four class objects (suspended, multiple use), resumes them and
// makes the application object and the automation object, both held until exit. A socket folder that
// the transport refuses (E_ACCESSDENIED) leaves the classes served in the process, with one line on
// standard error naming the folder; any other failure is returned, and start-up ends the program.
HRESULT StartComServer(const KvComServerStart& start);

// The exit steps, after the message loop: the class objects revoked in their order, the automation
// object and the application object released ("Unreleased itf count: %d" first with "EnableKas"), the
// project manager's holders and nodes let go, the ends of connections no longer followed, the call
// runner removed, CoUninitialize. A failed revocation is an internal error.
void ExitComServer();

// The application object held for the run (null before start-up and after exit).
platform::ComPtr<ITarnApp> GetEnvironmentApplication();
