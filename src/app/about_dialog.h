#pragma once
// The About window, its text viewer for the licence and disclaimer files, and
// the look-ups that find those files wherever the program was started from.
//
// Look-ups never throw to their callers: a file that is not found is an
// ordinary result (no value), and an unexpected error is one line on standard
// output, never a message box or a log entry.

#include <QDialog>
#include <QString>
#include <QUrl>

#include <optional>

class QTextBrowser;

namespace orlune {

// Where the look-ups start from. The real one is read from the running
// process; tests hand in their own folders.
struct ResourcePlaces {
    bool packaged = false;  // a run of the installed build (a build setting here)
    QString app_dir;        // directory of the running executable (empty: cannot be determined)
    QString base_dir;       // directory that holds the program's own code file
    QString working_dir;    // current working directory (empty: cannot be determined)

    static ResourcePlaces current();
};

// Path at which a resource of that relative name is expected: beside the
// program, one folder up, else under the working directory (whether it exists
// there or not). An absolute name comes back unchanged. Throws when a place
// cannot be determined.
QString get_resource_path(const QString &relative_path);
QString get_resource_path(const QString &relative_path, const ResourcePlaces &places);

// The licence texts of the program and the libraries it links.
std::optional<QString> get_thirdparty_licenses_file();
std::optional<QString> get_thirdparty_licenses_file(const ResourcePlaces &places);
std::optional<QString> get_licenses_directory();
std::optional<QString> get_licenses_directory(const ResourcePlaces &places);

// Shows a folder in the desktop's file browser; false when the path does not
// exist or the desktop refused it. The path is handed over as a file URL,
// never as command text.
bool open_folder_in_explorer(const QString &folder_path);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr, const QString &app_name = QStringLiteral("Orlune"),
                         const QString &app_version = QString(), const QString &download_url = default_download_url());

    static QString default_download_url();
    static std::optional<QString> _get_disclaimer_file();
    static std::optional<QString> _get_disclaimer_file(const ResourcePlaces &places);

    std::optional<QString> license_file() const { return _license_file; }
    std::optional<QString> disclaimer_file() const { return _disclaimer_file; }
    QTextBrowser *body() const { return _body; }

    // Builds the text viewer without running it (the caller execs or shows it).
    QDialog *build_text_file_dialog(const QString &title, const std::optional<QString> &file_path);
    // Most bytes the viewer reads of a file; the rest is left out with a note.
    static constexpr qint64 VIEWER_MAX_BYTES = 4 * 1024 * 1024;

public Q_SLOTS:
    void _on_about_link(const QUrl &url);

Q_SIGNALS:
    // A text viewer was built and is about to run (tests close it from here).
    void text_viewer_opened(QDialog *viewer);

private:
    void _open_text_file_dialog(const QString &title, const std::optional<QString> &file_path);

    std::optional<QString> _license_file;
    std::optional<QString> _disclaimer_file;
    QTextBrowser *_body = nullptr;
};

// Texts the About window and the look-ups share.
namespace about {
QString licence_key();          // first form of the licence folder name; also the link key
QString licence_folder_alt();   // its second form
QString disclaimer_key();
QString link_scheme();
QString licence_viewer_title();
QString disclaimer_viewer_title();
} // namespace about

} // namespace orlune
