// Package texts and typed texts reach the screen as plain text: markup in a question, a variant,
// the test's information or a learner's name is shown as written, never interpreted (no
// underlining, no images loaded from paths a package names).

#include "answer_list.h"
#include "answer_row.h"
#include "answers_form.h"
#include "info_group.h"
#include "login_dialog.h"
#include "main_window.h"
#include "present/shown_text.h"
#include "result_dialog.h"
#include "run_controller.h"
#include "test_package.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

using namespace quizrun;

class PlainTextTest : public QObject
{
    Q_OBJECT
private slots:
    void markupIsShownAsWritten();
};

void PlainTextTest::markupIsShownAsWritten()
{
    // Applied to the application before any window is built, so every label and message box made
    // afterwards is expected to report the plain text format.
    showTextsAsPlainText(*qApp);
    // Markup goes into the caption, the test's information, the question and a variant, with
    // pictures named at a path where no file exists; each place gets its own tags so a line of
    // seen shows where it came from.
    auto package = testing::makePackage(QStringLiteral(
        R"({"name": "<i>Тест</i>", "settings": {"OtherInfoCaption": "<b>Группа</b>", "MaxMark": 5,
            "AnimationSteps": 1, "SequentialOrder": true, "KeepAnswerOrder": true, "RightAnswerTime": 0,
            "TestInfo": "<h1>Инфо</h1><img src=/tmp/absent.png>"},
            "questions": [{"AnswerMode": 0, "Text": "<p>Вопрос</p><img src=/tmp/absent.png>",
              "Answers": [{"Value": 1, "Text": "<u>да</u>"}, {"Value": 0, "Text": "нет"}]}]})"));
    MainWindow window(package->read.settings, package->read.archiveCopy,
                      package->dir.filePath(QStringLiteral("Results.txt")).toStdString(), package->temp->path());
    window.resize(1024, 768);
    window.show();

    // Each entry is the place, 1 or 0 for whether its format is plain text, and the text exactly
    // as shown.
    QStringList seen; // what each place showed, and whether as plain text
    bool registered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The test's information arrives as a message box before registration.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen << QStringLiteral("info %1 %2").arg(box->textFormat() == Qt::PlainText).arg(box->text());
            box->accept();
        } else if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            // A registration form shown after the run is cancelled so the program leaves and
            // startTesting returns.
            if (registered) {
                login->reject();
                return;
            }
            registered = true;
            login->nameEdit()->setText(QStringLiteral("<u>Иванов</u>"));
            login->otherInfoEdit()->setText(QStringLiteral("<b>7А</b>"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            // Only result labels holding a '<' are recorded, and lbLog is left out.
            for (QLabel *label : result->findChildren<QLabel *>()) {
                if (label->text().contains(QLatin1Char('<')) && label->objectName() != QLatin1String("lbLog"))
                    seen << QStringLiteral("result %1 %2").arg(label->textFormat() == Qt::PlainText).arg(label->text());
            }
            result->reject();
        }
    });
    poll.start();
    // The question label, the info group's labels with markup and the first row's text are read
    // while the question waits.
    QObject::connect(&window.controller(), &RunController::questionWaiting, &window, [&](int) {
        QLabel *question = window.questionLabel();
        seen << QStringLiteral("question %1 %2").arg(question->textFormat() == Qt::PlainText).arg(question->text());
        for (QLabel *label : window.infoGroup()->findChildren<QLabel *>()) {
            if (label->text().contains(QLatin1Char('<')))
                seen << QStringLiteral("info group %1 %2").arg(label->textFormat() == Qt::PlainText).arg(label->text());
        }
        seen << QStringLiteral("row %1").arg(window.answersForm()->answersList()->row(0)->text());
        // The answer is typed once this handler has returned.
        QTimer::singleShot(0, &window, [&window] {
            QWidget *list = window.answersForm()->answersList();
            QTest::keyClick(list, Qt::Key_1);
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        });
    });
    window.controller().startTesting();

    const QStringList expected{
        QStringLiteral("info 1 <h1>Инфо</h1><img src=/tmp/absent.png>"),
        QStringLiteral("question 1 <p>Вопрос</p><img src=/tmp/absent.png>"),
        QStringLiteral("info group 1 <b>Группа</b>"),
        QStringLiteral("info group 1 <u>Иванов</u>"),
        QStringLiteral("info group 1 <b>7А</b>"),
        QStringLiteral("row <u>да</u>"),
    };
    // On failure the message lists every line seen, to show what each place showed instead.
    for (const QString &line : expected)
        QVERIFY2(seen.contains(line), qPrintable(line + QStringLiteral("\n---\n") + seen.join(QLatin1Char('\n'))));
    // The result form: every label with markup in it shows it as plain text.
    bool resultSeen = false;
    // At least one result line must exist, and every one must report plain text.
    for (const QString &line : seen) {
        if (line.startsWith(QLatin1String("result"))) {
            resultSeen = true;
            QVERIFY2(line.startsWith(QLatin1String("result 1")), qPrintable(line));
        }
    }
    QVERIFY(resultSeen);
}

QTEST_MAIN(PlainTextTest)
#include "plain_text_test.moc"
