// Shows the answers form or the feedback dialog with sample data, placed as the run places
// them on a black full-screen window, for screenshots (tests/answers/screenshots.sh).
//   answers_demo single|keywords|multiple|ordering|right|partly|wrong|right-keywords [font size]

#include "answer_list.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "package/text_utils.h"
#include "present/look.h"
#include "row_geometry.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace quizrun;

namespace {

// Builds one answer variant from a UTF-8 literal: the value is narrowed to int8_t, the text goes
// through cp1251Text, and kNoAttachment is set as the attachment.
Variant variant(int value, const char *utf8)
{
    Variant v;
    v.Value = static_cast<std::int8_t>(value);
    v.Text = cp1251Text(utf8);
    v.AttachFile = std::string(kNoAttachment);
    return v;
}

// Returns the sample rows for a kind; the feedback kinds reuse the question samples, and any kind
// none of the three ifs matches, keywords included, falls through to the keyword rows at the end.
std::vector<Variant> sample(const std::string &kind)
{
    if (kind == "single" || kind == "right" || kind == "wrong")
        return {variant(0, "Москва"), variant(5, "Санкт-Петербург — город на Неве, основанный в 1703 году Петром I"),
                variant(0, "Новгород"), variant(1, "Казань")};
    if (kind == "multiple" || kind == "partly")
        return {variant(2, "Водород"), variant(0, "Железо"), variant(2, "Гелий"),
                variant(-1, "Очень длинный вариант ответа, который не помещается в одну строку и поэтому "
                            "переносится по словам на следующую строку, а затем ещё на одну строку ряда"),
                variant(0, "Медь"), variant(1, "Литий"), variant(0, "Золото"), variant(0, "Серебро")};
    if (kind == "ordering")
        return {variant(3, "Третий этап: проверка результатов"), variant(1, "Первый этап: постановка задачи"),
                variant(2, "Второй этап: выполнение работы по плану, согласованному со всеми участниками")};
    // keywords
    std::vector<Variant> v = {variant(1, "Москв"), variant(1, "Петербург"), variant(-1, "Киев")};
    // The first two keyword rows get more text after the byte '\xA6', the same data the keyword
    // test in answers_form_test.cpp builds.
    v[0].Text += '\xA6';
    v[0].Text += "Moscow";
    v[1].Text += '\xA6';
    v[1].Text += cp1251Text("Питер");
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyClassicLook(app);
    const std::string kind = argc > 1 ? argv[1] : "single";
    // Without a second argument the font size is 12; atoi turns a non-numeric argument into 0.
    const int fontSize = argc > 2 ? std::atoi(argv[2]) : 12;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    QWidget main;
    main.setWindowTitle(QStringLiteral("Проведение тестирования"));
    QPalette black = main.palette();
    black.setColor(QPalette::Window, Qt::black);
    main.setPalette(black);
    main.setAutoFillBackground(true);
    main.setGeometry(screen);
    main.show();

    const bool feedback = kind == "right" || kind == "partly" || kind == "wrong" || kind == "right-keywords";
    if (feedback) {
        auto *dialog = new FeedbackDialog(&main);
        const std::uint8_t mode = kind == "partly" ? MultipleChoice : kind == "right-keywords" ? KeywordInput : SingleChoice;
        // Grade per feedback kind: right 1, partly 0.5, wrong 0; right-keywords ignores this value
        // and passes 0.5 in the fill call below.
        const Grade grade = kind == "right" ? 1 : kind == "partly" ? 0.5L : 0;
        // right-keywords shows the keyword rows, and every other feedback kind shows its own
        // sample.
        const std::string data = kind == "right-keywords" ? "keywords" : kind;
        const auto variants = sample(data);
        // The second argument is 5 only for the wrong kind and -1 for all the others.
        dialog->fill(variants, kind == "wrong" ? 5 : -1, mode, kind == "right-keywords" ? 0.5L : grade);
        // Centres the dialog on the screen from its current size.
        dialog->move(screen.left() + (screen.width() - dialog->width()) / 2,
                     screen.top() + (screen.height() - dialog->height()) / 2);
        dialog->show();
        dialog->activateWindow();
        return app.exec();
    }

    auto *form = new AnswersForm(&main);
    form->setAnswerFontSize(fontSize);
    const std::uint8_t mode = kind == "keywords" ? KeywordInput
                              : kind == "multiple" ? MultipleChoice
                              : kind == "ordering" ? Ordering
                                                   : SingleChoice;
    const auto variants = sample(kind);
    form->showAnswers(variants, mode, false);
    // Placement as the run does it: half the width less 30, from 30 % of the height, 10 from the
    // right; as high as the content and the band, up to an information group 80 high.
    const int width = nearestShare(screen.width(), 50) - 30;
    const int top = nearestShare(screen.height(), 30);
    const int available = screen.height() - top - 80 - 10;
    // Width and position are set first with a provisional height of 200, then the height is
    // replaced by fittedHeight for the space available.
    form->setGeometry(screen.width() - width - 10, top, width, 200);
    form->resize(width, form->fittedHeight(available));
    form->show();
    AnswerList *list = form->answersList();
    // Sample selections, so the screenshot shows chosen rows: B in single choice, the first and
    // third rows in multiple choice, and typed text for keywords; ordering keeps the stored order.
    if (kind == "single") {
        list->clickRow(1);
    } else if (kind == "multiple") {
        list->clickRow(0);
        list->clickRow(2);
    } else if (kind == "keywords") {
        form->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("Москва и Питер"));
    }
    // The main window is activated before the form takes the input focus; in single choice the
    // current row then moves to row 2, so the focused row differs from the checked row 1.
    main.activateWindow();
    form->focusAnswerInput();
    if (kind == "single")
        list->setCurrentRow(2);
    return app.exec();
}
