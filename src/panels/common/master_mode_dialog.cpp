#include "panels/common/master_mode_dialog.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/common/panel_common.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {

// Re-read shortly after a write, so the dialog shows what the module took.
constexpr int RE_READ_DELAY_MS = 300;

QString status_style(const QString &colour)
{
    return SL("QLabel { color: %1; font-weight: bold; padding: 4px; }").arg(colour);
}

} // namespace

std::optional<QString> check_master_mode_config(const MasterModeConfig &cfg, int max_channels)
{
    if (cfg.register_type < 0 || cfg.register_type > 1)
        return SL("The register type %1 is not one of 0 and 1.").arg(cfg.register_type);
    if (cfg.data_type < 0 || cfg.data_type > 2)
        return SL("The data type %1 is not one of 0 to 2.").arg(cfg.data_type);
    if (cfg.start_address < 0 || cfg.start_address > 65535)
        return SL("The start address %1 is outside 0 to 65535.").arg(cfg.start_address);
    if (cfg.channel_count < 1 || cfg.channel_count > max_channels)
        return SL("The channel count %1 is not one of 1 to %2.").arg(cfg.channel_count).arg(max_channels);
    return std::nullopt;
}

MasterModeConfigDialog::MasterModeConfigDialog(QWidget *parent, MasterModeHost *host, Options options)
    : QDialog(parent), _host(host), _options(options)
{
    setWindowTitle(SL("Master mode settings"));
    setModal(false);
    resize(560, 300);
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; } QLabel { color: %3; }"
                     " QPushButton { padding: 6px 14px; font-weight: bold; color: %4; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR));
    _build_ui();
    _read_once();
}

void MasterModeConfigDialog::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(8);
    auto *heading = new QLabel(SL("What the module polls when it runs as bus master (HR %1-%2)")
                                   .arg(40001 + _options.first_register)
                                   .arg(40001 + _options.first_register + 3),
                               this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    main->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    register_type_combo = new QComboBox(this);
    register_type_combo->addItem(SL("0 - Holding registers"), 0);
    register_type_combo->addItem(SL("1 - Input registers"), 1);
    data_type_combo = new QComboBox(this);
    data_type_combo->addItem(SL("0 - 16-bit integer"), 0);
    data_type_combo->addItem(SL("1 - 32-bit float"), 1);
    data_type_combo->addItem(SL("2 - 32-bit float, words swapped"), 2);
    start_address_edit = new QLineEdit(SL("0"), this);
    start_address_edit->setAlignment(Qt::AlignCenter);
    start_address_edit->setValidator(new QIntValidator(0, 65535, this));
    channel_count_combo = new QComboBox(this);
    for (int n = 1; n <= _options.max_channels; ++n)
        channel_count_combo->addItem(n == 1 ? SL("1 channel") : SL("%1 channels").arg(n), n);
    grid->addWidget(new QLabel(SL("Register type:"), this), 0, 0);
    grid->addWidget(register_type_combo, 0, 1);
    grid->addWidget(new QLabel(SL("Data type:"), this), 1, 0);
    grid->addWidget(data_type_combo, 1, 1);
    grid->addWidget(new QLabel(SL("Start address:"), this), 2, 0);
    grid->addWidget(start_address_edit, 2, 1);
    grid->addWidget(new QLabel(SL("Channel count:"), this), 3, 0);
    grid->addWidget(channel_count_combo, 3, 1);
    grid->setColumnStretch(1, 1);
    main->addLayout(grid);
    main->addStretch(1);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    btn_read = new QPushButton(SL("Read"), this);
    btn_write = new QPushButton(SL("Write"), this);
    connect(btn_read, &QPushButton::clicked, this, [this] { _read_once(); });
    connect(btn_write, &QPushButton::clicked, this, [this] { _write_clicked(); });
    row->addWidget(btn_read);
    row->addWidget(btn_write);
    main->addLayout(row);

    _status_lbl = new QLabel(this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    _status_lbl->setWordWrap(true);
    main->addWidget(_status_lbl);
}

void MasterModeConfigDialog::_show_status(const QString &msg, bool ok)
{
    const PanelTheme &t = theme();
    _status_lbl->setStyleSheet(status_style(ok ? t.ONLINE_COLOR : t.ERROR_COLOR));
    _status_lbl->setText(msg);
}

bool MasterModeConfigDialog::_read_once()
{
    QString error;
    const auto cfg = _host->read_master_mode_config(&error);
    if (!cfg) {
        _show_status(error.isEmpty() ? SL("Reading the master mode settings failed.") : error, false);
        return false;
    }
    // A value no item carries shows no item, so a write cannot pass it on
    // unnoticed.
    register_type_combo->setCurrentIndex(register_type_combo->findData(cfg->register_type));
    data_type_combo->setCurrentIndex(data_type_combo->findData(cfg->data_type));
    start_address_edit->setText(QString::number(cfg->start_address));
    channel_count_combo->setCurrentIndex(channel_count_combo->findData(cfg->channel_count));
    _show_status(SL("Master mode settings read."));
    return true;
}

MasterModeConfigDialog::WriteOutcome MasterModeConfigDialog::_write_clicked()
{
    if (register_type_combo->currentIndex() < 0 || data_type_combo->currentIndex() < 0 ||
        channel_count_combo->currentIndex() < 0) {
        _show_status(SL("Choose a register type, a data type and a channel count first."), false);
        return WriteOutcome::Refused;
    }
    MasterModeConfig cfg;
    cfg.register_type = register_type_combo->currentData().toInt();
    cfg.data_type = data_type_combo->currentData().toInt();
    cfg.channel_count = channel_count_combo->currentData().toInt();
    bool overflow = false;
    const auto start = parse_decimal_int(start_address_edit->text().trimmed(), &overflow);
    if (!start || *start < 0 || *start > 65535) {
        _show_status(SL("The start address must be a whole number from 0 to 65535."), false);
        return WriteOutcome::Refused;
    }
    cfg.start_address = static_cast<int>(*start);
    QString error;
    if (!_host->write_master_mode_config(cfg, &error)) {
        _show_status(error, false);
        return WriteOutcome::Failed;
    }
    _show_status(SL("Master mode settings written."));
    QTimer::singleShot(RE_READ_DELAY_MS, this, [this] { _read_once(); });
    return WriteOutcome::Written;
}

} // namespace orlune
