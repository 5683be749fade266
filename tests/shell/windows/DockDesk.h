// A main window with dockable windows for the window tests and the screenshot: made, shown, and
// dragged as a user drags them.
#pragma once

#include "shell/windows/KvCaptionStrip.h"
#include "shell/windows/TKvDockHosts.h"
#include "shell/windows/TKvMainForm.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace docktest {

// Builds a main window with small labelled tool windows and moves them with mouse events, so that
// tests dock and float windows as a user does. Desk owns the main window and the tool windows;
// Floating and Docked create a window, place it and let Settle run the queued events. DragStrip
// and DragTab find what to grab, a caption strip or a tab, and pass it to Drag with a target in
// screen coordinates, which At works out from a fraction of a widget's size.
class ToolWindow : public TxDockForm {
public:
    ToolWindow(const QString& caption, const char* section) : m_Section(section) {
        setWindowTitle(caption);
        setObjectName(caption);
        auto* label = new QLabel(caption, this);
        label->setAlignment(Qt::AlignCenter);
        label->setFocusPolicy(Qt::StrongFocus);
        setCentralWidget(label);
    }
    const char* GetStreamSectionName() const override { return m_Section; }

private:
    // The pointer is kept, not the text, so the string must outlive the window; it is null when
    // Desk::Add got no section.
    const char* m_Section;
};

inline void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // With no event loop running, as in a test body, processEvents leaves objects given to
    // deleteLater alive, so their deletion is forced here. The last pass handles what the
    // deletions posted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The carrier's title bar comes first, then the frame's strip. A form with neither gives null, so
// DragStrip needs one that floats or sits in a frame.
inline KvCaptionStrip* StripOf(TxDockForm* form) {
    KvDockStr* str = form->DockStr();
    if (str->Carrier())
        return qobject_cast<KvCaptionStrip*>(str->Carrier()->titleBarWidget());
    if (str->Frame())
        return str->Frame()->Strip();
    return nullptr;
}

inline KvCaptionStrip* StripOf(TKvDockHostBase* host) {
    return qobject_cast<KvCaptionStrip*>(host->Carrier()->titleBarWidget());
}

// Press at a point of the widget, move in steps to a screen point, release there.
inline void Drag(QWidget* from, QPoint press, QPoint toGlobal, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(from, Qt::LeftButton, {}, press);
    const QPoint start = from->mapToGlobal(press);
    for (int step = 1; step <= 4; ++step) {
        // Points are taken on the screen because the widget may move with the drag: a distance of
        // 100 gives offsets 25, 50, 75 and 100.
        const QPoint at = start + (toGlobal - start) * step / 4;
        QTest::mouseMove(from, from->mapFromGlobal(at));
    }
    // The modifiers are passed to the release only, so Ctrl counts at the drop.
    QTest::mouseRelease(from, Qt::LeftButton, modifiers, from->mapFromGlobal(toGlobal));
    Settle();
}

inline void DragStrip(TxDockForm* form, QPoint toGlobal, Qt::KeyboardModifiers modifiers = {}) {
    KvCaptionStrip* strip = StripOf(form);
    Drag(strip, QPoint(10, strip->height() / 2), toGlobal, modifiers);
}

inline void DragTab(QTabWidget* pages, TxDockForm* form, QPoint toGlobal) {
    QTabBar* bar = pages->tabBar();
    Drag(bar, bar->tabRect(pages->indexOf(form)).center(), toGlobal);
}

// A point of a window's client area as a fraction of its size, on the screen.
inline QPoint At(QWidget* w, double fx, double fy) {
    return w->mapToGlobal(QPoint(static_cast<int>(w->width() * fx), static_cast<int>(w->height() * fy)));
}

struct Desk {
    Desk() {
        main = std::make_unique<TKvMainForm>();
        main->setWindowTitle("Korvel");
        main->setGeometry(0, 0, 900, 560);
        main->show();
        Settle();
    }
    ~Desk() {
        // The tool windows are destroyed while the main window still exists.
        windows.clear();
        main.reset();
        Settle();
    }
    ToolWindow* Add(const QString& caption, const char* section = nullptr) {
        windows.push_back(std::make_unique<ToolWindow>(caption, section));
        return windows.back().get();
    }
    ToolWindow* Floating(const QString& caption, QRect bounds) {
        ToolWindow* w = Add(caption);
        w->DockStr()->Float(bounds);
        Settle();
        return w;
    }
    ToolWindow* Docked(const QString& caption, KvMainSite site) {
        ToolWindow* w = Add(caption);
        main->DockForm(w, site);
        Settle();
        return w;
    }
    std::unique_ptr<TKvMainForm> main;
    std::vector<std::unique_ptr<ToolWindow>> windows;
};

} // namespace docktest
