// The two hosts a drop of one floating window onto another makes: a tab host (a page control) and a
// side-by-side host (nested splitters by the drop's zone). Both float in a carrier under a caption
// strip and are not in the desktop file.
#pragma once

#include "platform/vcl/TForm.h"
#include "shell/KvDockGeometry.h"

#include <QDockWidget>
#include <QPointer>
#include <QTabWidget>

#include <cstdint>
#include <vector>

class QSplitter;
class TxDockForm;

class TKvDockHostBase : public TForm {
    Q_OBJECT
public:
    explicit TKvDockHostBase(QWidget* parent);
    ~TKvDockHostBase() override;

    std::uint32_t SiteId() const { return m_nSiteId; }
    QDockWidget* Carrier() const { return m_pCarrier; }
    virtual std::vector<TxDockForm*> Forms() const = 0;
    void ShowHost();
    // After one of its windows left: with one left (and not to the host itself) the host closes.
    void WindowLeft();
    // The close box: one window is floated and the host freed; several are hidden with the host.
    void CloseHost();
    virtual void UpdateCaption(const TxDockForm* leaving = nullptr) = 0;

protected:
    virtual void FloatLast(TxDockForm* form) = 0;
    void SetCarrierTitle(const QString& title);

private:
    std::uint32_t m_nSiteId;
    QPointer<QDockWidget> m_pCarrier;
};

class TTabDockHost : public TKvDockHostBase {
    Q_OBJECT
public:
    explicit TTabDockHost(QWidget* parent);
    QTabWidget* PageControl1 = nullptr;
    std::vector<TxDockForm*> Forms() const override;
    void UpdateCaption(const TxDockForm* leaving = nullptr) override;

protected:
    void FloatLast(TxDockForm* form) override;
};

class TConjoinDockHost : public TKvDockHostBase {
    Q_OBJECT
public:
    explicit TConjoinDockHost(QWidget* parent);
    QSplitter* Root = nullptr;
    std::vector<TxDockForm*> Forms() const override;
    // The dropped window on the zone's side of the target (null: the host's edge).
    void DockBeside(TxDockForm* form, KvDockAlign align, TxDockForm* target);
    void UpdateCaption(const TxDockForm* leaving = nullptr) override;

protected:
    void FloatLast(TxDockForm* form) override;
};

// The host holding a form, if any.
TKvDockHostBase* HostOf(const TxDockForm* form);
