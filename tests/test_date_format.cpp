/*
 * Checks how FormatProfileDate turns year, month and day strings into text. Codes "0" to "5" give
 * year-first, month-first and day-first orders, each with a four-digit or two-digit year, joined
 * by the given separator; any other code string gives nothing. A two-digit year is widened into
 * the 2000s, a one-digit month or day is padded to two digits, and empty or two-character parts
 * stay as they are. The form without code and separator reads both from the preferences window's
 * fields at each call. isUndated is checked for blank years.
 */
#include "core/preferences_window.h"
#include "main_window/date_format.h"
#include "platform/window_registry.h"

#include <QLineEdit>
#include <QtTest>

using namespace tarnwick;

class DateFormatTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, after the last test function has finished.
    void cleanupTestCase() { registry::destroyAll(); }

    void formats_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("separator");
        // Expected text under the codes "0" to "5".
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("four-digit year, one-digit month and day")
            << "2024" << "3" << "7" << "/"
            << QStringList{"2024/03/07", "24/03/07", "03/07/2024", "03/07/24", "07/03/2024", "07/03/24"};
        // Example: "24" becomes "2024", and "09" becomes "2009". A three-digit year such as "999"
        // stays whole, and its short form is its last two digits, "99".
        QTest::newRow("two-digit year widened")
            << "24" << "12" << "31" << "/"
            << QStringList{"2024/12/31", "24/12/31", "12/31/2024", "12/31/24", "31/12/2024", "31/12/24"};
        QTest::newRow("two-digit year with leading zero")
            << "09" << "3" << "7" << "/"
            << QStringList{"2009/03/07", "09/03/07", "03/07/2009", "03/07/09", "07/03/2009", "07/03/09"};
        QTest::newRow("three-digit year")
            << "999" << "1" << "5" << "/"
            << QStringList{"999/01/05", "99/01/05", "01/05/999", "01/05/99", "05/01/999", "05/01/99"};
        // A one-digit year is left as "5" in both the long and the short forms.
        QTest::newRow("one-digit year stays whole")
            << "5" << "1" << "5" << "/"
            << QStringList{"5/01/05", "5/01/05", "01/05/5", "01/05/5", "05/01/5", "05/01/5"};
        QTest::newRow("empty month leaves an empty part")
            << "2024" << "" << "7" << "/"
            << QStringList{"2024//07", "24//07", "/07/2024", "/07/24", "07//2024", "07//24"};
        QTest::newRow("empty month and day")
            << "2024" << "" << "" << "/"
            << QStringList{"2024//", "24//", "//2024", "//24", "//2024", "//24"};
        // " 3" is already two characters long, so no zero is added in front of it.
        QTest::newRow("blank and digit is two characters, not padded")
            << "2024" << " 3" << " 7" << "/"
            << QStringList{"2024/ 3/ 7", "24/ 3/ 7", " 3/ 7/2024", " 3/ 7/24", " 7/ 3/2024", " 7/ 3/24"};
        QTest::newRow("separator of several characters")
            << "2009" << "3" << "7" << " - "
            << QStringList{"2009 - 03 - 07", "09 - 03 - 07", "03 - 07 - 2009", "03 - 07 - 09", "07 - 03 - 2009",
                           "07 - 03 - 09"};
        QTest::newRow("empty separator")
            << "2024" << "3" << "7" << ""
            << QStringList{"20240307", "240307", "03072024", "030724", "07032024", "070324"};
    }

    void formats()
    {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QFETCH(QString, separator);
        QFETCH(QStringList, expected);
        // Codes 0 to 5 index expected in the same order, so each row must list six texts.
        for (int code = 0; code < 6; ++code) {
            const auto text = FormatProfileDate(year, month, day, QString::number(code), separator);
            // The message names the code that gave nothing.
            QVERIFY2(text.has_value(), qPrintable(QString("code %1").arg(code)));
            QCOMPARE(*text, expected[code]);
        }
    }

    // Only the exact strings "0" to "5" are codes: a leading zero, a blank, an empty string or a
    // letter each give nullopt.
    void otherCodesGiveNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("leading zero") << "00";
        QTest::newRow("blank and zero") << " 0";
        QTest::newRow("zero and blank") << "0 ";
        QTest::newRow("six") << "6";
        QTest::newRow("empty") << "";
        QTest::newRow("letter") << "a";
    }

    void otherCodesGiveNothing()
    {
        QFETCH(QString, code);
        QVERIFY(!FormatProfileDate("2024", "3", "7", code, "/").has_value());
        // This repeats the check with an empty month and day, so the refusal does not depend on
        // the date parts.
        QVERIFY(!FormatProfileDate("24", "", "", code, "/").has_value());
    }

    // A year counts as undated only when it is empty after trimming blanks; " 5" has a digit and
    // is dated.
    void undatedIsYearTrimmedEmpty()
    {
        QVERIFY(isUndated(""));
        QVERIFY(isUndated("   "));
        QVERIFY(!isUndated("2024"));
        QVERIFY(!isUndated(" 5"));
    }

    // FormatField1 holds the code and FormatField2 the separator. Example: code "4" with "." gives
    // "07.03.2024", and code "9" gives nothing. value_or("none") makes a missing result show up as
    // a failed comparison.
    void readsSettingsAtEveryCall()
    {
        WindowP *settings = WindowP::instance();
        settings->FormatField1->setText("4");
        settings->FormatField2->setText(".");
        QCOMPARE(FormatProfileDate("2024", "3", "7").value_or("none"), QString("07.03.2024"));
        settings->FormatField2->setText("/");
        QCOMPARE(FormatProfileDate("2024", "3", "7").value_or("none"), QString("07/03/2024"));
        settings->FormatField1->setText("1");
        QCOMPARE(FormatProfileDate("2024", "3", "7").value_or("none"), QString("24/03/07"));
        settings->FormatField1->setText("9");
        QVERIFY(!FormatProfileDate("2024", "3", "7").has_value());
    }
};

// QTEST_MAIN starts a QApplication, which the preferences window's widgets need.
QTEST_MAIN(DateFormatTest)
#include "test_date_format.moc"
