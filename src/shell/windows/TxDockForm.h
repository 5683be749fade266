// The base of every dockable window, and its docking support object. A window is docked on a tab of a
// page control, framed under a caption strip in a panel or side-by-side host, or floats in a carrier
// (a frameless QDockWidget whose title bar is the caption strip).
#pragma once

#include "platform/vcl/TForm.h"
#include "shell/KvDockLayout.h"
#include "shell/KvStayOnTop.h"
#include "shell/KvWindowNumbers.h"

#include <QDockWidget>
#include <QPointer>
#include <QTabWidget>

#include <cstdint>
#include <functional>

class KvCaptionStrip;
class QMenu;
class KvDockStr;
class QSplitter;
class TConjoinDockHost;
class TTabDockHost;
class TxDockForm;

// A window in a panel or side-by-side host: its caption strip above it.
class KvDockFrame : public QWidget {
    Q_OBJECT
public:
    explicit KvDockFrame(TxDockForm* form);
    TxDockForm* Form() const { return m_pForm; }
    KvCaptionStrip* Strip() const { return m_pStrip; }

private:
    TxDockForm* m_pForm;
    KvCaptionStrip* m_pStrip;
};

class KvDockStr : public IKvDockClient, public IKvNumberedWindow, public IKvStackedWindow {
public:
    static constexpr const char* IdStringMatter = "KvDockStr";

    KvDockStr(TxDockForm* window, bool plainShow);
    ~KvDockStr();
    KvDockStr(const KvDockStr&) = delete;
    KvDockStr& operator=(const KvDockStr&) = delete;

    // The control's docking support object: only for a form in the list of dockable windows whose Tag
    // names a live object of this very form.
    static KvDockStr* IsKvDockStr(const QWidget* control);
    static bool IsDockable(const QWidget* control) { return IsKvDockStr(control) != nullptr; }
    static const std::vector<TxDockForm*>& DockableForms();

    TxDockForm* Window() const { return m_pWindow; }
    std::uint32_t Handle() const { return m_nHandle; }

    bool GetCanDock() const;
    void SetCanDock(bool on) override;
    bool GetStayOnTop() const { return m_bStayOnTop; }
    void SetStayOnTop(bool on) override;
    void CancelStartedInvalidDragDock() { m_bCancelNextDrag = true; }
    bool TakeCancelNextDrag();

    // The placement item: its values (Store, Load), or the whole key line.
    void Store(KvOFStream& out) const;
    void Load(SectionFileTokenizer& in);
    void SaveWindowDesktopParams(KvOFStream& out) const;
    bool LoadWindowDesktopParams(SectionFileTokenizer& in);
    static KvDockStr* GetDockStrOf(const QWidget* control) { return control ? IsKvDockStr(control) : nullptr; }

    int GetWindowNumber() const { return WindowNumbers().GetNumberOfWindow(this); }
    bool SetWindowNumber(int number, bool changeCaption) { return WindowNumbers().SetWindowNumber(this, number, changeCaption); }

    // Where the window is.
    QTabWidget* PageControl() const { return m_pPageControl; }
    QSplitter* Panel() const;
    KvDockFrame* Frame() const { return m_pFrame; }
    QDockWidget* Carrier() const { return m_pCarrier; }
    bool IsFloating() const { return m_pCarrier != nullptr; }
    // The widget that shows the window as a whole (carrier, frame or the form on its tab).
    QWidget* Outer() const;

    // Moves the window: out of wherever it is, into a page control, into a panel beside a window, or
    // floating at a screen rectangle.
    void TakeOut();
    void PutOnTab(QTabWidget* pages, int index = -1);
    void PutInPanel(QSplitter* root, KvDockAlign align, QWidget* beside);
    void Float(const QRect& screenRect);

    // The undock and dock dimensions.
    std::int32_t UndockWidth = 200;
    std::int32_t UndockHeight = 150;
    std::int32_t TBDockHeight = 150;
    std::int32_t LRDockWidth = 200;

    // IKvDockClient
    KvDockPlacement GetWindowValues() const override;
    void SetDockDimensions(std::int32_t undockHeight, std::int32_t undockWidth, std::int32_t tbDockHeight,
                           std::int32_t lrDockWidth) override;
    void SetFloatingBounds(std::int32_t left, std::int32_t top, std::int32_t height, std::int32_t width) override;
    bool IsDockKind() const override { return m_bDockKind; }
    void HideWindow() override;
    std::uint32_t CurrentSiteId() const override;
    std::int32_t PageIndex() const override;
    std::int32_t PageCount() const override;
    void MoveTabTo(std::int32_t index) override;
    // IKvNumberedWindow
    std::string GetNumberedCaption() const override;
    void SetNumberedCaption(const std::string& caption) override;
    bool HasDockSupport() const override { return true; }
    // IKvStackedWindow
    bool IsFloatingWindow() const override { return IsFloating(); }
    bool GetStayOnTopFlag() const override { return m_bStayOnTop; }
    void SetTopmost(bool on) override;
    void RaiseAmongNormal() override;

    // The system-menu entries of the carrier's menu.
    static constexpr int kSysStayOnTop = 0x8000;
    static constexpr int kSysCanDock = 0x8001;
    void SystemCommand(int command);
    // Fills a menu with the two system-menu entries, checked by the flags, then the window's own.
    void FillSystemMenu(QMenu& menu);
    std::function<void(QMenu& menu)> OnFillSystemMenu;
    // The window's local menu (close, window number, stay on top, can dock), made afresh with the
    // current language's texts and checks; owned by the window.
    QMenu* GetPopupMenu();

private:
    char m_IdString[12];
    TxDockForm* m_pWindow;
    std::uint32_t m_nHandle = 0;
    bool m_bPlainShow;
    bool m_bStayOnTop = false;
    bool m_bCanDock = true;
    bool m_bDockKind = true;
    bool m_bCancelNextDrag = false;
    QPointer<QTabWidget> m_pPageControl;
    QPointer<KvDockFrame> m_pFrame;
    QPointer<QDockWidget> m_pCarrier;
    QPointer<QMenu> m_pLocalMenu;
};

class TxDockForm : public TForm {
    Q_OBJECT
public:
    explicit TxDockForm(QWidget* parent = nullptr);
    ~TxDockForm() override;

    // The docking support object's handle; a form whose Tag names no live object of its own is not
    // dockable.
    std::uint32_t Tag = 0;
    KvDockStr* DockStr() const { return m_pDockStr.get(); }

    bool GetCanDock() const { return m_pDockStr->GetCanDock(); }
    void SetCanDock(bool on) { m_pDockStr->SetCanDock(on); }
    int ImageListIndex = -1;

    virtual void Localize() {}
    virtual std::string GetMyFileName() const { return {}; }
    // The window's section in the desktop file; null: it stores nothing.
    virtual const char* GetStreamSectionName() const { return nullptr; }

    void Store(KvOFStream& out) const { m_pDockStr->Store(out); }
    void Load(SectionFileTokenizer& in) { m_pDockStr->Load(in); }
    void SaveWindowDesktopParams(KvOFStream& out) const { m_pDockStr->SaveWindowDesktopParams(out); }
    bool LoadWindowDesktopParams(SectionFileTokenizer& in) { return m_pDockStr->LoadWindowDesktopParams(in); }
    void StoreDesktop(KvOFStream& out);
    void LoadDesktop(SectionFileTokenizer& in);

protected:
    void WndProc(TMessage& message) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<KvDockStr> m_pDockStr;
};
