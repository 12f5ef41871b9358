#pragma once
// The energy-meter gateway panel (module uid 12). It picks the meter model
// behind the gateway (by hand, or from the last digit of the gateway's
// version text at every attach), runs that model's worker, shows each poll
// result in four section cards on its live tab, reads the billing records on
// its billing tab and labels them from billing profiles imported from JSON or
// CSV files.
//
// Link rule, model choice and polling: the gateway panel base's; the values
// an outage blanks include the billing records, and the billing ready flag
// and record count then show unknown until the next billing read. Each
// request of a billing read counts in the panel's one row of errors (two
// silences in a row, whoever sent them, declare the loss; an answer ends
// the row); a read that stops at a silence says so on the billing line in
// the shared words for the link, and one the gateway refuses or answers
// with what cannot be used names what it did (a record count not read
// shows the count not known). The read needs only a client: over a link
// counted lost it goes out (its answer ends the loss, its silence changes
// nothing); with no client it sends nothing and a box says why. Polling
// runs only while the live tab shows. GUI thread only, except the worker,
// which lives in its own thread and is reached by queued signals.

#include "panels/meter/panel_dlms_gateway.h"
#include "panels/meter/panel_dlms_map.h"
#include "panels/meter/panel_dlms_profile.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;

namespace orlune {

class DlmsBaseWorker;

class DlmsPanel : public DlmsGatewayPanel {
    Q_OBJECT
public:
    // The shown rows of one section card.
    struct SectionEntry {
        QGridLayout *grid = nullptr;
        QStringList order;                        // row names in the order built
        QHash<QString, QVector<QLabel *>> rows;   // raw, scale, unit, scaled[, description]
    };

    explicit DlmsPanel(QWidget *parent = nullptr, const QString &default_model_key = DEFAULT_MODEL_KEY());
    ~DlmsPanel() override;

    // ---- state (read by tests and the host)
    QVector<BillingProfileItem> _billing_profile_items;
    QString _billing_profile_name;
    DlmsBaseWorker *meter_worker() const;

    // ---- widgets
    QTabWidget *tab_widget = nullptr;
    QScrollArea *_billing_scroll = nullptr;
    QHash<QString, SectionEntry> section_widgets;
    QPushButton *btn_read_billing = nullptr;
    QComboBox *combo_billing_profile = nullptr;
    QPushButton *btn_import_profile = nullptr;
    QLabel *lbl_coil_status = nullptr;
    QLabel *lbl_billing_count = nullptr;
    QLabel *lbl_profile_status = nullptr;
    QLabel *lbl_billing_msg = nullptr;

    // The import dialog; tests replace it. Returns the chosen path or "".
    std::function<QString()> profile_file_picker;

    // Texts shared with tests.
    static QString description_placeholder();

    // ---- operations
    void _on_tab_changed(int index);
    void _reset_sections() override;
    void _set_section_rows(const QString &key, const SectionRows &values);
    void _update_ui(const SectionMap &data);
    void _on_read_billing_clicked();
    void _on_billing_status(const BillingStatus &status);
    // One request of a billing read, as the worker heard it (`request` names
    // it): through the panel's one step for its own requests, so its
    // silence counts as one meter error, the second in a row declares the
    // loss, an answer resets the count and ends an outage, and a request
    // that met no link is the loss at once.
    void _on_billing_request_heard(const ModbusResult &result, const QString &request);
    // The read stopped at a request left unanswered (or found no link):
    // `last` is that request's result, `request` names it (empty when the
    // worker held no client).
    void _on_billing_unanswered(const ModbusResult &last, const QString &request);
    void _on_billing_data_ready(const SectionRows &items);
    void _on_billing_error(const QString &err_msg);
    void _on_billing_profile_changed(int index);
    void _on_import_profile_clicked();
    void _refresh_billing_descriptions();

Q_SIGNALS:
    void _sig_read_billing(int silences_to_loss);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    bool _live_page_shown() const override;
    void _blank_values() override;
    void _after_detach() override { _set_idle_billing_widgets(); }

private:
    void _build_ui();
    QFrame *_section_card(const QString &title, const QString &key);
    void _set_idle_billing_widgets();
    void _set_billing_line(const QString &text, const QString &style);
    // The last billing read stopped at a request the link left unanswered
    // (`request` names it, empty when the worker held no client;
    // `timed_out`: it went out and met a silence). While the line tells of
    // it, its words for the link follow the link's state: the loss, the
    // host re-opening the link, the host's automatic reconnect armed or
    // not, the return. The read's failure itself stays on the line until
    // the next read: its records did not come, whatever the link does.
    struct BillingStop {
        QString request;
        bool timed_out = false;
        // An answer has come since, over a link that holds: the silence the
        // read met no longer counts towards a loss.
        bool silence_ended = false;
    };
    std::optional<BillingStop> _billing_stop;
    // The line for the stop in the words for the state now: after a
    // silence that an answer ended, the failure and its time-out alone;
    // empty for a request that met no link, once the link was taken anew.
    // `just_stopped`: the read has only now reported it.
    QString _billing_stop_text(const BillingStop &stop, bool just_stopped) const;
    void _billing_line_follows_link();
    // The ready flag and record count badges not known (grey, no value).
    void _show_billing_state_unknown();
    void _apply_description(QLabel *label, int position) const;
    QString _scaled_value_text(const SectionRow &row, const QString &unit_str) const;
    // Shows a profile as the one in use (list entry, badge, descriptions).
    void _apply_profile(const BillingProfile &profile, const QString &path);
    // Puts the profile list back on the profile in use without reloading it.
    void _select_profile_in_use();

    // File of the profile in use; empty for none.
    QString _billing_profile_path;
};

// The same panel starting with the KT410M model.
class DlmsKt410mPanel : public DlmsPanel {
    Q_OBJECT
public:
    explicit DlmsKt410mPanel(QWidget *parent = nullptr) : DlmsPanel(parent, KT410M_MODEL_KEY()) {}
};

} // namespace orlune
