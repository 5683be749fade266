/*
 * Connects a TKvTarnSink component to the application object's connection points and turns
 * incoming COM events into calls of the component's handlers. Advise creates a sink object for
 * each connection that the component's flags select, and Unadvise takes them back, also from the
 * destructor. Sinks are reference-counted and may outlive their server, so Unadvise detaches them;
 * later events then find no component and call no handler. Servers are listed in a registry that
 * UnadviseAll and KvSinkCollection read. A handle table lets text editors cross the interfaces as
 * numbers.
 */
#include "TKvTarnSinkServer.h"

#include "KvButtonPanel.h"
#include "automation/KorvelTypeLib.h"
#include "automation/KvCreateApplication.h"
#include "automation/KvOptionStreams.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/TCustomForm.h"
#include "platform/vcl/TForm.h"
#include "platform/win/KvAssert.h"
#include "platform/win/LiveHandleTable.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

std::vector<TKvTarnSinkServer*>& Registry() {
    static auto* servers = new std::vector<TKvTarnSinkServer*>; // outlives every window
    return *servers;
}

// Created at first use. AddEditorHandle, RemoveEditorHandle, EditorFromHandle and HandleOfEditor
// all work on this one table.
platform::LiveHandleTable<TSynEdit*>& Editors() {
    static platform::LiveHandleTable<TSynEdit*> table;
    return table;
}

[[noreturn]] void Throw(HRESULT hr) {
    throw EOleSysError(platform::SystemErrorText(hr), hr);
}

void Check(HRESULT hr) {
    // FAILED is true for error codes only, so a success code such as S_FALSE passes without an
    // exception.
    if (FAILED(hr))
        Throw(hr);
}

std::string Text(LPCSTR text) {
    return text ? text : "";
}

VARIANT_BOOL Vb(bool b) {
    // True goes out as 1, not as the -1 of Automation's VARIANT_TRUE. Incoming flags are compared
    // with 0, so both forms are read as true.
    return b ? 1 : 0;
}

TSynEdit* Editor(ULONG handle) {
    // A number that names no live editor gives null, and the sinks pass that null on, so handlers
    // have to expect it.
    return EditorFromHandle(handle);
}

TCustomForm* Form(ULONG handle) {
    return TCustomForm::FromHandle(static_cast<HWND>(handle));
}

} // namespace

namespace kvsinks {

// What every sink shares: the count (1 for the server at creation), the calls running in it, and the
// component, which it drops at Unadvise.
class SinkBase {
public:
    explicit SinkBase(TKvTarnSink* component) : component_(component) {}
    virtual ~SinkBase() = default;

    virtual IUnknown* AsUnknown() = 0;
    ULONG Add() { return ++refs_; }
    ULONG Drop() {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself.
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    // The references that are not running calls'.
    ULONG Idle() const { return refs_ - calls_; }
    // Cuts the way to the component while the object lives on for whoever still holds a reference.
    // TreeSink extends this to its server pointer.
    virtual void Detach() { component_ = nullptr; }

protected:
    // Held for the time of a call: the component, null once the server let the sink go.
    class Call {
    public:
        // Counts the running call but takes no reference. Whoever calls the sink must keep it
        // alive until the call returns, because the destructor still writes to calls_.
        explicit Call(SinkBase& sink) : sink_(sink) { ++sink_.calls_; }
        ~Call() { --sink_.calls_; }
        // Reads the component anew at each use, so a Detach made by a handler during the call
        // shows at once. Test the Call before using it again after a handler has run.
        TKvTarnSink* operator->() const { return sink_.component_; }
        explicit operator bool() const { return sink_.component_ != nullptr; }
        TKvTarnSink* Get() const { return sink_.component_; }

    private:
        SinkBase& sink_;
    };

private:
    // Starts at 1 for the reference that the server keeps in sinks_ and gives up with Drop.
    std::atomic<ULONG> refs_{1};
    std::atomic<ULONG> calls_{0};
    TKvTarnSink* component_;
};

// Joins one COM event interface to the counting in SinkBase. The interface's AddRef and Release
// are forwarded to Add and Drop, so references taken through COM and the server's own share one
// count.
template <class I>
class Sink : public I, public SinkBase {
public:
    using SinkBase::SinkBase;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Only IUnknown and the sink's own event interface are answered. Both give the same
        // pointer, which keeps the COM rule that an object has one IUnknown identity.
        if (riid != IID_IUnknown && riid != EventIid())
            return E_NOINTERFACE;
        *ppv = static_cast<I*>(this);
        Add();
        return S_OK;
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    IUnknown* AsUnknown() override { return static_cast<I*>(this); }

private:
    // Has no general definition: each event interface needs its own specialisation further down,
    // or the program does not link.
    static const IID& EventIid();
};

// Calls the handler when the component is still there and the handler is assigned.
#define KV_SINK_CALL(handler, ...)                                                                                     \
    do {                                                                                                               \
        Call c(*this);                                                                                                 \
        if (c && c->handler)                                                                                           \
            c->handler(__VA_ARGS__);                                                                                   \
    } while (0)

// The one sink that also knows its server, because UnbindHolder has to end all of the server's
// connections, not just pass on an event.
class TreeSink final : public Sink<IPrjMngrTreeEvents> {
public:
    TreeSink(TKvTarnSink* component, TKvTarnSinkServer* server) : Sink(component), server_(server) {}
    ~TreeSink() override {
        // The panel handle belongs to the sink, so it is withdrawn when the last reference goes
        // and not already at Unadvise.
        if (panel_)
            RemovePanelHandle(panel_);
    }
    void Detach() override {
        SinkBase::Detach();
        // The server can be destroyed while the project manager still holds this sink, and a late
        // UnbindHolder must not reach it.
        server_ = nullptr;
    }

    HRESULT OnCreateTreeNodes(ULONG holder, VARIANT_BOOL show) override {
        KV_SINK_CALL(On_PrjMngr_CreateTreeNodes, holder, show != 0);
        return S_OK;
    }
    HRESULT OnLeavingHolder(ULONG current, ULONG next, VARIANT_BOOL* can) override {
        Call c(*this);
        if (can && c && c->On_PrjMngr_LeavingHolder) {
            // The handler starts from the caller's value and may change it. Without a handler, or
            // once detached, *can stays as it came.
            bool answer = *can != 0;
            c->On_PrjMngr_LeavingHolder(current, next, answer);
            *can = Vb(answer);
        }
        return S_OK;
    }
    HRESULT OnEnteringHolder(ULONG holder) override {
        KV_SINK_CALL(On_PrjMngr_EnteringHolder, holder);
        return S_OK;
    }
    HRESULT OnRootExpanded(ULONG holder, VARIANT_BOOL expanded) override {
        KV_SINK_CALL(On_PrjMngr_RootExpanded, holder, expanded != 0);
        return S_OK;
    }
    HRESULT OnClickNode(ULONG holder, ULONG node, int index) override {
        KV_SINK_CALL(On_PrjMngr_ClickNode, holder, node, index);
        return S_OK;
    }
    HRESULT OnDoubleClickNode(ULONG holder, ULONG node, int index, VARIANT_BOOL* handled) override {
        Call c(*this);
        if (handled && c && c->On_PrjMngr_DoubleClickNode) {
            // Starts from false and ignores the value passed in, unlike OnLeavingHolder. Without a
            // handler *handled is not written.
            bool answer = false;
            c->On_PrjMngr_DoubleClickNode(holder, node, index, answer);
            *handled = Vb(answer);
        }
        return S_OK;
    }
    HRESULT UnbindHolder(ULONG holder) override {
        const platform::ComPtr<IUnknown> self(AsUnknown()); // the server's release must not end this call
        KV_SINK_CALL(On_PrjMngr_UnbindForm, holder);
        // Tested after the handler has run, since the handler may itself have unadvised the
        // server; Detach has then set this to null.
        if (server_)
            server_->Unadvise();
        return S_OK;
    }
    HRESULT GetHolderForm(ULONG, ULONG* form) override {
        Call c(*this);
        if (!form)
            return S_OK;
        *form = 0;
        // The nearest form holding the control (the control itself when it is one), docked or not.
        for (QWidget* w = c ? c->HolderControl : nullptr; w; w = w->parentWidget())
            if (TCustomForm* owner = TCustomForm::OfWidget(w)) {
                *form = owner->Handle();
                // The first match ends the walk, so a docked form is reported rather than the main
                // window around it.
                break;
            }
        return S_OK;
    }
    HRESULT GetHolderPanel(ULONG, ULONG* panel) override {
        Call c(*this);
        if (!panel)
            return S_OK;
        *panel = 0;
        if (c && c->HolderControl) {
            // The handle is made at the first request and reused while it still resolves. The
            // initial 0, or a number that no longer names a panel, leads to a new one.
            if (!PanelFromHandle(panel_))
                panel_ = AddPanelHandle(c->HolderControl);
            *panel = panel_;
        }
        return S_OK;
    }

private:
    // Not owned; null after Detach.
    TKvTarnSinkServer* server_;
    ULONG panel_ = 0;
};

// A stream cookie as the object the handler takes; null when it is no live stream of that direction.
#define KV_SINK_STREAM(handler, stream)                                                                                \
    do {                                                                                                               \
        Call c(*this);                                                                                                 \
        if (c && c->handler && stream)                                                                                 \
            c->handler(*stream);                                                                                       \
    } while (0)

// Passes project events on. Names go through Text, so a null name reaches the handler as an empty
// string. Events that carry no data hand the handler nullptr.
class ProjectSink final : public Sink<ITarnProjectEvents> {
public:
    using Sink::Sink;
    HRESULT OnGroupChanged(LPCSTR name) override {
        KV_SINK_CALL(On_Project_GroupChanged, Text(name));
        return S_OK;
    }
    HRESULT OnOpenControler(LPCSTR name, ULONG in) override {
        Call c(*this);
        // The cookie is looked up once and the reader kept for the call. When it names no live
        // input stream the handler is skipped, and the caller still gets S_OK.
        if (SectionFileTokenizer* reader = InputStreamOf(in); c && c->On_Project_OpenPlc && reader)
            c->On_Project_OpenPlc(Text(name), *reader);
        return S_OK;
    }
    HRESULT OnNewControler(LPCSTR name) override {
        KV_SINK_CALL(On_Project_NewPlc, Text(name));
        return S_OK;
    }
    HRESULT OnCanRemoveControler(LPCSTR name, VARIANT_BOOL* can) override {
        Call c(*this);
        // Removal is allowed unless a handler objects. The incoming value is not read: with no
        // handler, a *can of 0 comes back as 1. The handler runs even when can is null; only its
        // answer is then lost.
        bool answer = true;
        if (c && c->On_Project_CanRemovePlc)
            c->On_Project_CanRemovePlc(Text(name), answer);
        if (can)
            *can = Vb(answer);
        return S_OK;
    }
    HRESULT OnRemoveControler(LPCSTR name) override {
        KV_SINK_CALL(On_Project_RemovePlc, Text(name));
        return S_OK;
    }
    HRESULT OnCanCloseControler(VARIANT_BOOL* can) override {
        Call c(*this);
        // Same rule as for removal: the answer starts as true whatever the caller passed, and only
        // a handler can turn it to false.
        bool answer = true;
        if (c && c->On_Project_CanClosePlc)
            c->On_Project_CanClosePlc(answer);
        if (can)
            *can = Vb(answer);
        return S_OK;
    }
    HRESULT OnCloseControler() override {
        KV_SINK_CALL(On_Project_ClosePlc, nullptr);
        return S_OK;
    }
    HRESULT OnSaveControler(ULONG out) override {
        // The stream argument is an expression that the macro evaluates twice, once to test it and
        // once to pass it, so it must be a plain lookup without side effects.
        KV_SINK_STREAM(On_Project_SaveOptions, OutputStreamOf(out));
        return S_OK;
    }
    HRESULT OnFileListChanged() override {
        KV_SINK_CALL(On_Project_FileListChanged, nullptr);
        return S_OK;
    }
    HRESULT OnLoadProject(ULONG in) override {
        KV_SINK_STREAM(On_Project_ProjectLoad, InputStreamOf(in));
        return S_OK;
    }
    HRESULT OnSaveProject(ULONG out) override {
        KV_SINK_STREAM(On_Project_ProjectSave, OutputStreamOf(out));
        return S_OK;
    }
    HRESULT OnProjectOpened(tagEnumCpmType cpm) override {
        KV_SINK_CALL(On_Project_ProjectOpened, cpm);
        return S_OK;
    }
    HRESULT OnProject_StartOfClosingProject() override {
        KV_SINK_CALL(On_Project_StartOfClosingProject, nullptr);
        return S_OK;
    }
    HRESULT OnProject_EndOfClosingProject() override {
        KV_SINK_CALL(On_Project_EndOfClosingProject, nullptr);
        return S_OK;
    }
};

class DesktopSink final : public Sink<ITarnDesktopEvents> {
public:
    using Sink::Sink;
    HRESULT SaveDesktop(ULONG out) override {
        KV_SINK_STREAM(On_Desktop_Save, OutputStreamOf(out));
        return S_OK;
    }
    HRESULT LoadDesktop(ULONG in) override {
        KV_SINK_STREAM(On_Desktop_Load, InputStreamOf(in));
        return S_OK;
    }
    HRESULT SetLanguage(ULONG locale, LPCSTR name) override {
        // The name is passed on as it came, without Text, so it can reach the handler as null.
        KV_SINK_CALL(On_Desktop_SetLanguage, locale, name);
        return S_OK;
    }
    HRESULT SetHotkeysShiftKey(VARIANT_BOOL shift) override {
        KV_SINK_CALL(On_Desktop_SetHotkeysShiftKey, shift != 0);
        return S_OK;
    }
};

class DockSink final : public Sink<ITarnDockEvents> {
public:
    using Sink::Sink;
    HRESULT OnDockChange(VARIANT_BOOL visible) override {
        KV_SINK_CALL(On_Dock_DockChange, visible != 0);
        return S_OK;
    }
    HRESULT GetForm(ULONG* form) override {
        Call c(*this);
        if (!form)
            return S_OK;
        *form = 0;
        if (c && c->On_Dock_GetForm) {
            // FireDockChange uses this answer to find the sink's window and skips a sink that
            // gives 0. That is the result when no handler is assigned or when the handler leaves
            // the form null.
            TForm* answer = nullptr;
            c->On_Dock_GetForm(answer);
            *form = answer ? answer->Handle() : 0;
        }
        return S_OK;
    }
    HRESULT PopupMenuInvoked(ULONG menu) override {
        KV_SINK_CALL(On_Dock_PopupMenuInvoked, menu);
        return S_OK;
    }
};

class CpmSink final : public Sink<ITarnCpmEvents> {
public:
    using Sink::Sink;
    HRESULT OnCanChangeCpm(tagEnumVaskSystem system, tagEnumCpmType cpm, LONG size, VARIANT_BOOL* can) override {
        Call c(*this);
        if (can && c && c->On_Cpm_CanChangeCpm) {
            // The handler sees the verdict the caller passed in, so a refusal stays one unless the
            // handler overrules it. Without a handler the value passes through unchanged.
            bool answer = *can != 0;
            c->On_Cpm_CanChangeCpm(system, cpm, size, answer);
            *can = Vb(answer);
        }
        return S_OK;
    }
    HRESULT OnCpmChanged(tagEnumVaskSystem system, tagEnumCpmType cpm, LONG size) override {
        KV_SINK_CALL(On_Cpm_CpmChanged, system, cpm, size);
        return S_OK;
    }
    HRESULT OnMemoTablesEnabled(VARIANT_BOOL* enabled) override {
        Call c(*this);
        if (enabled && c && c->On_Cpm_MemoTablesEnabled) {
            // Seeded from the caller's value, so a handler that does not touch the answer leaves
            // it as it was.
            bool answer = *enabled != 0;
            c->On_Cpm_MemoTablesEnabled(answer);
            *enabled = Vb(answer);
        }
        return S_OK;
    }
};

class FilesSink final : public Sink<ITarnFilesEvents> {
public:
    using Sink::Sink;
    HRESULT OnFileAction(LPCSTR name, EnumFileActions action, VARIANT_BOOL* done) override {
        Call c(*this);
        if (done && c && c->On_File_Action) {
            // The incoming flag is the starting value, so a handler that ignores the file keeps a
            // true that was already there.
            bool answer = *done != 0;
            c->On_File_Action(Text(name), action, answer);
            *done = Vb(answer);
        }
        return S_OK;
    }
};

// Translates editor and form handles into objects before calling the handlers. The translation
// stands among the macro's arguments, so it is made only when a handler is assigned.
class TextEditorSink final : public Sink<ITarnTextEditorEvents> {
public:
    using Sink::Sink;
    HRESULT OnCurrentTextEditorChanged(ULONG editor, VARIANT_BOOL valid) override {
        KV_SINK_CALL(On_CurrentTextEditorChanged, Editor(editor), valid != 0);
        return S_OK;
    }
    HRESULT OnTextEditorContentModified(ULONG editor) override {
        KV_SINK_CALL(On_TextEditorContentModified, Editor(editor));
        return S_OK;
    }
    HRESULT OnTextEditorIECAssistant(ULONG editor) override {
        KV_SINK_CALL(On_TextEditorIECAssistant, Editor(editor));
        return S_OK;
    }
    HRESULT OnTextEditorIECManager(ULONG editor) override {
        KV_SINK_CALL(On_TextEditorIECManager, Editor(editor));
        return S_OK;
    }
    HRESULT OnTextEditorIECVariableSelection(LPCSTR name, ULONG form, ULONG answerId) override {
        // The handler gets a writable buffer, so the constant text is copied first. Changes the
        // handler makes end with this call, and so does the buffer: a handler that needs the name
        // later must copy it.
        std::string own = Text(name);
        KV_SINK_CALL(On_TextEditorIECVariableSelection, own.data(), Form(form), answerId);
        return S_OK;
    }
    HRESULT OnTextEditorFileIECVariableSelection(LPCSTR name, LPCSTR file, ULONG line, ULONG form,
                                                 ULONG answerId) override {
        // Both texts are copied for the same reason as above: the handler takes writable pointers.
        std::string ownName = Text(name), ownFile = Text(file);
        KV_SINK_CALL(On_TextEditorFileIECVariableSelection, ownName.data(), ownFile.data(), line, Form(form),
                     answerId);
        return S_OK;
    }
    HRESULT OnTextEditorFileVariableInsert(LPCSTR file, ULONG editor) override {
        std::string own = Text(file);
        KV_SINK_CALL(On_TextEditorFileVariableInsert, own.data(), Editor(editor));
        return S_OK;
    }
    HRESULT OnTextEditorCommandRequest(ULONG editor, ULONG request) override {
        KV_SINK_CALL(On_TextEditorCommandRequest, Editor(editor), request);
        return S_OK;
    }
};

class IECGraphicSink final : public Sink<IIECGraphicEditorEvents> {
public:
    using Sink::Sink;
    HRESULT OnSetIECGraphicEditorMessages(ULONG changed, ULONG deleted, ULONG inserted) override {
        KV_SINK_CALL(On_SetIECGraphicEditorMessages, changed, deleted, inserted);
        return S_OK;
    }
    HRESULT OnCurrentIECGraphicEditorChanged(ULONG editor, VARIANT_BOOL active) override {
        KV_SINK_CALL(On_CurrentIECGraphicEditorChanged, Editor(editor), active != 0);
        return S_OK;
    }
    HRESULT OnGetEditorPOUDescription(ULONG editor, LPSTR* type, tagEnumParamType* param, LPSTR* comment, int* size,
                                      tagIECVarDescr** vars) override {
        // The output pointers go to the handler as they came, null ones included. Without a
        // handler none of them is written, yet the result is S_OK, so the caller has to preset
        // them.
        KV_SINK_CALL(On_GetIECGraphicEditorPOUDescription, Editor(editor), type, param, comment, size, vars);
        return S_OK;
    }
    HRESULT OnGetPOUDescription(LPCSTR type, tagEnumParamType* param, VARIANT_BOOL* extensible, LPSTR* comment,
                                int* size, tagIECVarDescr** vars) override {
        Call c(*this);
        if (c && c->On_GetIECGraphicPOUDescription) {
            std::string own = Text(type);
            // The handler fills a local, so it need not care whether the caller asked for the
            // flag. *extensible is written only when a handler ran.
            bool answer = false;
            c->On_GetIECGraphicPOUDescription(own.data(), param, answer, comment, size, vars);
            if (extensible)
                *extensible = Vb(answer);
        }
        return S_OK;
    }
    HRESULT OnGetAvailablePOUs(LPCSTR file, ULONG* list) override {
        // The list is an object of this process; across the interface only its absence can be told.
        if (list)
            *list = 0;
        Call c(*this);
        if (c && c->On_GetIECGraphicAvailablePOUs) {
            std::string own = Text(file);
            TKvPouListWithObjects* pous = nullptr;
            c->On_GetIECGraphicAvailablePOUs(own.data(), &pous);
        }
        return S_OK;
    }
};

class MessagesSink final : public Sink<ITarnMessagesEvents> {
public:
    using Sink::Sink;
    HRESULT OnMessageSelected(int window, int index, VARIANT_BOOL* done) override {
        Call c(*this);
        // A selection already marked as done is not offered again: a non-zero *done skips the
        // handler and keeps its value.
        if (done && *done == 0 && c && c->On_Message_Selected) {
            bool answer = false;
            c->On_Message_Selected(window, index, answer);
            *done = Vb(answer);
        }
        return S_OK;
    }
};

class CommStateSink final : public Sink<IKorvelCommStateEvent> {
public:
    using Sink::Sink;
    HRESULT OnCommunOnOff(VARIANT_BOOL on, const tagKvBasicPlcInfo* info) override {
        // The caller's structure is const while the handler gets a writable pointer, so it works
        // on a copy that ends with the call. A null info becomes a value-initialised structure, so
        // the handler is not given null.
        tagKvBasicPlcInfo own = info ? *info : tagKvBasicPlcInfo{};
        KV_SINK_CALL(On_CommunicationState_OnOff, on != 0, &own);
        return S_OK;
    }
    HRESULT OnCommunChanged(VARIANT_BOOL started, const tagKvBasicPlcInfo* info) override {
        tagKvBasicPlcInfo own = info ? *info : tagKvBasicPlcInfo{};
        KV_SINK_CALL(On_CommunicationState_Changed, started != 0, &own);
        return S_OK;
    }
    HRESULT OnCommunTry() override {
        KV_SINK_CALL(On_CommunicationState_Try, nullptr);
        return S_OK;
    }
};

#undef KV_SINK_CALL
#undef KV_SINK_STREAM

// These tie each sink template to the identifier its QueryInterface compares with. A wrong pairing
// would still compile, but the sink would then refuse the interface it implements.
template <> const IID& Sink<IPrjMngrTreeEvents>::EventIid() { return IID_IPrjMngrTreeEvents; }
template <> const IID& Sink<ITarnProjectEvents>::EventIid() { return IID_ITarnProjectEvents; }
template <> const IID& Sink<ITarnDesktopEvents>::EventIid() { return IID_ITarnDesktopEvents; }
template <> const IID& Sink<ITarnDockEvents>::EventIid() { return IID_ITarnDockEvents; }
template <> const IID& Sink<ITarnCpmEvents>::EventIid() { return IID_ITarnCpmEvents; }
template <> const IID& Sink<ITarnFilesEvents>::EventIid() { return IID_ITarnFilesEvents; }
template <> const IID& Sink<ITarnTextEditorEvents>::EventIid() { return IID_ITarnTextEditorEvents; }
template <> const IID& Sink<IIECGraphicEditorEvents>::EventIid() { return IID_IIECGraphicEditorEvents; }
template <> const IID& Sink<ITarnMessagesEvents>::EventIid() { return IID_ITarnMessagesEvents; }
template <> const IID& Sink<IKorvelCommStateEvent>::EventIid() { return IID_IKorvelCommStateEvent; }

} // namespace kvsinks

namespace {

// The ten connections in their fixed order.
struct Connection {
    // Points to the component's flag, which Advise reads when it runs. A flag changed afterwards
    // takes effect only with the next connection.
    bool TKvTarnSink::*use;
    const IID* iid;
};
// The row number is also the index into points_, sinks_ and cookies_ and the case number in
// MakeSink, so a row that is added or moved needs the same change there. The tree has to stay in
// row 0, because the assertion in Unadvise exempts index 0.
const Connection kTable[TKvTarnSinkServer::kConnections] = {
    {&TKvTarnSink::Use_PrjMngrTree, &IID_IPrjMngrTreeEvents},
    {&TKvTarnSink::Use_TarnProject, &IID_ITarnProjectEvents},
    {&TKvTarnSink::Use_TarnDesktop, &IID_ITarnDesktopEvents},
    {&TKvTarnSink::Use_TarnDock, &IID_ITarnDockEvents},
    {&TKvTarnSink::Use_TarnCpm, &IID_ITarnCpmEvents},
    {&TKvTarnSink::Use_FileAction, &IID_ITarnFilesEvents},
    {&TKvTarnSink::Use_TextEditorAction, &IID_ITarnTextEditorEvents},
    {&TKvTarnSink::Use_IECGraphic, &IID_IIECGraphicEditorEvents},
    {&TKvTarnSink::Use_TarnMessage, &IID_ITarnMessagesEvents},
    {&TKvTarnSink::Use_CommunicationState, &IID_IKorvelCommStateEvent},
};

// The new sink has a count of 1, and that reference belongs to the caller, which keeps it in
// sinks_. Index 9 takes the default branch.
kvsinks::SinkBase* MakeSink(int i, TKvTarnSink* component, TKvTarnSinkServer* server) {
    using namespace kvsinks;
    switch (i) {
    case 0: return new TreeSink(component, server);
    case 1: return new ProjectSink(component);
    case 2: return new DesktopSink(component);
    case 3: return new DockSink(component);
    case 4: return new CpmSink(component);
    case 5: return new FilesSink(component);
    case 6: return new TextEditorSink(component);
    case 7: return new IECGraphicSink(component);
    case 8: return new MessagesSink(component);
    default: return new CommStateSink(component);
    }
}

} // namespace

// The component is not owned and must outlive the server, since the Unadvise in the destructor
// still uses it.
TKvTarnSinkServer::TKvTarnSinkServer(TKvTarnSink* component) : component_(component) {
    KV_ASSERT(component != nullptr, "TKvTarnSinkServer");
    Registry().push_back(this);
}

TKvTarnSinkServer::~TKvTarnSinkServer() {
    // Unadvise reports a failure by throwing, and an exception that left the destructor would end
    // the program.
    try {
        Unadvise();
    } catch (const EOleSysError&) {
        // A window going away keeps going; its points release what they hold when they go.
    }
    auto& servers = Registry();
    // The constructor entered this server, so the search finds it; erasing the end iterator would
    // be undefined.
    servers.erase(std::find(servers.begin(), servers.end(), this));
}

HRESULT TKvTarnSinkServer::Advise() {
    // A set container_ marks the server as connected, so a second call changes nothing.
    if (container_)
        return S_OK;
    // A failure here or in the loop throws and leaves the connections made so far in place. They
    // can be undone with Unadvise, which goes by container_ and the filled slots.
    Check(CreateKorvelApplication(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container_)));
    for (int i = 0; i < kConnections; ++i) {
        if (!(component_->*kTable[i].use))
            continue;
        Check(container_->FindConnectionPoint(*kTable[i].iid, &points_[i]));
        // Stored before the point is asked, so a failing Advise loses neither sink nor point. Both
        // sit in their slots, and Unadvise releases them without asking the point when the cookie
        // is 0.
        sinks_[i] = MakeSink(i, component_, this);
        // SinkBase is no COM interface itself; AsUnknown gives the pointer of the event interface
        // side, which is what the point can use.
        Check(points_[i]->Advise(sinks_[i]->AsUnknown(), &cookies_[i]));
    }
    return S_OK;
}

HRESULT TKvTarnSinkServer::Unadvise() {
    if (!container_)
        return S_OK;
    // The component is told first, while its connections still work.
    if (component_->On_Unadvise)
        component_->On_Unadvise(nullptr);
    for (int i = 0; i < kConnections; ++i) {
        if (points_[i]) {
            // Cookie and point leave their slots before the point is called, so an Unadvise that
            // runs again, after a failure or from inside that call, does not release them twice.
            const ULONG cookie = std::exchange(cookies_[i], 0);
            IConnectionPoint* point = std::exchange(points_[i], nullptr);
            const HRESULT hr = cookie ? point->Unadvise(cookie) : S_OK;
            point->Release();
            if (FAILED(hr)) {
                // The sink stays with the point; it no longer reaches the window.
                if (kvsinks::SinkBase* sink = std::exchange(sinks_[i], nullptr)) {
                    sink->Detach();
                    sink->Drop();
                }
                // container_ is still set and the later slots are untouched, so another Unadvise
                // carries on with the remaining connections.
                Throw(hr);
            }
        }
        if (kvsinks::SinkBase* sink = std::exchange(sinks_[i], nullptr)) {
            // Must come before Drop, after which the sink may be deleted. With a handler still
            // running the count can be 2, the server's and the caller's, while calls_ is 1; Idle
            // then gives the 1 that the assertion below expects.
            sink->Detach();
            // The project manager may still hold the tree sink; every other one is held now only by
            // the server and by fires still running in it.
            KV_ASSERT(i == 0 || sink->Idle() == 1, "TKvTarnSinkServer");
            // Gives up the server's reference. The sink is deleted here unless somebody else still
            // holds it, in which case it lives on detached.
            sink->Drop();
        }
    }
    // Released last, when no slot is filled any more. container_ is null from here on, so a later
    // Advise connects afresh.
    std::exchange(container_, nullptr)->Release();
    return S_OK;
}

void TKvTarnSinkServer::UnadviseAll() {
    // Walks a copy, because a server created by a handler meanwhile would invalidate iterators
    // into the registry. The latest registered goes first, and an Unadvise that throws ends the
    // walk.
    const auto servers = Registry();
    for (auto it = servers.rbegin(); it != servers.rend(); ++it)
        (*it)->Unadvise();
}

int KvSinkCollection::Count() {
    return static_cast<int>(Registry().size());
}

TKvTarnSinkServer* KvSinkCollection::At(int index) {
    // The index follows the order of construction. at() throws std::out_of_range for a bad one,
    // and a negative index becomes a huge size_t and is caught the same way.
    return Registry().at(static_cast<std::size_t>(index));
}

ULONG AddEditorHandle(TSynEdit* editor) {
    return Editors().Add(editor);
}

void RemoveEditorHandle(ULONG handle) {
    Editors().Remove(handle);
}

TSynEdit* EditorFromHandle(ULONG handle) {
    const auto editor = Editors().Find(handle);
    // Find gives a pointer-like result that is empty for an unknown number, and this becomes a
    // null editor for the caller.
    return editor ? *editor : nullptr;
}

ULONG HandleOfEditor(const TSynEdit* editor) {
    // Tested first because a handle that no longer resolves also gives null and would otherwise
    // match a null editor.
    if (!editor)
        return 0;
    // The table leads only from number to editor, so the reverse way is a search over its handles.
    // An editor that was never added gives 0.
    for (const ULONG handle : Editors().Handles())
        if (EditorFromHandle(handle) == editor)
            return handle;
    return 0;
}
