#include "app/release_check.h"

#include "core/count_text.h"
#include "core/json_read.h"
#include "core/message_box.h"
#include "core/scramble.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>

namespace orlune {

namespace {

constexpr int TIMEOUT_MS = 3000;
// A release description is a few hundred bytes; anything far larger is not one.
constexpr qint64 MAX_BODY_BYTES = 1024 * 1024;
// The body goes to the log for support, but never a flood of it.
constexpr int MAX_LOGGED_BODY = 2000;

QString k_latest() { return SL("latest_version"); }
QString k_notes() { return SL("release_notes"); }
QString k_fixes() { return SL("bug_fixes"); }
QString k_message() { return SL("message"); }
QString k_download() { return SL("download_url"); }

std::string key(const QString &k) { return k.toStdString(); }

QString json_text(const nlohmann::ordered_json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

bool empty_value(const nlohmann::ordered_json &v)
{
    if (v.is_null())
        return true;
    if (v.is_string())
        return v.get<std::string>().empty();
    if (v.is_boolean())
        return !v.get<bool>();
    if (v.is_number())
        return v.get<double>() == 0.0;
    if (v.is_array() || v.is_object())
        return v.empty();
    return false;
}

// The lines an item takes in the notice: its text wraps at about this many
// characters (the notice is at least 360 px wide), and a longer text is cut
// to a few lines with an ellipsis, so one huge item cannot fill the screen.
constexpr int CHARS_PER_LINE = 60;
constexpr int MAX_ITEM_LINES = 3;
// The other texts of the answer are held to a few lines each as well, so
// the notice and its buttons stay on the screen whatever the service sends.
constexpr int MAX_VERSION_CHARS = 40;
constexpr int MAX_MESSAGE_CHARS = CHARS_PER_LINE * 6;
constexpr int MAX_ADDRESS_CHARS = CHARS_PER_LINE * 2;

// `text` when it has at most `limit` characters, else its beginning ending
// in an ellipsis, `limit` characters in all (a character written as two
// code units is kept whole or left out whole).
QString cut_text(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype keep = std::max(0, limit - 1);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

// What a cut text says about itself: how long it was and how much is shown.
QString cut_note(const QString &shown, const QString &full, const QString &template_text)
{
    return template_text.arg(QString::number(full.size()), QString::number(shown.size() - 1));
}

// A run of this many characters without a space gets a break opportunity
// (a zero-width space), so a long word or address wraps on the notice
// instead of running off its edge.
constexpr int MAX_UNBROKEN = 20;

// `text` escaped for the notice, its long runs breakable.
QString shown_html(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / MAX_UNBROKEN);
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            run = 0;
        else if (run >= MAX_UNBROKEN && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 0;
        }
        out += c;
        if (!c.isSpace())
            ++run;
    }
    return out.toHtmlEscaped();
}

QString item_text(const nlohmann::ordered_json &item)
{
    return cut_text(json_text(item), CHARS_PER_LINE * MAX_ITEM_LINES);
}

int item_lines(const QString &text)
{
    return std::max<int>(1, int((text.size() + CHARS_PER_LINE - 1) / CHARS_PER_LINE));
}

// One paragraph of the notice; `lines` loses what it takes beyond the one
// line the notice keeps for it.
QString paragraph(const QString &text, int *lines)
{
    *lines -= item_lines(text) - 1;
    return SL("<p>%1</p>").arg(shown_html(text));
}

// The note under a cut text, in a paragraph of its own (all its lines are
// taken from `lines`).
QString note_paragraph(const QString &text, int *lines)
{
    *lines -= item_lines(text);
    return SL("<p><i>%1</i></p>").arg(text.toHtmlEscaped());
}

// One list of the notice, as long as `lines` allows (lines are taken from
// it); the items left out are added to *left_out.
QString list_html(const nlohmann::ordered_json &items, const QString &opening, int *lines, qint64 *left_out)
{
    if (!items.is_array() || items.empty())
        return QString();
    QString listed;
    qint64 shown = 0;
    for (const auto &item : items) {
        const QString text = item_text(item);
        const int cost = item_lines(text);
        if (cost > *lines)
            break;
        *lines -= cost;
        listed += SL("<li>%1</li>").arg(shown_html(text));
        ++shown;
    }
    *left_out += qint64(items.size()) - shown;
    if (shown == 0)
        return QString();
    return opening + listed + SL("</ul>");
}

bool is_https(const QString &address)
{
    const QUrl url(address);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The notice's main text, naming the version offered, and the lines it takes.
struct MainText {
    QString html;
    int lines = 1;
};

MainText main_text(const QString &latest_version)
{
    const QString shown = cut_text(latest_version, MAX_VERSION_CHARS);
    MainText m;
    m.html = SL("<p>Version <b>%1</b> of Orlune is available.</p>").arg(shown_html(shown));
    m.lines = item_lines(QTextDocumentFragment::fromHtml(m.html).toPlainText());
    if (shown != latest_version) {
        const QString note =
            cut_note(shown, latest_version, SL("The version text has %1 characters; the first %2 are shown."));
        m.html += SL("<p><i>%1</i></p>").arg(note.toHtmlEscaped());
        m.lines += item_lines(note);
    }
    return m;
}

// The width the notice's texts wrap at: their labels' minimum (the style
// sheet below); a wider notice only takes fewer lines.
constexpr int TEXT_WIDTH_PX = 360;
// Besides its two texts the notice takes the title bar, the margins and the
// button row.
constexpr int NOTICE_FRAME_PX = 120;

// The height `html` takes in a label of the notice's font and text width.
int text_height(const QString &html, const QFont &font)
{
    QLabel probe;
    probe.setFont(font);
    probe.setTextFormat(Qt::RichText);
    probe.setWordWrap(true);
    probe.setText(html);
    return probe.heightForWidth(TEXT_WIDTH_PX);
}

void log_warning(const QString &text) { spdlog::warn(text.toStdString()); }
void log_info(const QString &text) { spdlog::info(text.toStdString()); }

} // namespace

QByteArray release_check_env_name() { return SB("ORLUNE_RELEASE_URL"); }

QString release_check_url()
{
    const QByteArray name = release_check_env_name();
    if (qEnvironmentVariableIsSet(name.constData()))
        return qEnvironmentVariable(name.constData());
    return SL("https://orlune.example.com/release/latest.json");
}

int release_notice_line_budget(int screen_height, int line_height)
{
    // Title bar, main text, download line, message, two list headings, the
    // line of what was left out, the buttons and the margins.
    constexpr int RESERVED_LINES = 14;
    constexpr int RESERVED_PX = 120;
    if (line_height <= 0)
        return 1;
    return std::max(1, (screen_height - RESERVED_PX) / line_height - RESERVED_LINES);
}

QString release_notice_html(const nlohmann::ordered_json &update_data, const QString &download_url, int line_budget)
{
    const QString main_msg = update_data.contains(key(k_message())) ? json_text(update_data.at(key(k_message())))
                                                                    : SL("A new version is ready.");
    // The lists get what the address and the message leave.
    int lines = std::max(0, line_budget);
    QString html;
    const bool https = is_https(download_url);
    const QString address = cut_text(download_url, MAX_ADDRESS_CHARS);
    if (https)
        html += paragraph(SL("Download from: %1").arg(address), &lines);
    else
        html += paragraph(
            SL("The download address is not a secure (https) address and will not be opened: %1").arg(address),
            &lines);
    if (address != download_url)
        html += note_paragraph(
            cut_note(address, download_url,
                     https ? SL("The address has %1 characters; the first %2 are shown. Download opens the whole "
                                "address.")
                           : SL("The address has %1 characters; the first %2 are shown.")),
            &lines);
    const QString message = cut_text(main_msg, MAX_MESSAGE_CHARS);
    html += paragraph(message, &lines);
    if (message != main_msg)
        html += note_paragraph(
            cut_note(message, main_msg, SL("The message has %1 characters; the first %2 are shown.")), &lines);
    const auto none = nlohmann::ordered_json::array();
    lines = std::max(0, lines);
    qint64 left_out = 0;
    html += list_html(update_data.value(key(k_notes()), none), SL("<p><b>What is new:</b></p><ul>"), &lines,
                      &left_out);
    html += list_html(update_data.value(key(k_fixes()), none), SL("<p><b>Fixed:</b></p><ul>"), &lines, &left_out);
    if (left_out > 0)
        html += SL("<p><i>%1</i></p>")
                    .arg(count_text(left_out, SL("%1 more release note or fix is not shown here."),
                                    SL("%1 more release notes and fixes are not shown here.")));
    return html;
}

void show_update_dialog(const nlohmann::ordered_json &update_data, const QString &update_url, QObject *app,
                        const QString &app_name, const QString &app_version)
{
    Q_UNUSED(app_name);
    if (!update_data.is_object()) {
        log_warning(SL("Update check failed: the release description is not a JSON object"));
        return;
    }
    const nlohmann::ordered_json latest =
        update_data.contains(key(k_latest())) ? update_data.at(key(k_latest())) : nlohmann::ordered_json("");
    const QString latest_version = json_text(latest);
    log_info(SL("Update check: latest version %1, running version %2")
                 .arg(cut_text(latest_version, MAX_LOGGED_BODY), app_version));
    if (empty_value(latest) || (latest.is_string() && latest_version == app_version)) {
        log_info(SL("Update check: no newer version to offer"));
        return;
    }

    const QString target_url =
        update_data.contains(key(k_download())) ? json_text(update_data.at(key(k_download()))) : update_url;

    QMessageBox msg_box;
    msg_box.setWindowTitle(SL("Orlune update available"));
    msg_box.setIcon(QMessageBox::Information);
    msg_box.setTextFormat(Qt::RichText);
    const MainText main = main_text(latest_version);
    msg_box.setText(main.html);
    // At most a screenful of notes and fixes, so the buttons stay on the screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screen_height = screen ? screen->availableGeometry().height() : 600;
    const int line_height = QFontMetrics(msg_box.font()).lineSpacing();
    const int budget = std::max(0, release_notice_line_budget(screen_height, line_height) - (main.lines - 1));
    // The budget counts characters; wide letters take more room than that
    // allows for, so the texts are measured as they will wrap, and where
    // they would not fit, the lists get the largest budget that does.
    const int room = screen_height - NOTICE_FRAME_PX - text_height(main.html, msg_box.font());
    const auto fits = [&](int lines) {
        return text_height(release_notice_html(update_data, target_url, lines), msg_box.font()) <= room;
    };
    int fitting = budget;
    if (!fits(budget)) {
        int too_many = budget;
        fitting = 0;  // the bounded texts alone stay whatever the screen
        while (too_many - fitting > 1) {
            const int mid = fitting + (too_many - fitting) / 2;
            (fits(mid) ? fitting : too_many) = mid;
        }
    }
    msg_box.setInformativeText(release_notice_html(update_data, target_url, fitting));
    // The two texts, not the icon, are at least TEXT_WIDTH_PX wide.
    msg_box.setStyleSheet(SL("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: %1px; } "
                             "QPushButton { min-width: 90px; padding: 4px 10px; }")
                              .arg(TEXT_WIDTH_PX));
    QPushButton *btn_download = nullptr;
    if (is_https(target_url))
        btn_download = msg_box.addButton(SL("Download"), QMessageBox::AcceptRole);
    msg_box.addButton(SL("Close"), QMessageBox::RejectRole);
    message_box::exec(msg_box);

    if (btn_download && msg_box.clickedButton() == btn_download) {
        QDesktopServices::openUrl(QUrl(target_url));
        if (app)
            QMetaObject::invokeMethod(app, "quit");
    }
}

void check_updates_async(QCoreApplication *app, const QString &app_name, const QString &app_version,
                         std::function<void()> done)
{
    const QString update_url = release_check_url();
    log_info(SL("Update check: asking %1").arg(update_url));

    auto *nam = new QNetworkAccessManager(app);
    QNetworkRequest req{QUrl(update_url)};
    req.setRawHeader(SB("User-Agent"), SL("%1/%2").arg(app_name, app_version).toUtf8());
    req.setTransferTimeout(TIMEOUT_MS);
    // https stays https: a redirect may not lower the transport's safety.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = nam->get(req);

    QObject::connect(reply, &QNetworkReply::finished, nam, [=] {
        reply->deleteLater();
        nam->deleteLater();
        const auto finish = [&] {
            if (done)
                done();
        };
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->error() != QNetworkReply::NoError && !(status.isValid() && status.toInt() != 200)) {
            log_warning(SL("Update check failed: %1").arg(reply->errorString()));
            return finish();
        }
        if (!status.isValid() || status.toInt() != 200) {
            log_warning(SL("Update check: the service answered %1").arg(status.isValid() ? status.toInt() : 0));
            return finish();
        }
        const QByteArray body = reply->read(MAX_BODY_BYTES + 1);
        if (body.size() > MAX_BODY_BYTES) {
            log_warning(SL("Update check failed: the release description is too large"));
            return finish();
        }
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString data = dec.decode(body);
        if (dec.hasError()) {
            log_warning(SL("Update check failed: the release description is not valid UTF-8"));
            return finish();
        }
        log_info(SL("Update check: release description %1").arg(data.left(MAX_LOGGED_BODY)));
        QString why;
        const auto update_data = parse_json_bounded(body, &why, MAX_BODY_BYTES);
        if (!update_data) {
            log_warning(SL("Update check failed: the release description %1").arg(why));
            return finish();
        }
        show_update_dialog(*update_data, update_url, app, app_name, app_version);
        finish();
    });
}

} // namespace orlune
