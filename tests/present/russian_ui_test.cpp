// Qt's own buttons and dialogs speak Russian: standard buttons of message boxes and button boxes
// are named by the program, and Qt's file dialog is translated by Qt's Russian catalogue.

#include "present/russian_ui.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace quizrun;

class RussianUiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        nameStandardButtonsInRussian(*QCoreApplication::instance());
        nameStandardButtonsInRussian(*QCoreApplication::instance()); // once is enough
        m_translated = loadQtRussianTranslations(*QCoreApplication::instance());
    }

    void messageBoxButtons()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"), QStringLiteral("Прервать?"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("ОК"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("Нет"));
        // A button of the program's own keeps its text.
        QMessageBox own(QMessageBox::Warning, QStringLiteral("Ошибка!"), QStringLiteral("x"), QMessageBox::NoButton);
        QPushButton *save = own.addButton(QStringLiteral("Сохранить в другой файл..."), QMessageBox::AcceptRole);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QCOMPARE(save->text(), QStringLiteral("Сохранить в другой файл..."));
    }

    void fileDialogIsRussian()
    {
        const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
        if (!QFileInfo::exists(catalogue))
            QSKIP("Qt's Russian translations are not installed (scripts/setup.sh installs them)");
        QVERIFY(m_translated);
        QFileDialog dialog(nullptr, QStringLiteral("Сохранить результат тестирования"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        // The labels of the dialog come from the catalogue: no English word is left on them.
        const QString accept = dialog.labelText(QFileDialog::Accept);
        const QString fileName = dialog.labelText(QFileDialog::FileName);
        QVERIFY2(!accept.contains(QStringLiteral("Save")) && !fileName.contains(QStringLiteral("name")),
                 qPrintable(accept + QStringLiteral(" | ") + fileName));
    }

private:
    bool m_translated = false;
};

QTEST_MAIN(RussianUiTest)
#include "russian_ui_test.moc"
