// Sinks for the event bus's tests: an object that answers a chosen set of event interfaces (never
// called: the points only keep it), an option holder, a project sink that hears group changes, and a
// translator.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/Apartment.h"
#include "platform/com/BStr.h"

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Keeps count of its references; answers each listed interface id with itself.
class OpaqueSink final : public IUnknown {
public:
    explicit OpaqueSink(std::set<IID> answers) : answers_(std::move(answers)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && !answers_.count(riid))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack

    std::atomic<ULONG> refs{1};

private:
    std::set<IID> answers_;
};

class FakeHolder final : public platform::ComObject<IPrjMngrTreeEvents> {
public:
    FakeHolder(ULONG panel, ULONG form) : panel_(panel), form_(form) {}

    HRESULT OnCreateTreeNodes(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnLeavingHolder(ULONG, ULONG, VARIANT_BOOL* can) override {
        *can = 1;
        return S_OK;
    }
    HRESULT OnEnteringHolder(ULONG) override { return S_OK; }
    HRESULT OnRootExpanded(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnClickNode(ULONG, ULONG, int) override { return S_OK; }
    HRESULT OnDoubleClickNode(ULONG, ULONG, int, VARIANT_BOOL* handled) override {
        *handled = 0;
        return S_OK;
    }
    HRESULT UnbindHolder(ULONG) override { return S_OK; }
    HRESULT GetHolderForm(ULONG, ULONG* form) override {
        *form = form_;
        return S_OK;
    }
    HRESULT GetHolderPanel(ULONG, ULONG* panel) override {
        *panel = panel_;
        return S_OK;
    }

    // The references held now (one added and released to read it).
    ULONG Refs() {
        AddRef();
        return Release();
    }

private:
    ULONG panel_, form_;
};

// A project sink that hands each group change to heard; the other events it takes without a word.
class GroupSink final : public platform::ComObject<ITarnProjectEvents> {
public:
    explicit GroupSink(std::function<void(const std::string&)> heard) : heard_(std::move(heard)) {}

    HRESULT OnGroupChanged(LPCSTR groupFile) override {
        heard_(groupFile ? groupFile : "<null>");
        return S_OK;
    }
    HRESULT OnOpenControler(LPCSTR, ULONG) override { return S_OK; }
    HRESULT OnNewControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanRemoveControler(LPCSTR, VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnRemoveControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanCloseControler(VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnCloseControler() override { return S_OK; }
    HRESULT OnSaveControler(ULONG) override { return S_OK; }
    HRESULT OnFileListChanged() override { return S_OK; }
    HRESULT OnLoadProject(ULONG) override { return S_OK; }
    HRESULT OnSaveProject(ULONG) override { return S_OK; }
    HRESULT OnProjectOpened(tagEnumCpmType) override { return S_OK; }
    HRESULT OnProject_StartOfClosingProject() override { return S_OK; }
    HRESULT OnProject_EndOfClosingProject() override { return S_OK; }

private:
    std::function<void(const std::string&)> heard_;
};

// A translator reporting its extensions by index; failAt makes that index's answer fail, agile makes
// it answer IMarshal.
class FakeTranslator final : public platform::ComObject<ITarnCompilerEvents> {
public:
    FakeTranslator(std::vector<std::string> extensions, int failAt = -1, bool agile = false)
        : extensions_(std::move(extensions)), failAt_(failAt) {
        if (agile)
            CoCreateFreeThreadedMarshaler(Identity(), marshaler_.GetAddressOf());
    }
    ~FakeTranslator() override { marshaler_.Reset(); }

    HRESULT OnStartCompiling(VARIANT_BOOL* can) override {
        ++starts;
        if (FAILED(startResult))
            return startResult;
        *can = canCompile;
        return S_OK;
    }
    HRESULT OnEndCompiling(int* result) override {
        ++ends;
        *result = endResult;
        return S_OK;
    }
    HRESULT CompileFile(IUnknown*, LPCSTR, LPSTR*, LPSTR*, LPCSTR, VARIANT_BOOL, int*) override {
        return E_NOTIMPL;
    }
    HRESULT CompileString(IUnknown*, LPCSTR, LPSTR*, VARIANT_BOOL, int*) override { return E_NOTIMPL; }
    HRESULT GetFileExtension(int* question, LPSTR* extension) override {
        const int i = *question;
        *extension = nullptr;
        if (i == failAt_ || i < 0 || i >= static_cast<int>(extensions_.size()))
            return E_FAIL;
        if (i == 0)
            *question = static_cast<int>(extensions_.size());
        *extension = platform::CoTaskStrFromUtf8(extensions_[static_cast<std::size_t>(i)]);
        return S_OK;
    }

    ULONG Refs() {
        AddRef();
        return Release();
    }

    int starts = 0, ends = 0;
    HRESULT startResult = S_OK; // a failure the start question gives instead of an answer
    VARIANT_BOOL canCompile = 1;
    int endResult = 0;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        return marshaler_ ? marshaler_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }

private:
    std::vector<std::string> extensions_;
    int failAt_;
    platform::ComPtr<IUnknown> marshaler_;
};
