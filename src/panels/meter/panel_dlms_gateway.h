#pragma once
// What both energy-meter gateway panels (hardware 3 and hardware 1/2) share:
// the meter-model choice (by hand, or from the last digit of the gateway's
// version text at every attach), the poll timer and poll requests, the manual
// refresh, the link rule, the live page's scroll area with its header (model
// choice and refresh button) and the communication settings button. A panel
// adds its workers, its section tables and whatever else it shows.
//
// Link rule: the panel counts the worker's errors itself. From the second
// counted error without good data in between, every counted error stops the
// poll timer, blanks the values and emits comm_lost; every good result emits
// comm_ok (and restarts the poll timer after a loss). Texts that mark a
// problem with a value rather than with the link do not count. The requests
// sent beside the polls (the address tick, the dialogs', each one of a
// billing read) pass through the panel's one step for its own requests
// (HostPanel::request_heard) and count in the same row: each one the gateway
// leaves unanswered is one error, each one it answers ends the row and an
// outage; one that meets no link is the loss at once.
//
// A declared loss holds until the gateway answers: a time-out (of a poll,
// the address tick, a dialog's request, the Refresh button's poll) never
// ends it.
//
// A link that closed (its far end closed it, or a dialog's request found no
// link) is the loss itself, seen at once on every page and under every
// dialog, with nothing sent to find out.
//
// Polling runs only while the page it feeds shows, the link is up and no
// settings dialog is open; closing the dialog restarts the timer (first poll
// one interval later) only then. The settings dialog's read raises no box: a
// refused read empties the address field and the dialog's line names it, and
// Read without a client does nothing. While the dialog is open its address
// tick is the panel's only request: a tick that times out counts as one
// error, as a poll's would, and its answer ends a row of them.
//
// GUI thread only, except the worker, which lives in its own thread and is
// reached by queued signals.

#include "panels/common/panel_common.h"
#include "panels/meter/panel_dlms_map.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orlune {

class ScrollHintOverlay;

class DlmsGatewayPanel : public PanelStatusBase {
    Q_OBJECT
public:
    // ---- meter models
    enum class WorkerKind { Kt410m, Default };
    struct ModelInfo {
        QString display_name;
        WorkerKind worker_class;
    };
    static QString KT410M_MODEL_KEY();
    static QString DEFAULT_MODEL_KEY();
    // Selector order: the KT410M model first.
    static QStringList MODEL_ORDER();
    static const QHash<QString, ModelInfo> &MODEL_INFO();
    static std::optional<QString> _model_key_from_version(const QString &version_str);

    static QString value_placeholder();
    // Whether an error text marks a problem with a value (not counted)
    // rather than with the link.
    static bool is_non_fatal_message(const QString &msg);

    int module_uid() const override { return dlms::MODULE_UID; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;
    void resume_polling() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- state (read by tests and the host)
    QString _model_key;
    WorkerKind _worker_class;
    bool _auto_model = true;
    int _error_count = 0;
    int _error_threshold = 2;
    QTimer *_timer = nullptr;  // poll timer

    // ---- widgets
    QScrollArea *_scroll = nullptr;
    ScrollHintOverlay *_scroll_overlay = nullptr;
    QComboBox *model_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    QLabel *status_lbl = nullptr;
    QPushButton *btn_baud = nullptr;

    // ---- operations
    void _request_poll();
    void _manual_refresh();
    void _on_model_changed(int index);
    void _set_model(const QString &key, bool restart_worker);
    // The gateway's version read, on the worker's thread as a read of its
    // queue (behind the configure, ahead of the polls); `then` gets its
    // text on this thread, once what it heard has been counted, in the
    // session it was asked in only. False where nothing can be asked (no
    // client or worker, the model chosen by hand). `judged_first`: asked
    // after a silence before it, its own silence keeps the link's turn
    // until it is judged, and where it is the second in a row the link's
    // door closes at it, so nothing unasked of any thread goes out after.
    bool _ask_version(bool judged_first, std::function<void(const std::optional<QString> &)> then);
    // The model the version names, where it names one and the model is
    // not chosen by hand: true where the running worker is of another class.
    bool _follow_version(const std::optional<QString> &text);
    // The take's version read is in (`again`: asked once more after it
    // was held back).
    void _take_version(const std::optional<QString> &text, bool again);
    // The take's polls, once its answer has come (see after_loss_answered).
    void _start_polls();
    void _poll_now();
    // The settings dialog open as the link was taken, if any.
    QPointer<QDialog> _dialog_at_take;
    // The gateway answered (the answer that ends a loss among them): the
    // version read owed goes out, and the worker follows the model it names.
    void _ask_held_back_version();
    // The attach's version read was held back before it went out.
    bool _version_held_back = false;
    // The model has not followed the gateway's version in this attachment:
    // its read was held back or went unanswered. The next answer of the
    // gateway's sends it (the answer that ends a loss among them).
    bool _version_owed = false;
    virtual void _reset_sections() = 0;
    // `kind`: what the error tells of the link; the loss the count declares
    // carries the kind of the error that declared it.
    void _on_error(const QString &msg, CommFailureKind kind = CommFailureKind::Silence);
    CommFailureKind comm_failure_kind() const override
    {
        return _declaring_kind ? *_declaring_kind : PanelStatusBase::comm_failure_kind();
    }

Q_SIGNALS:
    void _sig_reset();

protected:
    // How the two hardware generations differ in what this base does.
    struct GatewayTraits {
        // The version text ends at its first NUL (hardware 1/2 pad it with
        // stray bytes after the NUL).
        bool version_stops_at_nul = false;
        // Object name of the model choice (the style sheets select on it).
        QString combo_object_name;
    };
    DlmsGatewayPanel(QWidget *parent, const QString &model_key, GatewayTraits traits);

    // The one font family of the panels' own fonts.
    static QFont gateway_font(int points, bool bold);

    QTimer *_polling_timer() const override { return _timer; }
    LabelDefaults _label_defaults() const override;
    // The link is closed: no count is needed to know it is lost.
    void report_link_failure(const QString &why) override { _declare_loss(why); }
    // The meter's one count of errors takes the silences of its own
    // requests too (the address tick, the dialogs, the billing read), so
    // two in a row, whichever sent them, declare the loss.
    void count_silence(const QString &why, quint64) override { _on_error(why); }
    void count_answer() override
    {
        _error_count = 0;
        take_answer_heard();
    }
    // That count is of the polls' errors since their last good data: one
    // section answered in a poll whose next section went silent is no good
    // data, so a single answer of the worker's does not end it.
    void worker_answer_heard() override {}
    // Nor does a single silence of the worker's add to it: its polls tell
    // their errors themselves.
    bool count_follows_every_request() const override { return false; }
    // A dialog's answer ends the outage as a good poll result does.
    void end_outage_on_answer() override;
    // While the take waits for an answer: the values blank, and where the
    // loss stands the status says so as a declared loss does.
    void show_values_unknown() override { _blank_values(); }
    void show_take_doubt_look(bool lost) override;
    void _resume_after_settings_dialog() override;

    // Whether the page the poll results feed is the one showing; polling
    // runs only then. The hardware-3 panel has a billing tab besides.
    virtual bool _live_page_shown() const { return true; }
    // Blank every shown value after the link was declared lost.
    virtual void _blank_values() = 0;
    // Extra clean-up of a detach (idle billing widgets).
    virtual void _after_detach() {}

    // Builders for _build_ui, in the order a panel calls them.
    QScrollArea *_make_scroll();
    // The live page's scroll area with its style.
    void _build_live_scroll();
    // The panel's main layout (no margins, no spacing) and the live scroll
    // area with its page, whose layout (margins and spacing 10) is returned;
    // *main receives the main layout.
    QVBoxLayout *_open_live_page(QVBoxLayout **main);
    // The four live section cards (made by `card` from a title and a section
    // key) on the live page, a stretch below them, and the page into the
    // live scroll area.
    void _close_live_page(QVBoxLayout *root, const std::function<QFrame *(const QString &, const QString &)> &card);
    // The header row: the title (when given) at the left, the model choice
    // and the refresh button at the right; added to root.
    void _build_header(QVBoxLayout *root, QLabel *title_in_row);
    // The hidden status label and the scroll hint of the live page.
    void _build_status_and_overlay();
    // The scroll hint's rail lies along the right edge of the live page,
    // where the header row ends in the refresh button: its visible part
    // starts below that button (a top margin in the rail's style), so the
    // button shows whole at the top of the page.
    void _keep_rail_below_header();
    // The bottom row with the communication settings button.
    QHBoxLayout *_build_settings_row();

    // A section card: a frame with its title over an empty grid, which
    // *grid receives; the caller sets the grid's columns.
    static QFrame *_card_with_grid(const QString &title, QGridLayout **grid);
    // The cards' part of the panel style: white cards with a light border,
    // their titles and row names in `text_colour`, values in a fixed-pitch
    // font (bold where `bold_values`), units (and, with `scale_column`, the
    // scales) in grey fixed-pitch.
    static QString card_style(const QString &text_colour, bool bold_values, bool scale_column);
    // A label that shows its text as plain text (texts from the gateway and
    // from profile files are never markup).
    static QLabel *_plain_label(const QString &text);
    // Takes every cell out of a section grid (the labels go later).
    static void _clear_grid(QGridLayout *grid);
    // Shows `values` (rows with a `name`) in a section entry (its grid, its
    // labels by row name, its order). When the names differ from those shown,
    // the grid is emptied, add_header() puts in what stands above the rows
    // and add_row(i, row) builds the cells of each new name and returns its
    // labels; then fill(i, row, labels) writes every row by name (labels
    // empty for a name it has none for).
    template <typename Entry, typename Rows, typename AddHeader, typename AddRow, typename Fill>
    static void _show_section_rows(Entry &entry, const Rows &values, AddHeader add_header, AddRow add_row,
                                   Fill fill)
    {
        QSet<QString> names;
        for (const auto &r : values)
            names.insert(r.name);
        if (names != QSet<QString>(entry.order.cbegin(), entry.order.cend())) {
            _clear_grid(entry.grid);
            entry.rows.clear();
            entry.order.clear();
            add_header();
            for (int i = 0; i < values.size(); ++i) {
                if (entry.rows.contains(values[i].name))
                    continue;
                entry.rows.insert(values[i].name, add_row(i, values[i]));
                entry.order.append(values[i].name);
            }
        }
        for (int i = 0; i < values.size(); ++i)
            fill(i, values[i], entry.rows.value(values[i].name));
    }
    // Empties every section (grid, rows, order) of a panel's registry.
    template <typename Entries>
    static void _clear_sections(Entries &entries)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            _clear_grid(it->grid);
            it->rows.clear();
            it->order.clear();
        }
    }

    // A good poll result arrived: resets the error count, leaves the lost
    // state and emits comm_ok. Returns whether the link was down.
    bool _accept_good_result();
    // After the rows are shown: status, title, and polling again when the
    // good result ended an outage.
    void _after_good_result(bool was_down);

    void _start_polling(bool poll_now);
    void _restart_worker();

    // The worker class of the running worker (set by create_worker).
    std::optional<WorkerKind> _running_kind;

private:
    // The link-lost state: polls stop, the values blank, the host hears
    // comm_lost(msg).
    void _declare_loss(const QString &msg, CommFailureKind kind = CommFailureKind::Silence);
    // Set while the comm_lost of a loss the count declared goes out.
    std::optional<CommFailureKind> _declaring_kind;

    GatewayTraits _traits;
    QString _rail_style;    // the rail's own style, without the top margin
    int _rail_inset = -1;   // the top margin in force
};

} // namespace orlune
