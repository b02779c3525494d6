// Printing through a real CUPS queue: a private cupsd (its own folder, socket and port, run as a
// child process and stopped at the end) with one queue whose device is a file, so the job that
// reaches the "printer" can be read back. Then the queue is removed while a long table prints.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/ui/chromatogram_output.h"
#include "gui_app.h"
#include "output/draw/table_report.h"
#include "output/ui/print_grid_form.h"
#include "output/ui/table_print.h"

namespace {

using namespace std::chrono_literals;

const char* const ppd_text = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TAVRO.PPD"
*Manufacturer: "Tavro"
*Product: "(Tavro test)"
*ModelName: "Tavro test PDF"
*ShortNickName: "Tavro test PDF"
*NickName: "Tavro test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 tavro-pass"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

void write(const QString& path, const QByteArray& text, QFile::Permissions perms = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
    f.close();
    if (perms) f.setPermissions(perms);
}

// Four columns with one header row and one header column; record r has depth 2000 + r, so 150
// records run from " 2001,0 " to " 2150,0 ", and the gas texts repeat with r % 10 and r % 7.
TextTable table_of(int records) {
    TextTable t;
    t.col_count = 4;
    t.row_count = records + 1;
    t.fixed_cols = 1;
    t.fixed_rows = 1;
    t.row_select = true;
    t.cells = {"Глубина, м", "Дата Время", "Метан", "Гексан"};
    for (int r = 1; r <= records; ++r) {
        t.cells.push_back(" " + std::to_string(2000 + r) + ",0 ");
        t.cells.push_back("13.12.2026 08:00:00");
        t.cells.push_back(" 0,1" + std::to_string(r % 10) + " ");
        t.cells.push_back(" 0,0" + std::to_string(r % 7) + " ");
    }
    // Only the last record is selected. In a grid that selects whole rows this counts as no
    // selection, so the whole table prints.
    t.selection_top = t.selection_bottom = records;
    return t;
}

// For each test SetUp builds the scheduler's folders and configuration, starts it, adds the queue
// and points the program at its socket through CUPS_SERVER; TearDown stops the scheduler.
class CupsQueue : public testing::Test {
protected:
    void SetUp() override {
        // A missing tool fails the setup with a note of what to install instead of passing
        // silently.
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin"})
            ASSERT_TRUE(QFileInfo(tool).isExecutable())
                << tool << " is missing (packages cups-daemon, cups-client): "
                << "scripts/install-deps.sh test";
        for (const char* tool : {"pdfinfo", "pdftotext"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool << " (poppler-utils) is missing: scripts/install-deps.sh test";
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // The scheduler refuses folders others may write to, but its jobs run as "lp".
        ::chmod(root.toLocal8Bit().constData(), 0755);
        // These folders are named in cups-files.conf below and must exist before the scheduler
        // starts.
        for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "bin", "bin/filter"})
            QDir(root).mkpath(sub);
        // The output folder is the one place open to everyone, because the file device writes the
        // job there as the jobs' user.
        QDir(root).mkpath("out");
        ::chmod((root + "/out").toLocal8Bit().constData(), 0777);
        // The scheduler starts its filters through its own helpers; the queue's one filter hands
        // the PDF on unchanged, so the file device receives what the program printed.
        QFile::link("/usr/lib/cups/daemon", root + "/bin/daemon");
        // Links rather than copies, so the system's own helper programs run from the private
        // ServerBin.
        QFile::link("/usr/lib/cups/backend", root + "/bin/backend");
        // A CUPS filter gets the input file as its sixth argument when there is one, and otherwise
        // reads standard input; either way the PDF goes to standard output unchanged.
        write(root + "/bin/filter/tavro-pass",
              "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        write(root + "/tavro.ppd", ppd_text);
        socket = root + "/cups.sock";
        // The scheduler listens on the local socket only, with no browsing, no web interface and
        // no authentication, so lpadmin needs no password.
        QByteArray conf = "Listen " + socket.toLocal8Bit() +
                          "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                          "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                          "</Location>\n";
        write(root + "/cupsd.conf", conf);
        QByteArray files = "FileDevice Yes\nServerRoot " + root.toLocal8Bit() + "\nServerBin " +
                           root.toLocal8Bit() + "/bin\nRequestRoot " + root.toLocal8Bit() +
                           "/spool\nTempDir " + root.toLocal8Bit() + "/spool/tmp\nCacheDir " +
                           root.toLocal8Bit() + "/cache\nStateDir " + root.toLocal8Bit() +
                           "/state\nErrorLog " + root.toLocal8Bit() + "/log/error_log\nAccessLog " +
                           root.toLocal8Bit() + "/log/access_log\nPageLog " + root.toLocal8Bit() +
                           "/log/page_log\n";
        // Run by root, the scheduler insists on an unprivileged user for its jobs.
        if (::geteuid() == 0 && ::getpwnam("lp") != nullptr) files += "User lp\nGroup lp\n";
        write(root + "/cups-files.conf", files);

        // Merged channels let a failed start report the scheduler's own messages.
        cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as a child that QProcess can stop; -c and -s name the
        // two files written above.
        cupsd.start("/usr/sbin/cupsd",
                    {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        ASSERT_TRUE(cupsd.waitForStarted(10000));
        // Waits up to 100 × 50 ms = 5 s for the socket to appear, the sign that requests can be
        // sent.
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(QFileInfo::exists(socket)) << cupsd.readAll().toStdString();
        // Adds and enables (-E) the queue with the PPD and the job file as its device, then makes
        // it the default that default_printer reports.
        ASSERT_EQ(lpadmin({"-p", "tavrotest", "-E", "-v", "file://" + job_file(), "-P",
                           root + "/tavro.ppd"}),
                  0);
        ASSERT_EQ(lpadmin({"-d", "tavrotest"}), 0);
        // The CUPS client library reads this variable, so the program's print calls reach this
        // scheduler and not the system's.
        qputenv("CUPS_SERVER", socket.toLocal8Bit());
        ensure_gui_app();
    }
    void TearDown() override {
        // terminate sends SIGTERM, and kill follows if the scheduler has not ended within 10 s.
        if (cupsd.state() != QProcess::NotRunning) {
            cupsd.terminate();
            if (!cupsd.waitForFinished(10000)) cupsd.kill();
        }
    }
    // Every call goes to the private socket through -h. A non-zero exit adds a failure showing
    // lpadmin's output, and the exit code is still returned so callers can assert on it.
    int lpadmin(QStringList args) {
        QProcess p;
        args.prepend(socket);
        args.prepend("-h");
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("/usr/sbin/lpadmin", args);
        p.waitForFinished(20000);
        if (p.exitCode() != 0) ADD_FAILURE() << "lpadmin: " << p.readAll().toStdString();
        return p.exitCode();
    }
    QString job_file() const { return root + "/out/job.pdf"; }
    // The job's file once the scheduler has written it whole (a PDF ends with "%%EOF").
    bool job_arrived(qint64 newer_than = -1) {
        // Polls up to 400 × 50 ms = 20 s. newer_than requires a file larger than the given size,
        // and the default of -1 accepts any size.
        for (int i = 0; i < 400; ++i) {
            QFile f(job_file());
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                if (bytes.size() > newer_than && bytes.trimmed().endsWith("%%EOF")) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Standard output of a command that runs to its end or for at most 30 s; a command that cannot
    // start gives an empty text.
    QString tool(const QString& name, const QStringList& args) {
        QProcess p;
        p.start(name, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Holds everything the scheduler uses, and is removed after TearDown has stopped it because
    // fixture members outlive TearDown.
    QTemporaryDir dir;
    QString root, socket;
    QProcess cupsd;
};

TEST_F(CupsQueue, TableAndChromatogramReachTheQueueAndAVanishedQueueIsSaid) {
    // The queue made default in SetUp is the one the program finds.
    ASSERT_EQ(chromatogram_output::default_printer().value_or(QString()),
              QStringLiteral("tavrotest"));

    // The table through the dialog: the queue exists, so no PDF file is asked for.
    const TextTable table = table_of(150);
    // The 150-record table goes through the dialog just as the user would print it.
    TPrintGridForm form;
    // The settings go to a file in the temporary folder.
    form.settings_file = (root + "/хроматограф.ini").toStdString();
    form.landscape_default = true;
    // prepare fills the dialog from the table and the settings; Edit1 holds the title, which must
    // then appear on the first page.
    form.prepare(table);
    form.Edit1->setText(QStringLiteral("Печать через очередь"));
    // An empty text means success; because a queue exists, no PDF path is needed.
    ASSERT_EQ(form.print_and_save(), QString());
    ASSERT_TRUE(job_arrived()) << "no job reached the queue's file";
    const QString info = tool("pdfinfo", {job_file()});
    const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    // 150 records are expected to need more than one page.
    EXPECT_GE(pages.captured(1).toInt(), 2);
    // pdftotext reads page 1 only (-f 1 -l 1) and writes to standard output (-).
    EXPECT_TRUE(tool("pdftotext", {"-f", "1", "-l", "1", job_file(), "-"})
                    .contains(QStringLiteral("Печать через очередь")));

    // A chromatogram through the same queue.
    const qint64 before = QFileInfo(job_file()).size();
    QFile::remove(job_file());
    MyGraphics view;
    // 960 points at 8 per second give seconds 0 to 119 by integer division; the first curve is 0.2
    // plus a bump of height 3 centred on point 400 and about 20 points wide.
    for (int i = 0; i < 960; ++i) {
        CurvePoint p;
        p.seconds = i / 8;
        p.values[0] = 0.2 + 3.0 * std::exp(-std::pow((i - 400) / 20.0, 2));
        p.second[0] = p.values[0];
        view.add_point(p);
    }
    view.set_capacity(960);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(*chromatogram_output::default_printer());
    ASSERT_EQ(chromatogram_output::print_to_printer(view, ViewDrawSettings{}, printer, false),
              QString());
    ASSERT_TRUE(job_arrived()) << "the chromatogram did not reach the queue (table was " << before
                               << " bytes)";
    // The chromatogram fills exactly one page.
    EXPECT_TRUE(tool("pdfinfo", {job_file()}).contains(QRegularExpression("Pages:\\s+1\\n")));

    // The queue goes away while a long table prints: the print ends with a clear message and
    // the program carries on; with no queue left the next print asks for a PDF file instead.
    const TextTable long_table = table_of(3000);
    output::TableReport report(&long_table, {});
    QPrinter queue(QPrinter::HighResolution);
    queue.setPrinterName(QStringLiteral("tavrotest"));
    bool removed = false;
    // The callback removes the queue the first time it sees page 2; the flag keeps later calls
    // from removing it again.
    const QString problem = output::print_report(report, queue, false, nullptr, [&](int page, int) {
        if (page == 2 && !removed) {
            removed = true;
            lpadmin({"-x", "tavrotest"});
        }
        return true;
    });
    EXPECT_TRUE(removed);
    EXPECT_TRUE(problem.contains(QStringLiteral("больше не доступен"))) << problem.toStdString();
    // With its only queue gone, the program has no default printer.
    EXPECT_FALSE(chromatogram_output::default_printer().has_value());
    // The dialog then writes to the PDF path given here.
    form.pdf_path = root + "/после.pdf";
    form.prepare(table);
    EXPECT_EQ(form.print_and_save(), QString());
    EXPECT_TRUE(QFileInfo::exists(root + "/после.pdf"));
}

}  // namespace
