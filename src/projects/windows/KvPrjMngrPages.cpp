/*
 * Puts the project manager's fixed root nodes into its tree and runs the start-up steps that make
 * its pages. One COM object advises itself as a tree holder, registers its nodes and adds them
 * again when the tree is rebuilt; it has no form or panel to show. The option pages come from
 * hooks, which have to be filled before CreateProjectManagerPages runs, since an empty hook is
 * skipped silently. The same step points the controller object's online-change slots at an outside
 * listener if there is one.
 */
#include "KvPrjMngrPages.h"

#include "automation/KvConnectionPoints.h"
#include "automation/KvCreateApplication.h"
#include "automation/KvFireFunctions.h"
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvMsgTable.h"
#include "ladder/relay/KvRelayViewerOptions.h"
#include "platform/com/Com.h"
#include "platform/com/Guid.h"
#include "platform/com/TaskMemory.h"
#include "plccomm/KvProgramImageHandles.h"
#include "plccomm/TPlcClass.h"
#include "projects/IKvOptionTree.h"
#include "projects/KvPrjMngrTreeRules.h"
#include "shell/windows/TMainForm.h"

#include <map>

namespace {

// The built-in pages after the connection page, in their order.
constexpr const char* kPageKeys[] = {"PlcCommonPrjPlugins", "PlcCommonPrjFolders", "PlcSwProgram", "PlcSwCpm",
                                     "PlcSwCompiler", "PlcPlcPreferences", "RirAzoPreferences", "RirAzoTxEdDisplay",
                                     "RirAzoTxEdColors", "RirAzoRelayDisplay", "PlcPouInspectorPreferences"};

// The static reference keeps the holder alive from CreateProjectManagerPages, which fills it,
// until UnbindHolder, which empties it.
platform::ComPtr<IKvInvisibleHolders>& InvisibleHolders() {
    static platform::ComPtr<IKvInvisibleHolders> holders;
    return holders;
}

} // namespace

// AdviseInterface has to come before RegisterNode, which ties each root to the holder cookie it
// delivers; in the reverse order the nodes would be registered under cookie 0.
IKvInvisibleHolders::IKvInvisibleHolders() {
    platform::ComPtr<IUnknown> application;
    CheckOleResult(CreateKorvelApplication(IID_IUnknown, application.GetVoidAddressOf()));
    CheckOleResult(application.As(m_PrjMngr));
    CheckOleResult(m_PrjMngr.As(m_RegisterCentre));
    const std::string iid = platform::GuidToString(IID_IPrjMngrTreeEvents);
    CheckOleResult(m_RegisterCentre->AdviseInterface(iid.c_str(), static_cast<IPrjMngrTreeEvents*>(this),
                                                     &m_nHolderCookie));
    const auto roots = InvisibleHolderRoots();
    // Root i and m_NodeCookies[i] belong together. OnCreateTreeNodes pairs them by the same index,
    // so InvisibleHolderRoots must keep its order between the calls.
    for (std::size_t i = 0; i < roots.size(); ++i)
        CheckOleResult(m_PrjMngr->RegisterNode(0, m_nHolderCookie, roots[i].Key, &m_NodeCookies[i]));
}

IKvInvisibleHolders::~IKvInvisibleHolders() = default;

HRESULT IKvInvisibleHolders::OnCreateTreeNodes(ULONG, VARIANT_BOOL) {
    ULONG treeHandle = 0;
    m_PrjMngr->GetTree(&treeHandle);
    IKvOptionTree* tree = FindOptionTree(treeHandle);
    if (!tree)
        return S_OK;
    // With no current project this is -1, and just the roots marked Always are added.
    int current = -1;
    m_PrjMngr->GetCurProjectIx(&current);
    const auto roots = InvisibleHolderRoots();
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (roots[i].Always || current != -1)
            tree->AddNode(0, GetMsgStr(roots[i].CaptionId), m_NodeCookies[i]);
    return S_OK;
}

// The nodes are disposed of while the holder is still advised, and each cookie is zeroed so that a
// repeated call skips it.
HRESULT IKvInvisibleHolders::UnbindHolder(ULONG holderCookie) {
    for (ULONG& node : m_NodeCookies) {
        if (node)
            m_PrjMngr->DisposeNode(node);
        node = 0;
    }
    const HRESULT hr = m_PrjMngr->UnadviseForm(holderCookie);
    // The last reference goes with the project manager's; this object may be gone after it.
    platform::ComPtr<IKvInvisibleHolders> self = std::move(InvisibleHolders());
    return hr;
}

// Form 0 tells the window that this holder has no page, so selecting one of its roots brings up no
// new one.
HRESULT IKvInvisibleHolders::GetHolderForm(ULONG, ULONG* form) {
    if (form)
        *form = 0;
    return S_OK;
}

HRESULT IKvInvisibleHolders::GetHolderPanel(ULONG, ULONG* panel) {
    if (panel)
        *panel = 0;
    return S_OK;
}

std::function<void(TMainForm*)>& ConnectionPageHook() {
    static std::function<void(TMainForm*)> hook;
    return hook;
}

// A key not seen before gets an empty hook here. References into a std::map survive later
// insertions, so the program may fill the hook through the returned reference.
std::function<void(TMainForm*)>& OptionPageHook(const std::string& pageKey) {
    static std::map<std::string, std::function<void(TMainForm*)>> hooks;
    return hooks[pageKey];
}

std::function<void()>& LoadIdePreferencesHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& LoadPluginsHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(TMainForm* main)>& PanelStatusHook() {
    static std::function<void(TMainForm* main)> hook;
    return hook;
}

IKvInvisibleHolders* GetInvisibleHolders() { return InvisibleHolders().Get(); }

void ConnectOnlineChanges(TPlcClass& plc) {
    if (!HasOnlineChangesSink())
        return;
    plc.OnComputeChanges = [](std::uint32_t crc, std::uint32_t room, ProgSpaceStr& image, const std::uint8_t* tables,
                              TOnlineChangesResult& out) {
        // The handles last until the lambda returns, which covers the whole call to the listener.
        const KvProgramImageHandles handles(image, tables);
        ULONG flags = 0;
        LPSTR messages = nullptr;
        LONG size = 0;
        BYTE* buffer = nullptr;
        FireComputeOnlineChanges(crc, room, handles.Code(), handles.Tables(), &flags, &messages, &size, &buffer);
        // What the listener allocated is taken over and freed here.
        out.Flags = flags;
        if (messages)
            out.Messages = messages;
        if (buffer && size > 0)
            out.Changes.assign(buffer, buffer + size);
        // Freed after the copies above are made; CoTaskMemFree accepts null, so a listener that
        // returned nothing needs no test.
        CoTaskMemFree(messages);
        CoTaskMemFree(buffer);
    };
    plc.OnChangesDone = [](bool ok, std::uint32_t crc, bool& valid) { FireOnlineChangesDone(ok, crc, valid); };
    plc.OnGetMapCRC = [](ProgSpaceStr& image, const std::uint8_t* tables, std::uint32_t& crc) {
        const KvProgramImageHandles handles(image, tables);
        // Stays 0 unless the call writes a value.
        ULONG mapCrc = 0;
        FireGetCurrentMapCRC(handles.Code(), handles.Tables(), &mapCrc);
        crc = mapCrc;
    };
}

void CreateProjectManagerPages(TMainForm* main) {
    // The connection page comes first, then the holder of the fixed roots, then the option pages; pages
    // of subsystems still to come take their places in this order when they land.
    if (const auto& status = PanelStatusHook())
        status(main);
    if (const auto& connection = ConnectionPageHook())
        connection(main);
    InvisibleHolders() = platform::MakeComObject<IKvInvisibleHolders>();
    for (const char* key : kPageKeys)
        if (const auto& make = OptionPageHook(key))
            make(main);
    if (const auto& load = LoadPluginsHook())
        load();
    if (TPlcClass* plc = main ? main->Plc() : nullptr)
        ConnectOnlineChanges(*plc);
}

void LoadIdeRegistryOptions() {
    KvTextEditorOptions::LoadGlobalOptions();
    LoadRelayViewerOptions();
    // The environment's preferences, with the syntax colours after them (the hook of the environment pages).
    if (const auto& preferences = LoadIdePreferencesHook())
        preferences();
}
