// Files written for the user are written whole or not at all, and a failed
// write is reported: the helper and its users on a full disk (a lowered
// file-size limit).
#include "core/app.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/whole_file.h"
#include "support/test_env.h"
#include "support/write_limit.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kTooLarge = QStringLiteral("File too large");

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
}

class WholeFileTest : public QObject
{
    Q_OBJECT
private slots:
    void writeUnderALimit_data()
    {
        QTest::addColumn<QByteArray>("old");  // null: no file before
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("written");
        // The last write sits in the buffer until the flush fails: the case
        // in which a bare commit() leaves an empty file and reports success.
        QTest::newRow("small file over the limit") << QByteArray("old content\n") << 100 << 10 << false;
        QTest::newRow("large file over the limit") << QByteArray("old content\n") << 300000 << 65536 << false;
        QTest::newRow("cut exactly at the limit") << QByteArray("old content\n") << 4097 << 4096 << false;
        QTest::newRow("no file before") << QByteArray() << 100 << 10 << false;
        QTest::newRow("within the limit") << QByteArray("old content\n") << 100 << 4096 << true;
        QTest::newRow("empty content") << QByteArray("old content\n") << 0 << 10 << true;
    }

    void writeUnderALimit()
    {
        QFETCH(QByteArray, old);
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.path() + "/file.txt";
        if (!old.isNull())
            QVERIFY(writeFile(path, old));
        const QStringList before = entries(dir.path());
        QByteArray bytes(size, 'x');
        for (int i = 0; i < size; i += 50)
            bytes[i] = '\n';

        QString error;
        {
            WriteLimit full{rlim_t(limit)};
            QVERIFY(full.active());
            error = whole_file::write(path, bytes);
        }
        if (written) {
            QCOMPARE(error, QString());
            QCOMPARE(readFile(path), bytes);
        } else {
            QCOMPARE(error, kTooLarge);
            QCOMPARE(QFileInfo::exists(path), !old.isNull());
            if (!old.isNull())
                QCOMPARE(readFile(path), old);
            // No temporary file is left behind either.
            QCOMPARE(entries(dir.path()), before);
        }
    }

    void modes()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/file.txt";
        QVERIFY(writeFile(path, "old"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QCOMPARE(whole_file::write(path, "kept mode"), QString());
        QCOMPARE(modeOf(path), mode_t(0640));
        QCOMPARE(whole_file::write(path, "private", true), QString());
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(readFile(path), QByteArray("private"));
        QCOMPARE(whole_file::write(dir.path() + "/new.txt", "secret", true), QString());
        QCOMPARE(modeOf(dir.path() + "/new.txt"), mode_t(0600));
    }

    // A link at the path: the program's own file replaces it and leaves what
    // it leads to alone; a file the user named is written where the link
    // leads, as desktop programs do.
    void linkAtThePath_data()
    {
        QTest::addColumn<bool>("privateFile");
        QTest::newRow("program's own file") << true;
        QTest::newRow("file the user named") << false;
    }

    void linkAtThePath()
    {
        QFETCH(bool, privateFile);
        QTemporaryDir dir;
        const QString target = dir.path() + "/elsewhere.txt";
        const QString path = dir.path() + "/file.txt";
        QVERIFY(writeFile(target, "theirs\n"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        QVERIFY(QFile::link(target, path));

        QCOMPARE(whole_file::write(path, "ours\n", privateFile), QString());
        QCOMPARE(readFile(path), QByteArray("ours\n"));
        QCOMPARE(QFileInfo(path).isSymLink(), !privateFile);
        QCOMPARE(readFile(target), privateFile ? QByteArray("theirs\n") : QByteArray("ours\n"));
        QCOMPARE(modeOf(target), mode_t(0644));
        if (privateFile)
            QCOMPARE(modeOf(path), mode_t(0600));
    }

    // Preferences "Close" on a full disk: the old settings stay and the user
    // is told where and why.
    void settingsCloseOnAFullDisk()
    {
        StartedApp run;
        QVERIFY(run.started);
        const QString path = app()->dFdr2;
        const QByteArray old = "15\n20\n0\n/somewhere\n3\n.\n1\n1\n";
        QVERIFY(writeFile(path, old));
        WindowP *prefs = WindowP::instance();
        prefs->FormatField2->setText("-");
        {
            WriteLimit full(8);
            prefs->CloseButton1_Action();
        }
        QCOMPARE(readFile(path), old);
        QVERIFY2(run.prompts->messages().contains("The settings could not be saved.\n\n" + path + "\n" + kTooLarge),
                 qPrintable(run.prompts->messages().join(" | ")));
        // With room again the same Close writes the new settings.
        run.prompts->clear();
        prefs->CloseButton1_Action();
        QVERIFY(readFile(path).contains("\n-\n"));
        QCOMPARE(run.prompts->messages(), QStringList());
    }

    void backupOnAFullDisk_data()
    {
        QTest::addColumn<QByteArray>("earlier");  // a copy made earlier in the same second; null: none
        QTest::newRow("new copy") << QByteArray();
        QTest::newRow("earlier copy") << QByteArray("an earlier copy");
    }

    void backupOnAFullDisk()
    {
        QFETCH(QByteArray, earlier);
        StartedApp run;
        Window1 *w = Window1::existing();
        QVERIFY(writeFile(w->workingCopyPath(), "\ndeny from 10.0.0.1\n# fetched\n"));
        const QString exports = run.home.path() + "/exports";
        QVERIFY(QDir().mkpath(exports));
        WindowP::instance()->DefaultField1->setText(exports);
        Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        const QString target = exports + "/20240102-030405/htaccess.txt";
        if (!earlier.isNull()) {
            QVERIFY(QDir().mkpath(exports + "/20240102-030405"));
            QVERIFY(writeFile(target, earlier));
        }
        run.prompts->yesNoAnswers = {true};
        {
            WriteLimit full(8);
            w->AskButton1_Action();
        }
        QCOMPARE(run.prompts->messages(),
                 QStringList{"The backup copy could not be written: " + target + "\n" + kTooLarge});
        QCOMPARE(QFileInfo::exists(target), !earlier.isNull());
        if (!earlier.isNull())
            QCOMPARE(readFile(target), earlier);
    }

    void pageOnAFullDisk_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("403 page") << "403";
        QTest::newRow("blank access file") << "blank";
    }

    void pageOnAFullDisk()
    {
        QFETCH(QString, page);
        StartedApp run;
        Window1 *w = Window1::existing();
        const QString target = run.home.path() + "/chosen.page";
        QVERIFY(writeFile(target, "what was there"));
        run.prompts->fileAnswers = {target};
        {
            // The blank file is 7 bytes: less room than that.
            WriteLimit full(4);
            page == "403" ? w->_Create403_Action() : w->_CreateBlank_Action();
        }
        QCOMPARE(run.prompts->messages(),
                 QStringList{"An error has occurred. The file could not be written.\n\n" + target + "\n" + kTooLarge});
        QCOMPARE(readFile(target), QByteArray("what was there"));
    }
};

QTEST_MAIN(WholeFileTest)
#include "test_whole_file.moc"
