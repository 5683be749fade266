// The base of every option page of the project manager. It does once what every page does: it
// reaches the project manager through the application object, registers as a holder through its
// event component's sink server, registers its nodes, puts its nodes into the tree under its group,
// enters (controls filled, node texts refreshed, button-row panel in the row), leaves (the page's
// store rule, then the panel out unless Apply was pressed), toggles two-state settings on a double
// click, unbinds and follows a change of language. A page adds its controls, its model and its
// node texts only. docs/options.md describes the contract.
#pragma once

#include "kvutils/controls/TKvTarnSink.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/TOptionPageFrame.h"

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TKvTarnSinkServer;
struct ITarnProjectManager;

class TKvOptionPage : public TOptionPageFrame {
    Q_OBJECT

public:
    // A node of the page: its key (empty for none) and the control the project manager focuses for it.
    struct Node {
        std::string key;
        QWidget* control = nullptr;
    };

    // owner: the project manager window; the page goes with it.
    explicit TKvOptionPage(QWidget* owner);
    ~TKvOptionPage() override;

    // The holder cookie the page was registered with, 0 before Bind and after unbinding.
    ULONG HolderCookie() const;
    // The node cookie of the node at that index of the page's list, 0 when there is none.
    ULONG NodeCookie(int index) const;
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    // The handle of the control registered with the node at that index, 0 when there is none.
    ULONG NodeControlHandle(int index) const;
    ITarnProjectManager* PrjMngr() const { return prjMngr_.Get(); }

    // Text without the hot-key mark ("&Parity" gives "Parity", "&&" stays one "&").
    static std::string WithoutHotKey(const std::string& caption);
    // Value-node texts built from a control as every page builds them.
    std::string CheckText(const QAbstractButton* box) const;          // caption: true or false text
    static std::string RadioGroupText(const QGroupBox* group);        // caption: the checked item
    static std::string FieldText(const QLabel* label, const std::string& text); // label text
    static std::string NumberText(const QLabel* label, const QSpinBox* field, const QLabel* unit);

    // The page's texts for two-state value nodes: Yes and No, or On and Off.
    void UseYesNoTexts();
    void UseOnOffTexts();
    const std::string& TrueText() const { return trueText_; }
    const std::string& FalseText() const { return falseText_; }

    void Localize() override {}

    // The event component: a page switches on the groups it handles and sets their handlers before
    // Bind; the frame sets the tree and language handlers itself.
    TKvTarnSink TarnSink;

protected:
    // Registration, the last step of a page's construction: the page's texts (Localize), the project
    // manager from the application object, the sink server advised, the nodes registered in their
    // order (index 0 the page node under pageKey). groupKey: the group the page node goes under.
    // Throws EOleSysError when the application object or the sink server cannot be had.
    void Bind(const std::string& groupKey, std::vector<Node> nodes);

    // Tree nodes: the page node under the group node with PageNodeText(), and, with value nodes
    // shown, one empty node per value node (texts come at the next refresh).
    virtual void CreateTreeNodes(ULONG holder, bool showValueNodes);
    virtual std::string PageNodeText() const;
    // Whether the value node at that index goes into the tree (a page may register nodes it shows
    // only at times, or never).
    virtual bool ShowsValueNode(int) const { return true; }
    // Entering: the controls filled from the model, every node text refreshed, the button-row panel
    // into the row.
    virtual void EnteringHolder();
    // Leaving: the page's store rule (StoreControls); the button-row panel goes back unless Apply was
    // pressed (newCookie 0).
    virtual void LeavingHolder(ULONG currentCookie, ULONG newCookie, bool& enable);
    // A double click on a node of the page (index in the page's list): a two-state setting switches
    // and true is returned; anything else is left to the project manager, which focuses the control.
    virtual bool DoubleClickNode(int index);
    // Unbinding: every node disposed in index order, the project manager let go.
    virtual void UnbindForm();
    // Runs every change handler that sets a node text (a page's own list).
    virtual void RefreshNodeTexts() {}

    // Pages whose model lives in the main file's directive block read it afresh before they fill
    // their controls (message 33833).
    bool UsesMainFileDirectives = false;

    // Sets the text of the node at that index (and so enables Apply).
    void SetNodeText(int index, const std::string& text);
    // Adds a node below the parent node of the tree (0: top level) with the cookie as its data.
    ULONG AddPageTreeNode(ULONG tree, ULONG parentNode, ULONG cookie, const std::string& text);
    bool IsShown() const;

    // The panel that carries the page's controls; the holder control of the event component.
    QWidget* HolderPanel = nullptr;

private:
    platform::ComPtr<ITarnProjectManager> prjMngr_;
    std::unique_ptr<TKvTarnSinkServer> sinkServer_;
    std::vector<Node> nodes_;
    std::vector<ULONG> cookies_;
    std::vector<ULONG> controlHandles_; // made here, removed with the page
    std::vector<ULONG> nodeControls_;
    std::string groupKey_;
    std::string trueText_, falseText_;
    ULONG buttonPanelHandle_ = 0;
};
