#pragma once
// The meter gateway's workers. One poll cycle reads the four value blocks of
// the selected meter model with their scaler blocks (seven requests) and
// delivers all four sections at once, or one error text and nothing else;
// it ends at its first value or identification block the gateway does not
// answer. A scaler block that yields no registers, unanswered as well as
// refused, gives way to the model's defaults and the cycle goes on (its
// next request waits its turn behind whatever other threads asked
// meanwhile). A billing read reads the ready coil, the record count and the
// value and scaler/unit areas in chunks of 60 registers; each of its
// requests is told to the panel as it comes back, so its silences count
// with the panel's.
//
// GatewayWorkerBase is what these workers share with those of gateway
// hardware 2 (panel_dlms_h2_worker.h): the busy flag of one cycle, the poll
// step around it, reset and stop, the failure signal and texts, and the
// identification read.
//
// Threading: a worker lives in its panel's thread and runs one request at a
// time; the panel reaches it through queued signals only. stop() (the shared
// request_stop) is safe from any thread.

#include "panels/common/panel_worker_base.h"
#include "panels/meter/panel_dlms_map.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace orlune {

class GatewayWorkerBase : public PanelWorkerBase {
    Q_OBJECT
public:
    explicit GatewayWorkerBase(QObject *parent = nullptr) : PanelWorkerBase(parent) {}

    bool busy() const { return _busy.load(); }
    // The texts the cycles send for a value block that could not be read;
    // all of them count as communication failures on the panel.
    static QString ident_block_failed();
    static QString energy_block_failed();
    static QString demand_block_failed();
    static QString instant_block_failed();
    // The text a cycle sends for a block that came with fewer words than
    // its rows need.
    static QString short_answer_text(int ref, int got, int needed);
    // Shown for an identification text the gateway left empty.
    static QString empty_text_placeholder();

public Q_SLOTS:
    // Clears the busy and stop flags (a manual refresh, a reconnect).
    void reset();
    void stop() { request_stop(); }

Q_SIGNALS:
    // A cycle that failed: its text, and what the request that failed it
    // told of the link (an answer the cycle could not use is an invalid
    // answer, not a silence).
    void error(const QString &message, orlune::CommFailureKind kind);

protected:
    // One cycle, run by the poll step under the busy flag: it emits its
    // result and returns true, or returns false with *failure set and
    // nothing emitted; the step then sends `error`. It ends at its first
    // request the gateway does not answer (no answer in time, a lost link).
    virtual bool _run_cycle(QString *failure) = 0;

    // The identification block at 30001: the serial number (words 0-7) and
    // the version text (word 8), each ending at its first NUL and the
    // placeholder when empty. `count` words are read (a layout may read
    // more than these two texts use). nullopt with *failure: the link's
    // error, the identification text when the gateway gives no words, or
    // the short-answer text when it gives fewer than nine.
    struct IdentTexts {
        QString serial;
        QString version;
    };
    std::optional<IdentTexts> _read_ident(int count, QString *failure);

    // Shared by a cycle and a billing read, which never overlap (both run
    // in the worker's thread, one slot at a time; the link's turn orders
    // their requests against every other thread's).
    std::atomic_bool _busy{false};
    // A pressed billing read may be taken between the requests of a cycle:
    // the busy flag belongs to the cycle under way, so the click runs with
    // it set aside and hands it back after.
    void run_click_job(const std::function<void()> &job) override
    {
        const bool cycle_busy = _busy.exchange(false);
        job();
        _busy.store(cycle_busy);
    }

    // What the running cycle's failure tells of the link: the witness hears
    // each request the cycle sends and keeps the kind of the latest that
    // failed; a cycle that cannot use an answer says so itself.
    dlms::RequestWitness cycle_witness();
    void cycle_answer_unusable() { _cycle_failure = CommFailureKind::InvalidAnswer; }
    CommFailureKind _cycle_failure = CommFailureKind::Silence;

private:
    bool poll_step(int step) final;
    bool step_timed(int) const final { return false; }
};

class DlmsBaseWorker : public GatewayWorkerBase {
    Q_OBJECT
public:
    explicit DlmsBaseWorker(QObject *parent = nullptr) : GatewayWorkerBase(parent) {}

public Q_SLOTS:
    // `silences_to_loss`: how many requests in a row the gateway may leave
    // unanswered before the panel declares the link lost (the panel's count
    // of errors so far taken off); the read sends nothing after that one.
    void read_billing(int silences_to_loss = 2);

Q_SIGNALS:
    void data_ready(const orlune::SectionMap &sections);
    // A record count the gateway refused or answered without a value comes
    // as a status with the error flag, naming what the gateway did.
    void billing_status(const orlune::BillingStatus &status);
    void billing_data_ready(const orlune::SectionRows &records);
    // The values or scalers refused or answered with what cannot be used
    // (named as the module's refusal or its answer not valid, with the
    // reason), or a count the register map cannot hold.
    void billing_error(const QString &message);
    // The result of one request of a billing read, sent once per request
    // as soon as it is in, before the read's status, records or error;
    // `request` names what it read and where ("the billing record count at
    // IR 30200"). A read that stops at a failed request sends no more.
    void billing_request_heard(const orlune::ModbusResult &result, const QString &request);
    // The read stopped at a request the gateway did not answer, or one that
    // met no link (or it found no client: `last` a link failure, `request`
    // empty): sent in place of billing_error, after that request's
    // billing_request_heard. The panel words it from what that silence made
    // of its link.
    void billing_unanswered(const orlune::ModbusResult &last, const QString &request);

protected:
    // Where a meter model keeps its values: block sizes, the offsets of its
    // 32-bit values in each block, the row labels and the scalers that stand
    // in for a scaler block that yields no registers (refused or
    // unanswered).
    struct ValueBlock {
        int ref = 0;
        int count = 0;
        QVector<int> offsets;    // first word of each value in the block
        QStringList labels;      // one per offset
        QVector<int> defaults;   // scaler, unit pairs in the scaler block's order
        // Words of the scaler block. It mirrors only the values, so it can be
        // shorter than the value block (the demand dates have no scaler), and
        // a gateway that maps just those words refuses a longer read.
        int scaler_count = 0;
    };
    struct ModelLayout {
        int ident_count = 9;
        ValueBlock energy;
        ValueBlock demand;
        int active_date_offset = 4;   // year, month, day of the active demand
        int apparent_date_offset = 7; // ... of the apparent demand
        ValueBlock instant;
    };
    virtual const ModelLayout &layout() const = 0;

    static QString date_text(int year, int month, int day);

private:
    // One full cycle: the section map, or nullopt with *failure set (no
    // partial result is ever delivered).
    std::optional<SectionMap> read_cycle(QString *failure);
    // other_words_used: words past the 32-bit values that the cycle reads
    // from the value block (the demand dates), as a length from its start.
    bool read_values(const ValueBlock &block, const QString &failure_text, int other_words_used,
                     QVector<quint16> *values, QVector<quint16> *scalers, QString *failure);
    bool _run_cycle(QString *failure) override;
};

// The default meter model: 2 energy rows, 4 demand rows, 7 instantaneous rows.
class DlmsWorker : public DlmsBaseWorker {
    Q_OBJECT
public:
    using DlmsBaseWorker::DlmsBaseWorker;

protected:
    const ModelLayout &layout() const override;
};

// The KT410M model: 8 energy rows, 4 demand rows, 15 instantaneous rows.
class DlmsKt410mWorker : public DlmsBaseWorker {
    Q_OBJECT
public:
    using DlmsBaseWorker::DlmsBaseWorker;

protected:
    const ModelLayout &layout() const override;
};

} // namespace orlune
