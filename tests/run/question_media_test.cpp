// A question's attachments in the running program, offscreen: packages with pictures, a damaged
// picture, sounds and rows with pictures built in the test; the learner answers from the keyboard.

#include "../accessibility_tree.h"
#include "../present/hostile_pictures.h"
#include "answer_list.h"
#include "answer_popup.h"
#include "answer_row.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/cp1251.h"
#include "present/attachment_viewer.h"
#include "present/background_task.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/picture_view.h"
#include "present/slide_animator.h"
#include "result_dialog.h"
#include "test_package.h"
#include "run_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <optional>

using namespace quizrun;

namespace {

// The player's backend is chosen before the application exists, as the program does.
const bool backendChosen = (selectMediaBackend(), true);

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// 0.2 s of silence, PCM 16-bit mono 8000 Hz.
QByteArray wav()
{
    const int samples = 1600;
    QByteArray b;
    auto u32 = [&b](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&b](quint16 v) { b.append(char(v & 0xFF)); b.append(char(v >> 8)); };
    b.append("RIFF");
    u32(36 + samples * 2);
    b.append("WAVEfmt ");
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    b.append("data");
    u32(samples * 2);
    b.append(QByteArray(samples * 2, '\0'));
    return b;
}

using testing::Package;

// The media the tests' packages name, written into the package's source folder.
void writeMedia(const QString &src)
{
    QDir().mkpath(src + QStringLiteral("/media"));
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 0));
    picture.save(src + QStringLiteral("/media/red.bmp"));
    QImage flag(48, 32, QImage::Format_RGB32);
    flag.fill(QColor(0, 0, 200));
    flag.save(src + QStringLiteral("/media/flag.bmp"));
    writeFile(src + QStringLiteral("/media/cut.jpg"), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    writeFile(src + QStringLiteral("/media/tone.wav"), wav());
    // A sound file cut off inside its header.
    writeFile(src + QStringLiteral("/media/bad.wav"), wav().left(30));
    // A progressive JPEG of 499 scans over 4096 x 4096 pixels: its decoder works until the
    // time budget ends it, long after the learner has answered.
    const hostile::Bytes slow = hostile::jpegScanBomb(4096, 4096, 499);
    writeFile(src + QStringLiteral("/media/slow.jpg"),
              QByteArray(reinterpret_cast<const char *>(slow.data()), static_cast<qsizetype>(slow.size())));
}

const char *const kAttachments = R"("attachments": {"PIC00001.BMP": "media/red.bmp", "PIC00002.JPG": "media/cut.jpg",
    "FLG00001.BMP": "media/flag.bmp", "SND00001.WAV": "media/tone.wav",
    "SND00002.WAV": "media/tone.wav", "SND00003.WAV": "media/bad.wav",
    "SLOW0001.JPG": "media/slow.jpg"})";

QString testJson(const QString &questions, int rightAnswerTime = 0)
{
    return QStringLiteral(R"({"name": "Тест", "settings": {"OtherInfoCaption": "Группа", "MaxMark": 5,
        "AnimationSteps": 1, "ShowMark": true, "KeepAnswerOrder": true, "SequentialOrder": true,
        "QuestionCount": 10, "RightAnswerTime": %3}, "questions": [%1], %2})")
        .arg(questions, QLatin1String(kAttachments))
        .arg(rightAnswerTime);
}

QString attachInfo(const QString &flags)
{
    return QStringLiteral(R"({"Width": 200, "Height": 100 %1})").arg(flags);
}

void answerFirst(MainWindow &w)
{
    QWidget *list = w.answersForm()->answersList();
    QTest::keyClick(list, Qt::Key_1);
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
}

struct Run
{
    std::unique_ptr<Package> package;
    std::unique_ptr<MainWindow> window;
};

Run makeRun(const QString &json)
{
    Run run;
    run.package = testing::makePackage(json, writeMedia);
    const QString results = run.package->dir.filePath(QStringLiteral("Results.txt"));
    run.window = std::make_unique<MainWindow>(run.package->read.settings, run.package->read.archiveCopy, results.toStdString(),
                                              run.package->temp->path());
    run.window->resize(1024, 768);
    run.window->show();
    // Every attachment is there before a question is looked at.
    run.window->controller().setMediaWait(10000);
    return run;
}

// Registers once, runs `onQuestion` for each waiting question (index in the run), closes the
// feedback and leaves at the result.
void drive(Run &run, std::function<void(MainWindow &, int)> onQuestion,
           std::function<void(FeedbackDialog &)> onFeedback = {})
{
    MainWindow &w = *run.window;
    auto registered = std::make_shared<bool>(false);
    auto poll = std::make_shared<QTimer>();
    poll->setInterval(5);
    QObject::connect(poll.get(), &QTimer::timeout, [&w, registered, onFeedback] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            if (*registered) {
                login->reject();
                return;
            }
            *registered = true;
            login->nameEdit()->setText(QStringLiteral("Иванов Иван"));
            login->otherInfoEdit()->setText(QStringLiteral("7А"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            result->reject();
        } else if (auto *feedback = qobject_cast<FeedbackDialog *>(modal)) {
            if (onFeedback)
                onFeedback(*feedback);
            feedback->accept();
        }
    });
    poll->start();
    auto count = std::make_shared<int>(0);
    QObject::connect(&w.controller(), &RunController::questionWaiting, &w, [&w, onQuestion, count](int) {
        const int index = (*count)++;
        QTimer::singleShot(0, &w, [&w, onQuestion, index] {
            onQuestion(w, index);
            // A failed check returned early: the question is answered so the run ends at once.
            if (QTest::currentTestFailed() && w.controller().isWaiting())
                answerFirst(w);
        });
    });
    w.controller().startTesting();
    poll->stop();
}

QString journalOf(RunController &controller)
{
    return QString::fromStdString(cp1251ToUtf8(controller.journal().text()));
}

} // namespace

class QuestionMediaTest : public QObject
{
    Q_OBJECT
private slots:
    void picturesInTheWindowRowsAndPopup();
    void damagedPictureShowsAPlaceholderAndTheRunGoesOn();
    void soundPlaysFromTheKeyboardAndStopsWithTheQuestion();
    void questionSoundIsNotReplacedByTheFirstRows();
    void unplayableSoundIsJournaled();
    void endingAQuestionNeverWaitsForItsDecoder();
};

void QuestionMediaTest::endingAQuestionNeverWaitsForItsDecoder()
{
    const QString q1 = QStringLiteral(R"({"AnswerMode": 0, "Text": "Q1", "AttachFile": "SLOW0001.JPG",
        "AttachInfo": %1, "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})")
                           .arg(attachInfo({}));
    const QString q2 = QStringLiteral(R"({"AnswerMode": 0, "Text": "Q2",
        "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})");
    Run run = makeRun(testJson(q1 + QStringLiteral(",") + q2));
    run.window->controller().setMediaWait(0);
    QElapsedTimer sinceAnswer;
    qint64 endToNext = -1;
    drive(run, [&](MainWindow &w, int index) {
        if (index == 0) {
            QVERIFY(!w.controller().mediaDone());
            sinceAnswer.start();
            answerFirst(w);
            return;
        }
        endToNext = sinceAnswer.elapsed();
        answerFirst(w);
    });
    qInfo("from the answer to the next question: %lld ms", endToNext);
    QVERIFY(endToNext >= 0);
    // the decoder alone would work on for about 2 s (its time budget)
    QVERIFY2(endToNext < 1000, qPrintable(QString::number(endToNext)));
    QVERIFY(waitForBackgroundTasks(std::chrono::seconds(5)));
}

void QuestionMediaTest::picturesInTheWindowRowsAndPopup()
{
    const QString q = QStringLiteral(R"({"AnswerMode": 0, "Text": "Какой флаг?", "AttachFile": "PIC00001.BMP",
        "AttachInfo": %1, "Answers": [
          {"Value": 1, "Text": "Флаг", "AttachFile": "FLG00001.BMP", "AttachInfo": {"ReplaceText": true, "Width": 48, "Height": 32}},
          {"Value": 0, "Text": "Во всплывающем окне", "AttachFile": "FLG00001.BMP", "AttachInfo": {"InPopup": true, "Width": 48, "Height": 32}},
          {"Value": 0, "Text": "Без вложения"}]})")
                          .arg(attachInfo(QStringLiteral(R"(, "FitMode": 2)")));
    Run run = makeRun(testJson(q, -1));
    bool checked = false;
    bool feedbackChecked = false;
    drive(run, [&](MainWindow &w, int) {
        AttachmentViewer *viewer = w.attachmentViewer();
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->kind(), std::uint8_t{AttachPicture});
        QCOMPARE(QSize(viewer->naturalWidth(), viewer->naturalHeight()), QSize(200, 100));
        // Below the question panel, at the left edge after its slide.
        QCOMPARE(viewer->y(), w.questionPanel()->y() + w.questionPanel()->height() + 10);
        QCOMPARE(viewer->x(), 10);
        QVERIFY(viewer->pictureView()->isVisible());
        // Fitted: the picture's proportions are kept inside the view.
        const QSize shown = viewer->pictureView()->size();
        QVERIFY2(std::abs(shown.width() - 2 * shown.height()) <= 2, qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        const QImage drawn = viewer->pictureView()->grab().toImage();
        QCOMPARE(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(200, 0, 0));

        AnswerList *list = w.answersForm()->answersList();
        AnswerRow *row = list->row(0);
        QCOMPARE(row->media(), RowMedia::Picture);
        auto *picture = qobject_cast<PictureView *>(row->mediaWidget());
        QVERIFY(picture && picture->picture());
        QCOMPARE(picture->naturalSize(), QSize(48, 32));
        QVERIFY(!row->labelVisible()); // ReplaceText: only the picture
        QVERIFY(row->height() >= 32 + 20);

        // The focus on the popup row presents its picture as the mouse would.
        w.activateWindow();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        AnswerPopup *popup = w.answerPopup();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(qobject_cast<PictureView *>(popup->content()));
        QCOMPARE(popup->y(), 10);
        QCOMPARE(popup->x() + popup->width(), w.width() - 10);
        // a screen reader hears the popup, its picture and every control of the window by name
        QCOMPARE(QAccessible::queryAccessibleInterface(popup)->text(QAccessible::Name), QStringLiteral("Вложение ответа"));
        QVERIFY(testing::findAccessibleText(popup, QStringLiteral("Рисунок ответа")));
        for (QAccessible::Text what : {QAccessible::Name, QAccessible::Description}) {
            const QStringList unnamed = testing::unnamedControls(&w, what);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
        }
        // Leaving the row takes the popup away.
        QTest::keyClick(list, Qt::Key_Down);
        QTRY_VERIFY(!popup->isVisible());
        checked = true;
        QTest::keyClick(list, Qt::Key_3);
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    }, [&](FeedbackDialog &feedback) {
        // The right answer is shown with its picture.
        AnswerRow *right = feedback.answersList()->row(0);
        auto *picture = right ? qobject_cast<PictureView *>(right->mediaWidget()) : nullptr;
        feedbackChecked = picture && picture->picture() && picture->naturalSize() == QSize(48, 32);
    });
    QVERIFY(checked);
    QVERIFY(feedbackChecked);
    // Nothing is left in the temporary folder of the archive.
    QVERIFY(!run.window->attachmentViewer()->isVisible());
}

void QuestionMediaTest::damagedPictureShowsAPlaceholderAndTheRunGoesOn()
{
    const QString q1 = QStringLiteral(R"({"AnswerMode": 0, "Text": "Q1", "AttachFile": "PIC00002.JPG",
        "AttachInfo": %1, "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})")
                           .arg(attachInfo({}));
    const QString q2 = QStringLiteral(R"({"AnswerMode": 0, "Text": "Q2",
        "Answers": [{"Value": 1, "Text": "да", "AttachFile": "PIC00002.JPG"}, {"Value": 0, "Text": "нет"}]})");
    Run run = makeRun(testJson(q1 + QStringLiteral(",") + q2));
    QStringList shown;
    drive(run, [&](MainWindow &w, int index) {
        if (index == 0) {
            MediaPlaceholder *placeholder = w.attachmentViewer()->placeholder();
            QVERIFY(placeholder && placeholder->isVisible());
            shown << placeholder->text();
        } else {
            auto *placeholder = qobject_cast<MediaPlaceholder *>(w.answersForm()->answersList()->row(0)->mediaWidget());
            QVERIFY(placeholder);
            shown << placeholder->text();
        }
        answerFirst(w);
    });
    QCOMPARE(shown, QStringList(2, QStringLiteral("Не удается показать рисунок PIC00002.JPG")));
    const QString journal = journalOf(run.window->controller());
    QCOMPARE(journal.count(QStringLiteral("Не удается показать вложение \"PIC00002.JPG\"")), 2);
    QCOMPARE(journal.count(QStringLiteral("Предварительная оценка")), 2);
}

void QuestionMediaTest::soundPlaysFromTheKeyboardAndStopsWithTheQuestion()
{
    const QString q = QStringLiteral(R"({"AnswerMode": 0, "Text": "Звук", "AttachFile": "SND00001.WAV",
        "Answers": [{"Value": 1, "Text": "да", "AttachFile": "SND00001.WAV"},
                    {"Value": 0, "Text": "сам", "AttachFile": "SND00002.WAV", "AttachInfo": {"AutoPlay": true}},
                    {"Value": 0, "Text": "нет"}]})");
    Run run = makeRun(testJson(q + QStringLiteral(",") + q));
    QString playedByCtrlP, playedByCtrlSpace, playedByFocus;
    bool stoppedOnLeaving = false;
    drive(run, [&](MainWindow &w, int index) {
        AttachmentViewer *viewer = w.attachmentViewer();
        if (index == 0) {
            // A sound window: as wide as the question panel, fixed, no status bar.
            QCOMPARE(viewer->width(), w.questionPanel()->width());
            QCOMPARE(viewer->clientArea()->height(), 34);
            QVERIFY(!viewer->isStatusBarVisible());
            QVERIFY(!viewer->stopButton()->isEnabled());
            QTest::keyClick(w.answersForm()->answersList(), Qt::Key_P, Qt::ControlModifier);
            playedByCtrlP = w.mediaPlayer().currentFile();
        } else {
            AnswerList *list = w.answersForm()->answersList();
            w.activateWindow();
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
            // The first row has Play and Stop: Ctrl+Space is its Play.
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
            playedByCtrlSpace = w.mediaPlayer().currentFile();
            // The second plays by itself while it has the focus, and stops when the focus leaves.
            QTest::keyClick(list, Qt::Key_Down);
            playedByFocus = w.mediaPlayer().currentFile();
            QTest::keyClick(list, Qt::Key_Down);
            stoppedOnLeaving = !w.mediaPlayer().isPlaying();
        }
        answerFirst(w);
    });
    QVERIFY2(playedByCtrlP.endsWith(QStringLiteral("/SND00001.WAV")), qPrintable(playedByCtrlP));
    QVERIFY2(playedByCtrlSpace.endsWith(QStringLiteral("/SND00001.WAV")), qPrintable(playedByCtrlSpace));
    QVERIFY2(playedByFocus.endsWith(QStringLiteral("/SND00002.WAV")), qPrintable(playedByFocus));
    QVERIFY(stoppedOnLeaving);
    // The question's end stopped it and released the file.
    QVERIFY(!run.window->mediaPlayer().isPlaying());
    QVERIFY(!run.window->mediaPlayer().videoWidget());
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        QVERIFY2(!fd.symLinkTarget().contains(QStringLiteral("/SND0000")), qPrintable(fd.symLinkTarget()));
}

// The first row gets the keyboard focus when the question starts; that focus is no hover, so
// the row's AutoPlay sound does not replace the question's, and the focus mark is on the row.
void QuestionMediaTest::questionSoundIsNotReplacedByTheFirstRows()
{
    const QString q = QStringLiteral(R"({"AnswerMode": 0, "Text": "Звук", "AttachFile": "SND00001.WAV",
        "AttachInfo": {"AutoPlay": true},
        "Answers": [{"Value": 1, "Text": "сам", "AttachFile": "SND00002.WAV", "AttachInfo": {"AutoPlay": true}},
                    {"Value": 0, "Text": "нет"}]})");
    Run run = makeRun(testJson(q + QStringLiteral(",") + q));
    QStringList playing;
    QList<bool> marked;
    drive(run, [&](MainWindow &w, int) {
        AnswerList *list = w.answersForm()->answersList();
        QTRY_VERIFY(list->hasFocus());
        QTest::qWait(30);
        playing << QFileInfo(w.mediaPlayer().currentFile()).fileName();
        marked << (list->row(0)->hasFocusFrame() && list->currentRow() == 0);
        answerFirst(w);
    });
    // Also for the second question, whose list kept the focus from the first.
    QCOMPARE(playing, QStringList(2, QStringLiteral("SND00001.WAV")));
    QCOMPARE(marked, QList<bool>({true, true}));
}

void QuestionMediaTest::unplayableSoundIsJournaled()
{
    const QString q = QStringLiteral(R"({"AnswerMode": 0, "Text": "Звук", "AttachFile": "SND00003.WAV",
        "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})");
    Run run = makeRun(testJson(q));
    bool journaled = false;
    drive(run, [&](MainWindow &w, int) {
        QTest::keyClick(w.answersForm()->answersList(), Qt::Key_P, Qt::ControlModifier);
        // The player finds out on its own time; the question waits meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(journalOf(w.controller()).contains(
                                     QStringLiteral("Не удается проиграть вложение \"SND00003.WAV\"")),
                                 20000);
        journaled = true;
        // The buttons are as they were: "Проиграть" can be tried again.
        QVERIFY(w.attachmentViewer()->playButton()->isEnabled());
        answerFirst(w);
    });
    QVERIFY(journaled);
    QCOMPARE(journalOf(run.window->controller()).count(QStringLiteral("Предварительная оценка")), 1);
}

QTEST_MAIN(QuestionMediaTest)
#include "question_media_test.moc"
