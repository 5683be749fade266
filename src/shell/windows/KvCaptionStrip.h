// The caption strip of a floating window, a host or a window framed in a panel: caption, menu (the
// system-menu entries), close box, and the drag. Qt's own dock drag picks its own targets and makes no
// drop when the window manager moves a window, so the strip and the page controls' tab bars drag
// themselves: the target is the widget under the mouse, the outline a rubber band by the docking
// rules, and the release docks, floats or moves the window.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

class QLabel;
class QRubberBand;
class QToolButton;
class TKvDockHostBase;
class TxDockForm;

// One drag of a dockable window (or a whole floating host) from its press to its release.
class KvDockDrag {
public:
    // form: the window dragged; host: a floating host dragged by its strip (form null).
    KvDockDrag(TxDockForm* form, TKvDockHostBase* host, const QPoint& pressGlobal, QTabWidget* fromTabs = nullptr);
    ~KvDockDrag();
    // False while the mouse has not yet left the press area.
    bool Move(const QPoint& global, Qt::KeyboardModifiers modifiers);
    void Release(const QPoint& global, Qt::KeyboardModifiers modifiers);
    void Cancel();
    bool Started() const { return m_bStarted; }
    // The outline shown, when one is.
    QRubberBand* Outline() const { return m_pOutline; }

private:
    struct Target;
    Target Find(const QPoint& global, Qt::KeyboardModifiers modifiers) const;

    QPointer<TxDockForm> m_pForm;
    QPointer<TKvDockHostBase> m_pHost;
    QPointer<QTabWidget> m_pFromTabs;
    QPoint m_Press;
    QPoint m_Offset; // the press point relative to the floating window's top-left
    bool m_bStarted = false;
    QRubberBand* m_pOutline = nullptr;
};

class KvCaptionStrip : public QWidget {
    Q_OBJECT
public:
    KvCaptionStrip(TxDockForm* form, TKvDockHostBase* host, QWidget* parent);
    ~KvCaptionStrip() override;
    void SetCaption(const QString& caption);
    QString Caption() const;
    QToolButton* CloseBox() const { return m_pClose; }
    KvDockDrag* Drag() const { return m_pDrag; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<TxDockForm> m_pForm;
    QPointer<TKvDockHostBase> m_pHost;
    QLabel* m_pLabel;
    QToolButton* m_pClose;
    KvDockDrag* m_pDrag = nullptr;
};

// A floating carrier: a frameless QDockWidget, moved by the strip and resized by Qt, that no main
// window area takes. form or host: what the strip belongs to.
class QDockWidget;
QDockWidget* NewFloatingCarrier(QWidget* owner, TxDockForm* form, TKvDockHostBase* host);

// Makes the tab bar of a page control drag its tabs' windows out.
void InstallTabDrag(QTabWidget* pages);
