/*
 * Finds the licence and disclaimer texts that come with the program and shows them from the About
 * dialog. The searches build candidate paths from a ResourcePlaces value, adding the installed
 * locations ahead of the working directory when it is marked packaged, and take the first path
 * that exists. The dialog's constructor runs the file searches once, keeps the results and offers
 * a link just for a text it found. A click returns through _on_about_link, which opens the stored
 * path in a viewer dialog.
 */
#include "app/about_dialog.h"

#include "core/scramble.h"
#include "base/theme.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>

namespace orlune {

namespace about {
QString licence_key() { return SL("licenses"); }
QString licence_folder_alt() { return SL("license"); }
QString disclaimer_key() { return SL("disclaimer"); }
QString link_scheme() { return SL("orlune"); }
QString licence_viewer_title() { return SL("Open-source licences"); }
QString disclaimer_viewer_title() { return SL("Disclaimer"); }
} // namespace about

namespace {

// The folder an installed build keeps its support files in, beside the executable.
QString support_folder() { return SL("resources"); }
// The order is the priority in the file search, and get_licenses_directory takes the first name as
// the mark of a licence folder.
QStringList licence_file_names()
{
    return {SL("THIRD_PARTY_LICENSES.txt"), SL("ThirdPartyLicenses.txt"), SL("LICENSE")};
}
QStringList disclaimer_file_names() { return {SL("DISCLAIMER.txt"), SL("disclaimer.txt")}; }

// An absolute second part replaces the first, so a caller can pass a full path through the same
// search. Otherwise exactly one slash is added where the first part lacks it: "/opt/app" and
// "resources" give "/opt/app/resources".
QString join(const QString &a, const QString &b)
{
    if (QDir::isAbsolutePath(b))
        return b;
    if (a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}
QString join(const QString &a, const QString &b, const QString &c) { return join(join(a, b), c); }
QString join(const QString &a, const QString &b, const QString &c, const QString &d) { return join(join(a, b, c), d); }

// True for a folder as well as for a file; the directory search relies on that, and read_text has
// to rule folders out itself.
bool exists(const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); }

// Turns an unknown place into an exception. Without it, joining to an empty place would give a
// path such as "/licenses" at the root of the file system.
QString need(const QString &place, const char *what)
{
    if (place.isEmpty())
        throw std::runtime_error(std::string("cannot determine the ") + what);
    return place;
}

void print_line(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once so that the message also shows promptly when stdout is a pipe or a file.
    std::fflush(stdout);
}

} // namespace

ResourcePlaces ResourcePlaces::current()
{
    // Taken afresh on each call, so a change of working directory affects later searches. The
    // application object must exist first, since applicationDirPath() depends on it.
    ResourcePlaces p;
#ifdef ORLUNE_PACKAGED
    p.packaged = true;
#endif
    p.app_dir = QCoreApplication::applicationDirPath();
    p.base_dir = p.app_dir;
    p.working_dir = QDir::currentPath();
    return p;
}

QString get_resource_path(const QString &relative_path) { return get_resource_path(relative_path, ResourcePlaces::current()); }

// Tries the program folder, then its parent, then the working directory. With base /opt/app/bin,
// "licenses" is looked for in /opt/app/bin and then in /opt/app. The last path is returned without
// a check, so callers test the result themselves. An empty base folder throws.
QString get_resource_path(const QString &relative_path, const ResourcePlaces &places)
{
    // A one-file bundle that unpacks itself at start does not exist on this
    // platform, so there is no unpack directory to try first.
    const QString base = need(places.base_dir, "program folder");
    const QString candidate = join(base, relative_path);
    if (exists(candidate))
        return candidate;
    QDir up(base);
    // When cdUp() fails, the base stands in for its parent and the same path is simply tested
    // again.
    const QString parent = up.cdUp() ? up.path() : base;
    const QString candidate_parent = join(parent, relative_path);
    if (exists(candidate_parent))
        return candidate_parent;
    // The working directory is needed just for this last step, so an empty one throws only after
    // both earlier paths have missed.
    return join(QDir(need(places.working_dir, "working directory")).absolutePath(), relative_path);
}

std::optional<QString> get_licenses_directory() { return get_licenses_directory(ResourcePlaces::current()); }

// Returns the first licence folder found. An empty optional means that a needed place was unknown,
// not that no folder exists.
std::optional<QString> get_licenses_directory(const ResourcePlaces &places)
{
    const QString first = about::licence_key();
    const QString second = about::licence_folder_alt();
    try {
        if (places.packaged) {
            const QString a = need(places.app_dir, "program folder");
            for (const QString &c : {join(a, support_folder(), first), join(a, support_folder(), second),
                                     join(a, first), join(a, second)})
                if (exists(c))
                    return c;
            // The program folder itself counts as the licence folder when the main licence file
            // lies directly in it. This comes after the named subfolders, so a dedicated folder
            // wins.
            if (exists(join(a, licence_file_names().front())))
                return a;
            for (const QString &name : {first, second}) {
                const QString c = get_resource_path(name, places);
                // Checked again because get_resource_path also hands back its working directory
                // path when nothing is there.
                if (exists(c))
                    return c;
            }
        }
        const QString wd = need(places.working_dir, "working directory");
        for (const QString &c : {join(wd, first), join(wd, second)})
            if (exists(c))
                return c;
        // Nothing was found, so this names the expected folder; a caller must not take the value
        // as proof that it exists.
        return join(wd, first);
    } catch (const std::exception &e) {
        print_line(SL("Licence folder search failed: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

std::optional<QString> get_thirdparty_licenses_file() { return get_thirdparty_licenses_file(ResourcePlaces::current()); }

// Gathers all candidates first and tests them afterwards, in the order they were added.
std::optional<QString> get_thirdparty_licenses_file(const ResourcePlaces &places)
{
    const QString first = about::licence_key();
    const QString second = about::licence_folder_alt();
    QStringList candidates;
    try {
        if (places.packaged) {
            // The file name is the outer loop, so the first name in any of these places beats the
            // second name everywhere. The get_resource_path entries can already point to the
            // working directory, ahead of the loop below.
            for (const QString &n : licence_file_names()) {
                const QString a = need(places.app_dir, "program folder");
                candidates << join(a, support_folder(), first, n) << join(a, support_folder(), second, n)
                           << join(a, support_folder(), n) << join(a, n) << join(a, first, n) << join(a, second, n);
                candidates << get_resource_path(join(first, n), places) << get_resource_path(join(second, n), places)
                           << get_resource_path(n, places);
            }
        }
        for (const QString &n : licence_file_names()) {
            const QString wd = need(places.working_dir, "working directory");
            candidates << join(wd, n) << join(wd, first, n) << join(wd, second, n);
        }
    } catch (const std::exception &e) {
        // The search goes on after a failure: candidates gathered before the exception are still
        // tested, whereas the disclaimer search gives up at this point.
        print_line(SL("Licence file search failed: %1").arg(QString::fromUtf8(e.what())));
    }
    for (const QString &c : candidates)
        if (exists(c))
            return c;
    return std::nullopt;
}

// A missing folder gives false without a message; a message is printed when the desktop declines
// to open an existing one.
bool open_folder_in_explorer(const QString &folder_path)
{
    if (!exists(folder_path))
        return false;
    // The desktop's own handler shows the folder; the path travels as a URL,
    // so nothing in it is ever read as a command.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder_path))) {
        print_line(SL("Could not open folder: %1").arg(folder_path));
        return false;
    }
    return true;
}

QString AboutDialog::default_download_url() { return SL("https://orlune.example.com/"); }

std::optional<QString> AboutDialog::_get_disclaimer_file() { return _get_disclaimer_file(ResourcePlaces::current()); }

// Same scheme as the licence file search, but within the program folder the subfolders come first
// and the folder itself last.
std::optional<QString> AboutDialog::_get_disclaimer_file(const ResourcePlaces &places)
{
    const QString a_ = support_folder();
    const QString b = about::licence_key();
    const QString c = about::licence_folder_alt();
    QStringList locations;
    try {
        if (places.packaged) {
            const QString app = need(places.app_dir, "program folder");
            for (const QString &n : disclaimer_file_names()) {
                locations << join(app, a_, b, n) << join(app, a_, c, n) << join(app, a_, n) << join(app, b, n)
                          << join(app, c, n) << join(app, n);
                locations << get_resource_path(join(b, n), places) << get_resource_path(join(c, n), places)
                          << get_resource_path(n, places);
            }
        }
        // Resolved before the loop, so an empty working directory ends the search here, even with
        // installed locations already in the list.
        const QString wd = need(places.working_dir, "working directory");
        for (const QString &n : disclaimer_file_names())
            locations << join(wd, n) << join(wd, b, n) << join(wd, c, n);
    } catch (const std::exception &e) {
        print_line(SL("Disclaimer file search failed: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    for (const QString &l : locations)
        if (exists(l))
            return l;
    return std::nullopt;
}

AboutDialog::AboutDialog(QWidget *parent, const QString &app_name, const QString &app_version, const QString &download_url)
    : QDialog(parent)
{
    setWindowTitle(SL("About %1").arg(app_name));
    setModal(true);
    resize(400, 540);

    // Searched before the body is built, because the links below depend on the results. The click
    // handler reuses these paths, so a file added later is not noticed until a new dialog is made.
    _license_file = get_thirdparty_licenses_file();
    _disclaimer_file = _get_disclaimer_file();
    const QString license_link_html =
        _license_file ? SL("<p><a href=\"orlune://licenses\">Open-source licences of Orlune and the libraries it uses</a></p>")
                      : QString();
    const QString disclaimer_link_html =
        _disclaimer_file ? SL("<p><a href=\"orlune://disclaimer\">Disclaimer</a></p>") : QString();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    _body = new QTextBrowser(this);
    _body->setOpenExternalLinks(false);
    _body->setOpenLinks(false);
    _body->setStyleSheet(SL("QTextBrowser { border: none; background: transparent; padding: 4px; }"));
    connect(_body, &QTextBrowser::anchorClicked, this, &AboutDialog::_on_about_link);

    // Values are filled by position: accent colour, name, version, product
    // page, text colour twice, then the licence and disclaimer links.
    const QString body_template = SL(
        "<div style=\"text-align:center\">"
        "<h2 style=\"color:%1; margin-bottom:2px\">%2</h2>"
        "<p style=\"margin-top:0\">Version %3</p>"
        "</div>"
        "<p style=\"color:%5\">A tool for commissioning and service engineers to configure, test and "
        "watch the I/O modules of the family over Modbus RTU, Modbus TCP and RTU over TCP.</p>"
        "<p style=\"color:%5\">It identifies the module at a unit id, opens its panel with live inputs, "
        "outputs, configuration, calibration and communication settings, and brings a test station, "
        "a Modbus slave simulator and a field monitor with recording and link diagnostics.</p>"
        "<p style=\"color:%6\">Product page: <a href=\"%4\">%4</a></p>"
        "<p style=\"color:%6\">This program is free software: you can redistribute it and/or modify it "
        "under the terms of the GNU General Public License as published by the Free Software Foundation, "
        "either version 3 of the License, or (at your option) any later version. It is distributed in the "
        "hope that it will be useful, but WITHOUT ANY WARRANTY.</p>"
        "%7%8");
    // One call with all eight values replaces the markers in a single pass, so a "%1" inside the
    // name or version stays as typed; chained arg() calls would substitute into it. The name,
    // version and address are escaped because they land in HTML, while the last two are markup
    // already.
    _body->setHtml(body_template.arg(Theme().ACCENT_COLOR, app_name.toHtmlEscaped(), app_version.toHtmlEscaped(),
                                     download_url.toHtmlEscaped(), Theme().TEXT_COLOR, Theme().TEXT_COLOR,
                                     license_link_html, disclaimer_link_html));
    layout->addWidget(_body);

    auto *btn_row = new QHBoxLayout;
    btn_row->addStretch(1);
    auto *ok_btn = new QPushButton(SL("OK"), this);
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    btn_row->addWidget(ok_btn, 0, Qt::AlignRight);
    layout->addLayout(btn_row);
}

// Handles the program's own links in the dialog and passes other addresses to the desktop.
void AboutDialog::_on_about_link(const QUrl &url)
{
    if (url.scheme() == about::link_scheme()) {
        QString key = url.host();
        if (key.isEmpty()) {
            key = url.path();
            while (key.startsWith(QLatin1Char('/')))
                key.remove(0, 1);
            while (key.endsWith(QLatin1Char('/')))
                key.chop(1);
        }
        if (key == about::licence_key()) {
            _open_text_file_dialog(about::licence_viewer_title(), _license_file);
            return;
        }
        if (key == about::disclaimer_key()) {
            _open_text_file_dialog(about::disclaimer_viewer_title(), _disclaimer_file);
            return;
        }
    }
    // A link of the program's own scheme with an unknown key also ends up here.
    QDesktopServices::openUrl(url);
}

namespace {

// Reads at most `limit` bytes as UTF-8; `tolerant` replaces ill-formed bytes
// instead of failing. Empty optional with *error set when it cannot.
std::optional<QString> read_text(const QString &path, bool tolerant, qint64 limit, QString *error)
{
    QFile f(path);
    // Tested before opening, since the searches accept any existing path and a folder may bear one
    // of the file names.
    if (QFileInfo(path).isDir()) {
        *error = SL("it is a folder");
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.read(limit);
    // A failed read gives an empty array, just as an empty file does; the error state tells the
    // two apart.
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return std::nullopt;
    }
    QStringDecoder dec(QStringDecoder::Utf8, tolerant ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = dec.decode(bytes);
    // A cut may split a multi-byte character at the very end; only bytes
    // inside the text make the strict attempt fail.
    if (!tolerant && dec.hasError()) {
        *error = SL("the file is not valid UTF-8 text");
        return std::nullopt;
    }
    return text;
}

} // namespace

// Builds the viewer without showing it, so the caller decides how to run it. The dialog is a child
// of this one but deletes itself on closing. A missing or unreadable file still gives a dialog,
// with the reason in place of the text.
QDialog *AboutDialog::build_text_file_dialog(const QString &title, const std::optional<QString> &file_path)
{
    auto *dlg = new QDialog(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(title);
    dlg->setModal(true);
    dlg->resize(820, 620);
    auto *layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto *viewer = new QTextBrowser(dlg);
    viewer->setObjectName(QStringLiteral("viewer"));
    viewer->setOpenExternalLinks(true);
    viewer->setStyleSheet(SL("QTextBrowser { font-family: \"DejaVu Sans Mono\", monospace; font-size: 9pt; "
                             "background: #ffffff; color: #1f2933; border: 1px solid #c8d0da; padding: 6px; }"));

    const bool present = file_path && exists(*file_path);
    if (present) {
        const qint64 size = QFileInfo(*file_path).size();
        QString error;
        // The strict attempt comes first so that valid text is shown exactly. Any failure leads to
        // the tolerant attempt; a folder or an unopenable file fails there too, and its message is
        // the one shown.
        std::optional<QString> text = read_text(*file_path, false, VIEWER_MAX_BYTES, &error);
        if (!text)
            text = read_text(*file_path, true, VIEWER_MAX_BYTES, &error);
        if (text) {
            // The size is that of the whole file, while the text stops at the limit; without this
            // note a cut licence would look complete. A file of exactly the limit gets no note.
            if (size > VIEWER_MAX_BYTES)
                text->append(SL("\n\n[Only the first %1 MB of this %2-byte file are shown.]")
                                 .arg(VIEWER_MAX_BYTES / (1024 * 1024))
                                 .arg(size));
            // Plain text, so angle brackets in a licence, as around a mail address, are shown and
            // not taken for HTML tags.
            viewer->setPlainText(*text);
        } else {
            viewer->setPlainText(SL("Cannot read the file: %1").arg(error));
        }
    } else {
        viewer->setPlainText(SL("File not found."));
    }
    layout->addWidget(viewer);

    auto *btn_row = new QHBoxLayout;
    if (file_path && exists(*file_path)) {
        auto *open_folder_btn = new QPushButton(SL("Open folder"), dlg);
        open_folder_btn->setObjectName(QStringLiteral("open_folder_btn"));
        const QString folder = QFileInfo(*file_path).absoluteDir().path();
        // The folder is captured by value because the button is clicked after this function has
        // returned.
        connect(open_folder_btn, &QPushButton::clicked, dlg, [folder] { open_folder_in_explorer(folder); });
        btn_row->addWidget(open_folder_btn);
    }
    btn_row->addStretch(1);
    auto *close_btn = new QPushButton(SL("Close"), dlg);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    connect(close_btn, &QPushButton::clicked, dlg, &QDialog::accept);
    btn_row->addWidget(close_btn);
    layout->addLayout(btn_row);
    return dlg;
}

void AboutDialog::_open_text_file_dialog(const QString &title, const std::optional<QString> &file_path)
{
    QDialog *dlg = build_text_file_dialog(title, file_path);
    // Emitted before exec(), which blocks until the viewer is closed; a listener can thus reach
    // the dialog while it exists.
    Q_EMIT text_viewer_opened(dlg);
    // The viewer is deleted when it closes, so the pointer must not be used after this call.
    dlg->exec();
}

} // namespace orlune
