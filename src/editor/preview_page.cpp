/*
 * Shows one question of the edited test as the runner would show it, and lets the author answer it
 * and see the grade. setQuestion converts the test to its stored form and copies the chosen
 * question into m_shown. It then fills the question label, loads any attachment into the viewer,
 * and calls again, which lays out fresh answers. When the answers form reports an answer, answered
 * writes the grade, percent and judgement into the grade label and shows the same answers again.
 * The panel, viewer and form are placed by hand inside a black stage by layoutParts, which runs on
 * every resize and whenever the viewer's natural size changes.
 */
#include "preview_page.h"

#include "editor_texts.h"

#include "answers_form.h"
#include "package/cp1251.h"
#include "present/attachment_viewer.h"
#include "present/embedded_document.h"
#include "present/look.h"
#include "present/media_player.h"
#include "present/picture_loader.h"
#include "present/shown_text.h"
#include "answers_texts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quizedit {

namespace {

QString T(const char *text)
{
    return QString::fromUtf8(text);
}

QString T(const std::string &text)
{
    return QString::fromStdString(text);
}

// A grade as people read it: up to four decimals, a comma.
QString gradeText(quizrun::Grade grade)
{
    // Four fixed decimals, then trailing zeros and a bare point are cut. For example 0.5 gives
    // "0.5000", then "0.5", then "0,5", and 1 gives "1.0000", then "1.", then "1".
    QString text = QString::number(static_cast<double>(grade), 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

// m_player is built in the initialiser list so that it exists before the viewer, which takes it by
// reference.
PreviewPage::PreviewPage(QWidget *parent) : QWidget(parent), m_player(std::make_unique<quizrun::MediaPlayer>())
{
    auto *layout = new QVBoxLayout(this);
    auto *help = new QLabel(T(texts::kPreviewHelp));
    help->setWordWrap(true);
    layout->addWidget(help);

    // The stage has no layout. Its children (panel, viewer, answers form) get their geometry only
    // from layoutParts.
    m_stage = new QWidget;
    QPalette black = m_stage->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_stage->setPalette(black);
    m_stage->setAutoFillBackground(true);
    layout->addWidget(m_stage, 1);

    m_panel = new QFrame(m_stage);
    m_panel->setPalette(quizrun::ownPalette());
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_question = new QLabel(m_panel);
    m_question->setWordWrap(true);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_question->setAccessibleName(T(texts::kQuestionText));
    m_viewer = new quizrun::AttachmentViewer(*m_player, m_stage);
    m_viewer->hide();
    // A picture or document can change its natural size after loading, so the viewer's window is
    // laid out again.
    connect(m_viewer, &quizrun::AttachmentViewer::naturalSizeChanged, this, &PreviewPage::layoutParts);
    m_answers = new quizrun::AnswersForm(m_stage);
    // The engine has a fixed seed, so the sequence of shuffled orders is the same in every run of
    // the program. It keeps advancing across showings, so each showing gets a new order.
    m_answers->setRandomEngine(&m_engine);
    connect(m_answers, &quizrun::AnswersForm::answered, this, &PreviewPage::answered);

    auto *bottom = new QHBoxLayout;
    m_grade = new QLabel;
    // The accessible name is the grade template's text before its first colon, without the
    // filled-in values.
    m_grade->setAccessibleName(T(texts::kPreviewGrade).section(QLatin1Char(':'), 0, 0));
    m_grade->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    QFont bold = m_grade->font();
    bold.setBold(true);
    m_grade->setFont(bold);
    m_again = new QPushButton(T(texts::kPreviewAgain));
    m_again->setAccessibleName(T(texts::kPreviewAgain));
    connect(m_again, &QPushButton::clicked, this, &PreviewPage::again);
    m_shuffle = new QCheckBox(T(texts::kPreviewShuffle));
    m_shuffle->setAccessibleName(T(texts::kPreviewShuffle));
    // Toggling shuffle re-shows the answers at once, in the new order or in the stored order.
    connect(m_shuffle, &QCheckBox::toggled, this, &PreviewPage::again);
    bottom->addWidget(m_grade, 1);
    bottom->addWidget(m_shuffle);
    bottom->addWidget(m_again);
    layout->addLayout(bottom);
}

PreviewPage::~PreviewPage() = default;

void PreviewPage::setQuestion(const EditorTest &test, int index)
{
    // The old grade is dropped before the index check, so an invalid index also leaves an empty
    // grade.
    m_lastGrade.reset();
    m_grade->clear();
    m_hasQuestion = index >= 0 && static_cast<std::size_t>(index) < test.source.questions.size();
    m_viewer->hide();
    if (!m_hasQuestion) {
        m_question->setText(T(texts::kPreviewNoQuestion));
        m_answers->hide();
        return;
    }
    // The stored form is what the package carries, so the preview shows converted text, not the
    // editor's own text.
    const quizpack::TestSource stored = toStored(test);
    m_shown = stored.questions[static_cast<std::size_t>(index)].question;
    m_question->setFont(quizrun::designedFont(quizrun::DesignedFamily::Serif, stored.settings.QuestionFontSize));
    m_question->setText(quizrun::shownText(m_shown.Text));
    m_answers->setAnswerFontSize(stored.settings.AnswerFontSize);
    m_answers->show();

    // A question counts as having an attachment only when it names one and its kind is not
    // AttachNone. Layout uses this flag to split the left half.
    m_hasAttachment = m_shown.hasAttachment() && m_shown.AttachKind != quizrun::AttachNone;
    m_attachmentPath = m_hasAttachment ? attachmentPath(test, m_shown.AttachFile) : std::string();
    if (m_hasAttachment) {
        const QString name = T(quizrun::cp1251ToUtf8(m_shown.AttachFile));
        // The panel width is from the previous layout, because layoutParts runs only later, in
        // again.
        m_viewer->setAttachment(m_shown.AttachKind, m_shown.attachInfo, name, m_panel->width());
        // An attachment that has no resolved path or whose file does not exist is shown as failed,
        // under its converted name.
        if (m_attachmentPath.empty() || !QFileInfo::exists(T(m_attachmentPath))) {
            m_viewer->setFailed(name);
        } else if (m_shown.AttachKind == quizrun::AttachPicture) {
            auto picture = quizrun::loadPicture(m_attachmentPath);
            if (picture)
                m_viewer->setContent(m_attachmentPath, std::make_shared<const quizrun::Picture>(std::move(*picture)), {});
            else
                m_viewer->setFailed(name);
        } else if (m_shown.AttachKind == quizrun::AttachDocumentFme || m_shown.AttachKind == quizrun::AttachDocumentOle) {
            auto document = quizrun::readEmbeddedDocumentFile(m_attachmentPath);
            if (document)
                m_viewer->setContent(m_attachmentPath, {},
                                     std::make_shared<const quizrun::EmbeddedDocument>(std::move(*document)));
            else
                m_viewer->setFailed(name);
        } else {
            // Other kinds, such as media, get only the path; no content is preloaded here.
            m_viewer->setContent(m_attachmentPath, {}, {});
        }
        m_viewer->show();
    }
    again();
}

void PreviewPage::again()
{
    // With no question, the shuffle and again controls do nothing.
    if (!m_hasQuestion)
        return;
    m_lastGrade.reset();
    m_grade->clear();
    m_answers->showAnswers(m_shown.Answers, m_shown.AnswerMode, m_shuffle->isChecked());
    layoutParts();
}

void PreviewPage::focusAnswer()
{
    m_answers->focusAnswerInput();
}

void PreviewPage::answered()
{
    const quizrun::Grade grade = m_answers->grade();
    m_lastGrade = grade;
    // The judgement starts as wrong and changes only for the right and partly-right cases.
    const char *judgement = quizrun::texts::feedback::kWrong;
    switch (quizrun::judge(grade)) {
    case quizrun::Judgement::Right:
        judgement = quizrun::texts::feedback::kRight;
        break;
    case quizrun::Judgement::PartlyRight:
        judgement = quizrun::texts::feedback::kPartlyRight;
        break;
    case quizrun::Judgement::Wrong:
        break;
    }
    // The percent is the grade times 100, rounded by roundHalfEven, and shown as a whole number.
    const long double percent = quizrun::roundHalfEven(grade * 100);
    m_grade->setText(T(fill(texts::kPreviewGrade, {gradeText(grade).toStdString(),
                                                    std::to_string(static_cast<long long>(percent)), judgement})));
    // The form fires once per showing; the same question can be answered again.
    m_answers->showAnswers(m_shown.Answers, m_shown.AnswerMode, m_shuffle->isChecked());
}

void PreviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void PreviewPage::layoutParts()
{
    // The runner's screen: the question panel on the left half, the answers form on the right
    // half from 30 % of the height down, the attachment window under the panel.
    const int w = m_stage->width();
    const int h = m_stage->height();
    const int half = w / 2;
    // With an attachment the panel takes 30 % of the height, otherwise all of it but the margins.
    // For h = 600 it is 180 or 580, and the viewer then starts at y = 200.
    const int panelHeight = m_hasAttachment ? h * 30 / 100 : h - 20;
    m_panel->setGeometry(10, 10, half - 20, panelHeight);
    m_question->setGeometry(16, 16, m_panel->width() - 32, m_panel->height() - 32);
    const int top = h * 30 / 100;
    const int wanted = m_answers->contentHeight() + m_answers->controlHeight();
    // The height wanted by the form is kept between 60 and the stage height less 20. On a stage
    // lower than 80, both bounds are 60.
    m_answers->setGeometry(half, std::min(top, 10), w - half - 10, std::clamp(wanted, 60, std::max(h - 20, 60)));
    if (m_hasAttachment) {
        const int y = panelHeight + 20;
        // Without a natural size the viewer gets the full half width and 200 pixels of height. It
        // is always capped to the half and to the space left below the panel.
        const int natW = m_viewer->naturalWidth() > 0 ? m_viewer->naturalWidth() + 10 : half - 20;
        const int natH = m_viewer->naturalHeight() > 0 ? m_viewer->naturalHeight() + m_viewer->controlsHeight() + 40 : 200;
        m_viewer->setGeometry(10, y, std::min(natW, half - 20), std::min(natH, h - y - 10));
        m_viewer->raise();
    }
}

} // namespace quizedit
