#include "core/csv.h"

#include <QIODevice>
#include <QRegularExpression>

namespace orlune {

QString csv_field(const QString &cell)
{
    bool needs_quotes = false;
    for (const QChar c : cell) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes)
        return cell;
    QString out;
    out.reserve(cell.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : cell) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString csv_row(const QStringList &cells)
{
    QString out;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += csv_field(cells[i]);
    }
    out += QLatin1String("\r\n");
    return out;
}

QString csv_formula_guard(const QString &cell)
{
    if (cell.isEmpty())
        return cell;
    const QChar first = cell.front();
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-') && first != QLatin1Char('@'))
        return cell;
    // A plain decimal number, sign and exponent allowed, is data, not a formula.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(cell).hasMatch())
        return cell;
    return QLatin1Char('\'') + cell;
}

QStringList csv_formula_guard(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out << csv_formula_guard(c);
    return out;
}

CsvWriter::CsvWriter(QIODevice *device, bool byte_order_mark) : _device(device), _pending_mark(byte_order_mark) {}

bool CsvWriter::write_row(const QStringList &cells)
{
    if (!ok())
        return false;
    if (!_device || !_device->isWritable()) {
        _error = QStringLiteral("device not open for writing");
        return false;
    }
    QByteArray bytes = csv_row(cells).toUtf8();
    if (_pending_mark) {
        bytes.prepend("\xEF\xBB\xBF");
        _pending_mark = false;
    }
    if (_device->write(bytes) != bytes.size()) {
        _error = _device->errorString();
        if (_error.isEmpty())
            _error = QStringLiteral("short write");
        return false;
    }
    return true;
}

CsvParseResult csv_parse(const QString &text)
{
    CsvParseResult result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n > 0 && text[0] == QChar(0xFEFF))
        i = 1;
    if (i >= n)
        return result;

    QStringList row;
    QString field;
    bool in_quotes = false;
    bool row_open = false;
    while (i < n) {
        const QChar c = text[i];
        if (in_quotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                in_quotes = false;
                ++i;
                continue;
            }
            field += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            in_quotes = true;
            row_open = true;
            ++i;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            row_open = true;
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            row << field;
            field.clear();
            result.rows << row;
            row.clear();
            row_open = false;
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++i;
        } else {
            field += c;
            row_open = true;
            ++i;
        }
    }
    if (in_quotes)
        result.ok = false;
    if (row_open || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        result.rows << row;
    }
    return result;
}

CsvParseResult csv_parse_utf8(const QByteArray &bytes)
{
    return csv_parse(QString::fromUtf8(bytes));
}

} // namespace orlune
