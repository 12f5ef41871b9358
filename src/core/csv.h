#pragma once
// The program's one CSV dialect (RFC 4180): comma-separated, rows ending in
// CR LF, UTF-8 without a byte-order mark. A field is quoted only when it holds
// a comma, a double quote, CR or LF; a quote inside a quoted field is doubled.
//
// Writing never changes a cell's text. Spreadsheets run a cell that starts
// with = + - @ as a formula, so callers that export text a user opens in one
// pass their text cells through csv_formula_guard() first.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace orlune {

// One field as it stands in a row: quoted and with doubled quotes only when needed.
QString csv_field(const QString &cell);
// One whole row, CR LF at the end.
QString csv_row(const QStringList &cells);

// A text cell that starts with = + - or @ and is not a number gets a leading
// apostrophe, which spreadsheets show as a text marker instead of running the
// cell. Numbers ("-5", "+1.5e3") and every other text pass unchanged.
QString csv_formula_guard(const QString &cell);
QStringList csv_formula_guard(const QStringList &cells);

// Writes rows to an open device as UTF-8. With `byte_order_mark` the first
// row is preceded by the UTF-8 mark, which spreadsheets need to read
// non-ASCII text right. The first failed write sticks: later rows are not
// written and ok() stays false.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice *device, bool byte_order_mark = false);
    bool write_row(const QStringList &cells);
    bool ok() const { return _error.isEmpty(); }
    // The device's description of the first failed write; empty while ok().
    QString error() const { return _error; }

private:
    QIODevice *_device;
    bool _pending_mark;
    QString _error;
};

struct CsvParseResult {
    QList<QStringList> rows;
    // False when the text ends inside a quoted field; rows then still holds
    // everything read, the open field ending at the end of the text.
    bool ok = true;
};

// Reads CSV text: fields may be quoted and then hold commas, doubled quotes
// and line breaks; rows may end in CR LF, LF or a lone CR; a final line end
// adds no row. An empty line is a row of one empty field. A UTF-8 byte-order
// mark at the start is skipped.
CsvParseResult csv_parse(const QString &text);
CsvParseResult csv_parse_utf8(const QByteArray &bytes);

} // namespace orlune
