// Modbus exception responses explained in plain words: which code a failure
// carries, and what it means for the device, the register and the link.

#include "tools/field_diagnostics.h"

#include "core/scramble.h"
#include "core/count_text.h"

#include <QRegularExpression>

namespace orlune {

namespace {

// Turns the digits a pattern captured into a number: "0x0B" is read as hexadecimal and gives 11,
// "11" as decimal and gives 11 too. The value is not limited to the known codes, so "200" comes
// back as 200 and later lands in the generic row of the diagnosis.
std::optional<int> convert_capture(const QString &captured)
{
    bool ok = false;
    int value = 0;
    // The capture is lowered for this test because the patterns also let "0X" through; toInt in
    // base 10 would reject either prefix.
    if (captured.toLower().startsWith(SL("0x")))
        value = captured.mid(2).toInt(&ok, 16);
    else
        value = captured.toInt(&ok, 10);
    // Digits too large for an int fail here, so the caller goes on to its next way of finding a
    // code instead of using a wrong number.
    if (!ok)
        return std::nullopt;
    return value;
}

// Expects the code in capture group 1 of `re`. A pattern added later must keep the number there,
// or the wrong part of the text is converted.
std::optional<int> code_by_pattern(const QString &text, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(text);
    // A group that took no part in the match has a start of -1, which counts as no code.
    if (!m.hasMatch() || m.capturedStart(1) < 0)
        return std::nullopt;
    return convert_capture(m.captured(1));
}

// Last resort for a text without a number after the word "exception": looks for a hex code or a
// standard phrase anywhere in it and returns the code of the first row that fits.
std::optional<int> code_by_keywords(const QString &text)
{
    // The order of the rows carries meaning. "negative acknowledge" also contains "acknowledge",
    // so row 7 must stay ahead of row 5; otherwise a refusal would be explained as an accepted
    // request.
    struct Row {
        int code;
        QStringList keywords;
    };
    // Highest code first: a text naming several codes gives the highest.
    const Row rows[] = {
        {12, {SL("0x0c")}},
        {11, {SL("0x0b"), SL("gateway target device failed")}},
        {10, {SL("0x0a"), SL("gateway path unavailable")}},
        {9, {SL("0x09")}},
        {8, {SL("0x08"), SL("memory parity error")}},
        {7, {SL("0x07"), SL("negative acknowledge"), SL("nak")}},
        {6, {SL("0x06"), SL("server device busy"), SL("slave device busy")}},
        {5, {SL("0x05"), SL("acknowledge")}},
        {4, {SL("0x04"), SL("server device failure"), SL("slave device failure")}},
        {3, {SL("0x03"), SL("illegal data value")}},
        {2, {SL("0x02"), SL("illegal data address")}},
        {1, {SL("0x01"), SL("illegal function")}},
    };
    // The keywords are all lower case, so the text is lowered once and a plain substring search
    // does the rest. A new keyword has to be lower case as well, or it can never match.
    const QString lower = text.toLower();
    for (const Row &row : rows)
        for (const QString &kw : row.keywords)
            if (lower.contains(kw))
                return row.code;
    return std::nullopt;
}

} // namespace

// Tries the most exact reading first: the two numeric patterns, then the keywords. "Modbus
// exception 2: illegal data value" therefore gives 2, the stated number, although the phrase alone
// would give 3.
std::optional<int> parse_modbus_exception_code(const QString &text)
{
    // "Modbus exception 2: ..." as our own client words it, "exception code 0x02" elsewhere.
    static const QRegularExpression first(SL("[Ee]xception(?: [Cc]ode)?[ :=#]+(0[xX][0-9A-Fa-f]+|[0-9]+)"));
    // Catches looser spellings that the first pattern misses, such as "exc_code=2" (2) or
    // "EXCEPTION(0x0B)" (11). The closing word boundary rejects a number that runs on into
    // letters, so "exc 5ms" yields no code here.
    static const QRegularExpression second(SL("(?:exception|exc)[ _-]?(?:code)?[ :=#(]*(0x[0-9a-f]+|[0-9]+)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (auto code = code_by_pattern(text, first))
        return code;
    if (auto code = code_by_pattern(text, second))
        return code;
    return code_by_keywords(text);
}

// A code the device sent wins over anything in the wording. Only a result that is not an exception
// response has its description searched, and that may well end without a code.
std::optional<int> parse_modbus_exception_code(const ModbusResult &result)
{
    if (result.is_exception())
        return result.exception_code;
    return parse_modbus_exception_code(result.describe());
}

std::optional<int> parse_modbus_exception_code(const ModbusResult *result)
{
    // A null result means no code is known, the same answer as for a text that names none; callers
    // need not tell the two apart.
    if (!result)
        return std::nullopt;
    return parse_modbus_exception_code(*result);
}

// Fills one row of texts per code. `reg_addr` is the one-based address from the settings, not the
// address sent on the wire, so that the user finds the same number in the advice and in the
// channel's settings. `endpoint` appears only in the gateway rows, 10 to 12; the other rows speak
// of the unit id.
ModbusDiagnosis format_modbus_exception_diagnosis(std::optional<int> exc_code, const QString &endpoint, int dev_id,
                                                  int reg_addr, int reg_type, int cnt, const QString &raw_err)
{
    const QString dev = QString::number(dev_id);
    // A missing code becomes -1, which no case handles, so it takes the same default path as an
    // unlisted code such as 13.
    switch (exc_code.value_or(-1)) {
    case 1:
        return {SL("Illegal Function"),
                SL("Device %1 does not support the function code used to read register type %2 "
                   "(1 coils, 2 discrete inputs, 3 holding, 4 input registers).")
                    .arg(dev)
                    .arg(reg_type),
                SL("Choose the register type the device documents for this value; not every device offers all four.")};
    case 2:
        return {SL("Illegal Data Address"),
                SL("Device %1 has no register at address %2 (as configured, counting from 1), or the range read "
                   "runs past the end of its register map.")
                    .arg(dev)
                    .arg(reg_addr),
                SL("Check the register map: many manuals count from 0 or from 40001; try the address one lower "
                   "or higher.")};
    // The count is worded for registers and bits alike, because this code can answer a read of any
    // register type.
    case 3:
        return {SL("Illegal Data Value"),
                SL("Device %1 refused the request's values: a count of %2 is not accepted at this address, or the "
                   "data type spans more registers than the device allows.")
                    .arg(dev)
                    .arg(count_text(cnt, SL("%1 register or bit"), SL("%1 registers or bits"))),
                SL("Read fewer registers or choose a data type of the size the device documents.")};
    case 4:
        return {SL("Server Device Failure"),
                SL("Device %1 hit an unrecoverable error while it worked on the request: an internal fault, "
                   "not a problem of the link.")
                    .arg(dev),
                SL("Power-cycle the device and check its own diagnostics or status LEDs.")};
    case 5:
        return {SL("Acknowledge"),
                SL("Device %1 accepted the request but needs a long time to complete it (for example a "
                   "programming command); no data came back yet.")
                    .arg(dev),
                SL("Wait and read again later; lengthen the poll interval if the device is often busy with "
                   "long commands.")};
    case 6:
        return {SL("Server Device Busy"),
                SL("Device %1 is busy with a long-running command and cannot answer this request now.").arg(dev),
                SL("Retry after a pause; lengthen the poll interval or the time-out.")};
    case 7:
        return {SL("Negative Acknowledge"),
                SL("Device %1 cannot carry out the requested program function (negative acknowledge).").arg(dev),
                SL("Check the device manual for the conditions under which this function is allowed.")};
    case 8:
        return {SL("Memory Parity Error"),
                SL("Device %1 found a parity error in its own memory while it read the extended file area.")
                    .arg(dev),
                SL("The device may need service: power-cycle it and, if the error stays, contact its maker.")};
    case 9:
        return {SL("Unknown Exception 9"),
                SL("Device %1 answered with exception code 9, which the Modbus standard does not define.")
                    .arg(dev),
                SL("Look the code up in the device manual; some makers use it for their own conditions.")};
    // From here to code 12 the answer concerns a gateway rather than the device itself, so the
    // texts name the gateway's endpoint and use the unit id for the device behind it.
    case 10:
        return {SL("Gateway Path Unavailable"),
                SL("The gateway at %1 could not set up a path to the target device: it is misconfigured or "
                   "overloaded.")
                    .arg(endpoint),
                SL("Check the gateway's routing table for this unit id and its serial settings.")};
    case 11:
        return {SL("Gateway Target Failed"),
                SL("The gateway at %1 forwarded the request, but device %2 behind it did not answer: it may be "
                   "off, unwired, or at another unit id or serial setting.")
                    .arg(endpoint, dev),
                SL("Check that unit %1 is powered and wired on the gateway's serial side, and that baud rate, "
                   "parity and unit id match the device.")
                    .arg(dev)};
    case 12:
        return {SL("Gateway Exception 12"),
                SL("The gateway at %1 answered with exception code 12, which the Modbus standard does not "
                   "define; it usually reports a fault on its serial side.")
                    .arg(endpoint),
                SL("Check the gateway's manual and its serial link to unit %1.").arg(dev)};
    default:
        break;
    }
    // The failure's own text is preferred because it says more than a number. Without it, code 13
    // reads "Exception code 13", and no code at all shows the placeholder in place of the number.
    const QString what = !raw_err.isEmpty()
                             ? raw_err
                             : SL("Exception code ") + (exc_code ? QString::number(*exc_code) : fdiag::PLACEHOLDER());
    return {SL("Modbus Exception"), SL("The request failed: %1").arg(what),
            SL("Check the unit id, register address and type against the device manual.")};
}

} // namespace orlune
