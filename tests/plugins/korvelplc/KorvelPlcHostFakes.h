// The environment as the controller plug-in meets it: an application object with the project manager's
// tree lookups, the event bus's two points and the communication loop (the real hook table), each step
// able to fail; and the connection page's controls in the headless window layer.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommLoopHooks.h"
#include "projects/IKvOptionTree.h"

#include <map>
#include <string>
#include <vector>

namespace korvelplctest {

// One point of the event bus: its sinks by cookie.
class FakePoint final : public platform::ComObject<IConnectionPoint> {
public:
    // With a failing code the point can still be found, but each Advise on it is refused with that
    // code.
    explicit FakePoint(HRESULT adviseResult = S_OK) : adviseResult_(adviseResult) {}
    HRESULT GetConnectionInterface(GUID*) override { return E_NOTIMPL; }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // A refused sink is not kept and the cookie is left unwritten. Cookies count up from 1, so 0
    // does not name a sink.
    HRESULT Advise(IUnknown* sink, ULONG* cookie) override {
        if (FAILED(adviseResult_))
            return adviseResult_;
        sinks_[++next_] = platform::ComPtr<IUnknown>(sink);
        *cookie = next_;
        return S_OK;
    }
    // A cookie that is unknown or was already given back erases nothing and yields E_INVALIDARG.
    HRESULT Unadvise(ULONG cookie) override { return sinks_.erase(cookie) ? S_OK : E_INVALIDARG; }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    std::size_t SinkCount() const { return sinks_.size(); }
    template <class I, class F> void Fire(F call) {
        const auto sinks = sinks_;
        for (const auto& [cookie, sink] : sinks) {
            platform::ComPtr<I> events;
            if (SUCCEEDED(sink->QueryInterface(platform::IidOf<I>(), events.GetVoidAddressOf())))
                call(events.Get());
        }
    }

private:
    HRESULT adviseResult_;
    std::map<ULONG, platform::ComPtr<IUnknown>> sinks_;
    ULONG next_ = 0;
};

// The project manager's tree: node handles with their data (node cookies).
class FakeTree final : public IKvOptionTree {
public:
    // GetTree can hand out only a number, so the tree registers itself and is reached through this
    // handle until the destructor withdraws it.
    FakeTree() : handle(RegisterOptionTree(this)) {}
    ~FakeTree() override { UnregisterOptionTree(handle); }
    // Only the cookie is kept; parent and text are ignored. Handles count up from 0x701, so they
    // are not easily mistaken for cookies.
    ULONG AddNode(ULONG, const std::string&, ULONG cookie) override {
        nodes[++last] = cookie;
        return last;
    }
    // The search goes by ascending handle, so of several nodes with the same cookie the one added
    // first is found. 0 means none.
    ULONG FindNodeWithData(ULONG cookie) override {
        for (const auto& [node, data] : nodes)
            if (data == cookie)
                return node;
        return 0;
    }
    // The count comes first because the map's index operator would add an unknown node. Such a
    // node reads as 0.
    ULONG NodeData(ULONG node) override { return nodes.count(node) ? nodes[node] : 0; }
    void SetNodeImages(ULONG, int, int) override {}

    ULONG handle;
    std::map<ULONG, ULONG> nodes;
    ULONG last = 0x700;
};

// Which step of the plug-in's installation fails, and with what.
enum class Step { ProjectManager, Container, FindCommState, AdviseCommState, FindProject, AdviseProject, CommLoop, AddToCommLoop };

// One object plays the application, the project manager, the event container and the communication
// loop; the plug-in gets from one role to another by QueryInterface. Each step consults the
// failures map, so a test can break the installation at a chosen point.
class FakeEnvironment final
    : public platform::ComObject<ITarnProjectManager, IConnectionPointContainer, IKorvelCommLoop> {
public:
    FakeEnvironment() {
        commState = platform::MakeComObject<FakePoint>();
        project = platform::MakeComObject<FakePoint>();
    }
    // Has to be called before the plug-in is installed: for the two Advise steps it puts a new
    // point in place of the old one, and sinks already on the old one would no longer be reached.
    void Fail(Step step, HRESULT hr) {
        failures[step] = hr;
        if (step == Step::AdviseCommState)
            commState = platform::MakeComObject<FakePoint>(hr);
        if (step == Step::AdviseProject)
            project = platform::MakeComObject<FakePoint>(hr);
    }
    HRESULT Failure(Step step) const {
        const auto it = failures.find(step);
        return it == failures.end() ? S_OK : it->second;
    }

    // Refuses an interface only if its step was set to fail, with the very code the test chose.
    // Other requests, IUnknown among them, go to the base class.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        const std::pair<const IID*, Step> refusable[] = {{&IID_ITarnProjectManager, Step::ProjectManager},
                                                         {&IID_IConnectionPointContainer, Step::Container},
                                                         {&IID_IKorvelCommLoop, Step::CommLoop}};
        for (const auto& [iid, step] : refusable)
            if (riid == *iid && FAILED(Failure(step))) {
                *ppv = nullptr;
                return Failure(step);
            }
        return ComObject::QueryInterface(riid, ppv);
    }

    // The connection page: its connection-type control is registered with node "PlcType".
    void MakePage(bool withLabel) {
        // Needs layer to be set. Without a label the handle stays 0.
        page = layer->AddControl(0, "PlcSelectionDlg");
        typeControl = layer->AddControl(page, "PlcTypeRG");
        layer->AddControl(page, "SharedCB", true);
        box = layer->AddControl(page, "KorvelPlcCB", true);
        if (withLabel)
            label = layer->AddControl(page, "KorvelPlcL");
        // The page's control is reached through this node. In a fresh tree the node is 0x701 and
        // its cookie 0x4242.
        typeNode = tree.AddNode(0, "Connection type", typeCookie);
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Finding a point and advising on it can fail separately: a Find step is refused here, while
    // an Advise step still gets its point and fails only there.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        *point = nullptr;
        if (riid == IID_IKorvelCommStateEvent) {
            if (FAILED(Failure(Step::FindCommState)))
                return Failure(Step::FindCommState);
            // QueryInterface gives the caller a reference of its own, to be released by the
            // caller.
            return commState->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
        }
        if (riid == IID_ITarnProjectEvents) {
            if (FAILED(Failure(Step::FindProject)))
                return Failure(Step::FindProject);
            return project->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
        }
        return CONNECT_E_NOCONNECTION;
    }

    // IKorvelCommLoop: the environment's hook table.
    HRESULT AddToCommLoop(ULONG handle) override {
        // A refused handle is neither recorded nor put into the hook table.
        if (FAILED(Failure(Step::AddToCommLoop)))
            return Failure(Step::AddToCommLoop);
        // Recorded before the real table is asked, so the list shows what the plug-in tried even
        // if the table turns it down.
        added.push_back(handle);
        return AddCommLoopFunction(handle);
    }
    HRESULT RemoveFromCommLoop(ULONG handle) override {
        // Removal has no failing step. The handles are kept in the order of the calls, so a test
        // can compare them with added.
        removed.push_back(handle);
        return RemoveCommLoopFunction(handle);
    }

    // ITarnProjectManager: the lookups the plug-in makes.
    HRESULT GetTree(ULONG* out) override { return *out = tree.handle, S_OK; }
    // A name that is not found is no error: the call succeeds with node 0, and so does "PlcType"
    // until MakePage has run. Every call is counted, found or not.
    HRESULT SearchNodeName(LPCSTR name, ULONG* node) override {
        ++searches;
        *node = typeNode && std::string(name) == "PlcType" ? typeNode : 0;
        return S_OK;
    }
    // Takes the node's cookie, not its handle. The full way is SearchNodeName to 0x701, the tree's
    // NodeData to 0x4242, and from there to the control; passing 0x701 here gives E_INVALIDARG.
    HRESULT GetNodeWinCtrl(ULONG cookie, ULONG* control) override {
        *control = 0;
        if (cookie != typeCookie)
            return E_INVALIDARG;
        *control = typeControl;
        return S_OK;
    }
    // The rest of the interface only satisfies the compiler. A plug-in that starts to use one of
    // these gets an error instead of an invented value.
    HRESULT GetDialogOwner(ULONG*) override { return E_NOTIMPL; }
    HRESULT UpdateTree() override { return E_NOTIMPL; }
    HRESULT FocusNodeControl(ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetGroupDir(LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetProjectDir(int, LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurProjectDir(LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetProjectFile(int, LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurProjectFile(LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurProjectIx(int*) override { return E_NOTIMPL; }
    HRESULT GetNameIx(LPCSTR, int*) override { return E_NOTIMPL; }
    HRESULT GetProjectFileIx(LPCSTR, int*) override { return E_NOTIMPL; }
    HRESULT GetProjectName(int, LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurProjectName(LPSTR*) override { return E_NOTIMPL; }
    HRESULT GetProjectNames(LPSTR*) override { return E_NOTIMPL; }
    HRESULT RegisterNode(ULONG, ULONG, LPCSTR, ULONG*) override { return E_NOTIMPL; }
    HRESULT SetNodeText(ULONG, LPCSTR) override { return E_NOTIMPL; }
    HRESULT GetNodeText(ULONG, LPSTR*) override { return E_NOTIMPL; }
    HRESULT SetCheckCookies(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetCheckCookies(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DisposeNode(ULONG) override { return E_NOTIMPL; }
    HRESULT GetGroupFileName(LPSTR*) override { return E_NOTIMPL; }
    HRESULT AddBitmap(ULONG, ULONG, int*, int*) override { return E_NOTIMPL; }
    HRESULT AddIcon(ULONG, ULONG, int*, int*) override { return E_NOTIMPL; }
    HRESULT GetProjectNamesWithPaths(LPSTR*) override { return E_NOTIMPL; }
    HRESULT ShowNode(LPCSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT IsShowingHolder(ULONG) override { return E_NOTIMPL; }
    HRESULT AdviseForm(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    HRESULT UnadviseForm(ULONG) override { return E_NOTIMPL; }
    HRESULT InsertButtonPanel(ULONG) override { return E_NOTIMPL; }
    HRESULT RemoveButtonPanel(ULONG) override { return E_NOTIMPL; }
    HRESULT SetEnableStoreButton(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetEnableStoreButton(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT RecalcButtonPanel() override { return E_NOTIMPL; }

    // What the environment fires.
    void GroupChanged() {
        // The sinks run inside this call, so what they do is finished when it returns.
        project->Fire<ITarnProjectEvents>([](ITarnProjectEvents* e) { e->OnGroupChanged("/home/u/line.kgr"); });
    }
    void CommunOnOff(bool on, bool simulated, BYTE address = 0) {
        // This lives on the stack and is valid only during the event; a sink that needs it later
        // must copy it. The braces zero the fields not set here.
        tagKvBasicPlcInfo info{};
        info.bAdrPlc = address;
        info.vbIsSimulated = simulated ? VARIANT_TRUE : VARIANT_FALSE;
        commState->Fire<IKorvelCommStateEvent>(
            [&](IKorvelCommStateEvent* e) { e->OnCommunOnOff(on ? VARIANT_TRUE : VARIANT_FALSE, &info); });
    }

    // Not owned: the test sets it before MakePage and keeps the layer alive as long as the
    // environment.
    platform::HeadlessWindowLayer* layer = nullptr;
    // A step without an entry succeeds.
    std::map<Step, HRESULT> failures;
    platform::ComPtr<FakePoint> commState, project;
    FakeTree tree;
    const ULONG typeCookie = 0x4242;
    ULONG typeNode = 0;
    HWND page = 0, typeControl = 0, box = 0, label = 0;
    int searches = 0;
    std::vector<ULONG> added, removed;
};

} // namespace korvelplctest
