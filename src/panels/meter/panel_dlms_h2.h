#pragma once
// The energy-meter gateway panel for gateway hardware version 2 (module uid
// 12, reached from the registry by the hardware version). The gateway has
// fixed scales and no billing; the panel picks the meter layout (by hand, or
// from the last digit of the gateway's version text at every attach), runs
// that layout's worker and shows each poll result in four section cards of
// name, value and unit.
//
// Link rule, model choice and polling: the gateway panel base's.
//
// GUI thread only, except the worker, which lives in its own thread and is
// reached by queued signals.

#include "panels/meter/panel_dlms_gateway.h"
#include "panels/meter/panel_dlms_h2_worker.h"

#include <QHash>
#include <QPair>
#include <QStringList>

class QFrame;
class QGridLayout;
class QLabel;

namespace orlune {

class DlmsPanelH2 : public DlmsGatewayPanel {
    Q_OBJECT
public:
    // One value card: its grid (name, value, unit) and the value and unit
    // labels of the rows now shown, by row name.
    struct SectionEntry {
        QGridLayout *grid = nullptr;
        QStringList order;
        QHash<QString, QPair<QLabel *, QLabel *>> rows;
    };

    explicit DlmsPanelH2(QWidget *parent = nullptr);
    ~DlmsPanelH2() override;

    dlms_h2::DlmsH2WorkerBase *meter_worker() const;

    // ---- widgets
    QHash<QString, SectionEntry> section_widgets;
    QStringList section_order;

    // ---- operations
    void _reset_sections() override;
    void _set_section_rows(const QString &key, const GatewayRows &values);
    void _update_ui(const GatewayReading &data);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void _blank_values() override;

private:
    void _build_ui();
    QFrame *_section_card(const QString &title, const QString &key);
};

} // namespace orlune
