/*
 * Shows the readings of the hardware 2 gateway in section cards that start empty and are filled by
 * section key. Each card registers its grid in section_widgets, and later updates, blanking and
 * resets go through that map. A worker matching the chosen meter model delivers a whole reading by
 * signal, and _update_ui hands its sections to the cards. Errors go to the base class, which
 * counts them and calls back to blank the values.
 */
#include "panels/meter/panel_dlms_h2.h"

#include "core/scramble.h"
#include "panels/common/scroll_hint_overlay.h"
#include "base/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

using namespace dlms;
using dlms_h2::DlmsH2WorkerBase;

// ================================================================= construction

// The version text of hardware 1/2 carries stray bytes after its NUL.
DlmsPanelH2::DlmsPanelH2(QWidget *parent) : DlmsGatewayPanel(parent, DEFAULT_MODEL_KEY(), {true, SL("meterModel")})
{
    // Every attach starts from a full detach; the meter model is then read
    // afresh.
    set_attach_detach_rule(AttachDetach::Always);
    _build_ui();
}

DlmsPanelH2::~DlmsPanelH2() = default;

void DlmsPanelH2::_build_ui()
{
    const ThemeColors &c = Theme();
    // Values are bold and the scale column is left out, as a row here holds only a name, a value
    // and a unit.
    setStyleSheet(SL("DlmsPanelH2 { background: %1; color: %2; }").arg(c.BG_COLOR, c.TEXT_COLOR)
                  + card_style(c.TEXT_COLOR, true, false));
    QVBoxLayout *main = nullptr;
    QVBoxLayout *root = _open_live_page(&main);

    root->addWidget(make_brand_label());
    root->addWidget(make_title_label(SL("Energy Meter Gateway (HW 2)")));
    _build_header(root, nullptr);
    _build_status_and_overlay();
    _close_live_page(root, [this](const QString &t, const QString &key) { return _section_card(t, key); });
    main->addWidget(_scroll);

    // Added to the outer layout and not to the scrolled page, so the settings button stays in
    // place while the cards scroll.
    main->addLayout(_build_settings_row());
}

QFrame *DlmsPanelH2::_section_card(const QString &title, const QString &key)
{
    QGridLayout *grid = nullptr;
    QFrame *card = _card_with_grid(title, &grid);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 120);
    grid->setColumnMinimumWidth(2, 70);
    SectionEntry entry;
    entry.grid = grid;
    // The map holds a copy, so later changes must go through section_widgets. A repeated key
    // replaces the entry but keeps its one place in the order.
    section_widgets.insert(key, entry);
    if (!section_order.contains(key))
        section_order.append(key);
    return card;
}

// ================================================================= worker

PanelWorkerBase *DlmsPanelH2::create_worker()
{
    _running_kind = _worker_class;
    if (_worker_class == WorkerKind::Kt410m)
        return new dlms_h2::DlmsKt410mWorker;
    return new dlms_h2::DlmsWorker;
}

DlmsH2WorkerBase *DlmsPanelH2::meter_worker() const
{
    return qobject_cast<DlmsH2WorkerBase *>(_worker_object());
}

void DlmsPanelH2::connect_worker(PanelWorkerBase *base)
{
    // The unchecked cast holds because create_worker returns only classes derived from
    // DlmsH2WorkerBase.
    auto *w = static_cast<DlmsH2WorkerBase *>(base);
    connect(this, &DlmsPanelH2::_sig_reset, w, &DlmsH2WorkerBase::reset, Qt::QueuedConnection);
    connect_result(w, &DlmsH2WorkerBase::data_ready, [this](const GatewayReading &d) { _update_ui(d); });
    connect_result(w, &DlmsH2WorkerBase::error, [this](const QString &m, CommFailureKind kind) { _on_error(m, kind); });
}

// ================================================================= sections

void DlmsPanelH2::_reset_sections()
{
    _clear_sections(section_widgets);
}

void DlmsPanelH2::_set_section_rows(const QString &key, const GatewayRows &values)
{
    auto it = section_widgets.find(key);
    if (it == section_widgets.end())
        return;
    SectionEntry &entry = *it;
    auto add_row = [&entry](int, const GatewayRow &r) -> QPair<QLabel *, QLabel *> {
        auto *name_lbl = _plain_label(r.name);
        name_lbl->setObjectName(SL("name"));
        name_lbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *val_lbl = _plain_label(value_placeholder());
        val_lbl->setObjectName(SL("value"));
        val_lbl->setMinimumWidth(120);
        auto *unit_lbl = _plain_label(r.unit);
        unit_lbl->setObjectName(SL("unit"));
        unit_lbl->setMinimumWidth(70);
        // The base appends the name to the order after this returns, so its size is the next free
        // row. The index passed in would leave a gap after a repeated name: for A, A, B it is 2 at
        // B, while the size is 1.
        const int row = static_cast<int>(entry.order.size());
        entry.grid->addWidget(name_lbl, row, 0);
        entry.grid->addWidget(val_lbl, row, 1);
        entry.grid->addWidget(unit_lbl, row, 2);
        return {val_lbl, unit_lbl};
    };
    // The unit is written again with every reading, although add_row has set it, because
    // _blank_values overwrites it after a loss.
    auto fill = [](int, const GatewayRow &r, const QPair<QLabel *, QLabel *> &labels) {
        if (!labels.first)
            return;
        labels.first->setText(r.value);
        labels.second->setText(r.unit);
    };
    _show_section_rows(entry, values, [] {}, add_row, fill);
}

// ================================================================= results and errors

void DlmsPanelH2::_update_ui(const GatewayReading &data)
{
    // Must come before _after_good_result, since this call clears the lost state and its return
    // value is the only record that there was one.
    const bool was_down = _accept_good_result();
    for (const auto &section : data)
        _set_section_rows(section.first, section.second);
    _after_good_result(was_down);
}

void DlmsPanelH2::_blank_values()
{
    for (const QString &key : std::as_const(section_order)) {
        const SectionEntry &entry = section_widgets[key];
        for (const auto &labels : entry.rows) {
            // The labels and row names stay, so the next reading with the same names only rewrites
            // texts and builds no cells.
            labels.first->setText(value_placeholder());
            labels.second->setText(value_placeholder());
        }
    }
}

} // namespace orlune
