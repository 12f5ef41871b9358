#include "panels/sensor/panel_qor_vek1_dialogs.h"

#include "base/constants.h"
#include "core/scramble.h"
#include "base/theme.h"
#include "panels/common/panel_common.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orlune::qor_vek1 {

namespace {

QLabel *heading(const QString &text)
{
    auto *l = new QLabel(text);
    l->setFont(QFont(base_font_family(), 11, QFont::Bold));
    // A font wider than ours wraps the line rather than widening the dialog.
    l->setWordWrap(true);
    return l;
}

QLabel *note(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setStyleSheet(SL("QLabel { color: #6b7785; font-size: 11px; }"));
    return l;
}

QString cancel_text() { return SL("Cancel"); }

// A list that takes the width its dialog gives it rather than the width of
// its longest entry: the chosen entry, when longer, is cut with an ellipsis
// (the open list shows every entry whole), and each entry's full text is its
// tool tip, as the closed list's is the chosen one's.
class FittedComboBox : public QComboBox {
public:
    FittedComboBox()
    {
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(12);
        connect(this, &QComboBox::currentIndexChanged, this, [this] { setToolTip(currentText()); });
    }
    void add_entry(const QString &text, const QVariant &data)
    {
        addItem(text, data);
        setItemData(count() - 1, text, Qt::ToolTipRole);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

} // namespace

SensorConfigDialog::SensorConfigDialog(QWidget *parent, std::optional<int> current_type)
    : QDialog(parent), selected_type(current_type.value_or(-1))
{
    setWindowTitle(SL("Sensor type"));
    setModal(true);
    resize(350, DESIGNED_HEIGHT);
    const ThemeColors &c = Theme();
    setStyleSheet(SL("QDialog { background: %1; color: %2; } QLabel { color: %3; }")
                      .arg(c.BG_COLOR, c.TEXT_COLOR, c.TEXT_COLOR));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(heading(SL("Choose the module's sensor type:")));
    auto *list = new FittedComboBox;
    combo = list;
    // The entry's position is the type it writes.
    const QStringList types = {SL("0: four temperatures"), SL("1: temperature and humidity"),
                               SL("2: temperature, humidity and pressure"), SL("3: one value (0-100)")};
    for (int type = 0; type < types.size(); ++type)
        list->add_entry(types[type], type);
    combo->setStyleSheet(SL("QComboBox { padding: 4px 8px; min-height: 24px; }"));
    layout->addWidget(combo);
    // A type the module did not give, or one the list does not offer,
    // chooses no entry: nothing is written until the user picks one.
    _fields.add(combo, SL("the sensor type"));
    const bool listed = current_type && _fields.show_read(combo, *current_type);
    unknown_label = new QLabel(this);
    unknown_label->setWordWrap(true);
    unknown_label->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; }").arg(theme().WARNING_COLOR));
    if (!current_type)
        unknown_label->setText(SL("The module did not give its sensor type (HR 40001), so it is not known. "
                                  "Choose the type to write."));
    else if (!listed)
        unknown_label->setText(SL("The module reports sensor type %1, none of the types offered. Choose the type "
                                  "to write.")
                                   .arg(*current_type));
    unknown_label->setVisible(!listed);
    layout->addWidget(unknown_label);
    layout->addWidget(note(SL("The type is written to the module and read back; the rows follow what the "
                              "module reports.")));
    auto *row = new QHBoxLayout;
    btn_apply = new QPushButton(SL("Write type"));
    btn_cancel = new QPushButton(cancel_text());
    row->addWidget(btn_apply);
    row->addWidget(btn_cancel);
    layout->addLayout(row);
    // The type given at opening is the module's the panel held then: once
    // the panel stands for another module it is no choice for that one.
    // Without a link there is nothing to write to, nor a type to see.
    _fields.set_module_note_with_step(unknown_label, SL("Choose the type to write, or close and open the dialog "
                                                        "again to see the type the module reports."));
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _fields.follow_link_line(unknown_label, [this](const QString &text) {
        unknown_label->setText(text);
        unknown_label->setVisible(!text.isEmpty());
        _fit_to_text();
    });
    _fields.on_module_change([this] {
        selected_type = -1;
        unknown_label->setText(_fields.module_note_text());
        unknown_label->setVisible(true);
        btn_apply->setEnabled(combo->currentIndex() >= 0);
        _fit_to_text();
    });
    // Without a chosen entry there is nothing to write.
    btn_apply->setEnabled(combo->currentIndex() >= 0);
    connect(combo, &QComboBox::currentIndexChanged, this, [this](int i) { btn_apply->setEnabled(i >= 0); });
    connect(btn_apply, &QPushButton::clicked, this, &SensorConfigDialog::on_apply);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SensorConfigDialog::on_apply()
{
    // Over a lost link the type would go nowhere: the dialog stays, and
    // says how to get the link back.
    if (const auto lost = _fields.link_lost_text()) {
        unknown_label->setText(*lost);
        unknown_label->setVisible(true);
        _fit_to_text();
        return;
    }
    // An entry shown for a module the panel no longer holds is not known.
    if (combo->currentIndex() < 0 || !_fields.known(combo))
        return;
    selected_type = combo->currentIndex();
    accept();
}

void SensorConfigDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only now do the labels have the fonts their style sheets give them.
    _fit_to_text();
}

void SensorConfigDialog::_fit_to_text()
{
    if (!isVisible())
        return;
    // The layout takes in what the line shows now (a line just hidden
    // still holds the dialog's minimum up until it does).
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    // As tall as the text needs, never below the height the dialog is
    // designed for: a line that went gives back what it took, so no empty
    // band stands where it was.
    const int fitted = std::max(DESIGNED_HEIGHT, needed);
    if (fitted != height())
        resize(width(), fitted);
}

DataTypeDialog::DataTypeDialog(QWidget *parent, bool is_float) : QDialog(parent), use_float(is_float)
{
    setWindowTitle(SL("Data type"));
    setModal(true);
    resize(360, 220);
    const ThemeColors &c = Theme();
    setStyleSheet(SL("QDialog { background: %1; color: %2; } QLabel { color: %3; } QRadioButton { color: %4; }")
                      .arg(c.BG_COLOR, c.TEXT_COLOR, c.TEXT_COLOR, c.TEXT_COLOR));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(heading(SL("Read the values as:")));
    rb_int = new QRadioButton(SL("Integers (30001-30004)"), this);
    rb_float = new QRadioButton(SL("Floats (30011-30018)"), this);
    (is_float ? rb_float : rb_int)->setChecked(true);
    layout->addWidget(rb_int);
    layout->addWidget(rb_float);
    layout->addWidget(note(SL("Only the panel changes: the module offers both forms at all times.")));
    layout->addStretch();
    auto *row = new QHBoxLayout;
    btn_apply = new QPushButton(SL("Apply"));
    btn_cancel = new QPushButton(cancel_text());
    row->addWidget(btn_apply);
    row->addWidget(btn_cancel);
    layout->addLayout(row);
    connect(btn_apply, &QPushButton::clicked, this, &DataTypeDialog::on_apply);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DataTypeDialog::on_apply()
{
    use_float = rb_float->isChecked();
    accept();
}

} // namespace orlune::qor_vek1
