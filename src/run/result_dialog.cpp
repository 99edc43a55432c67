/*
 * Builds the result form and shows the data of a finished run. The constructor fills the captions,
 * makes the value labels bold, hides the interruption mark and wires a rich-text journal link that
 * opens a JournalDialog over the form. The setters put the run's data into labels, converting
 * stored texts through shownText, and markText, timeText and isInterruptedShown read those labels
 * back. Neither button takes focus, so keyPressEvent maps Enter to accept (test again) and Escape
 * to reject (leave). The form is shown either blocking (showResult) or without waiting
 * (openResult), and it is centred only the first time it appears.
 */
#include "result_dialog.h"

#include "journal_dialog.h"
#include "package/run_model.h"
#include "package/text_utils.h"
#include "present/icons.h"
#include "present/look.h"
#include "present/shown_text.h"
#include "run_icons.h"
#include "ui_result_dialog.h"

#include <QFile>
#include <QKeyEvent>
#include <QScreen>

namespace quizrun {

namespace {

// The form's texts (the .ui file holds its layout only).
void setTexts(QDialog &form, Ui::ResultDialog &ui)
{
    // Captions go to the labels whose names end in an underscore; the same names without it hold
    // the values set later.
    form.setWindowTitle(uiText(texts::result::kTitle));
    ui.lbTestName_->setText(uiText(texts::result::kTestName));
    ui.lbFIO_->setText(uiText(texts::result::kName));
    ui.lbOtherInfo_->setText(uiText(texts::result::kOther));
    ui.lbTimeOfTest_->setText(uiText(texts::result::kDuration));
    ui.lbMark_->setText(uiText(texts::result::kPoints));
    ui.lbTestInterrupted->setText(uiText(texts::result::kInterrupted));
    ui.btnStartNewTest->setText(uiText(texts::result::kTestAgain));
    ui.btnStartNewTest->setAccessibleDescription(uiText(texts::result::kTestAgainDescription));
    ui.btnCloseProgram->setText(uiText(texts::result::kQuit));
    ui.btnCloseProgram->setAccessibleDescription(uiText(texts::result::kQuitDescription));
    // The link's text is set with its markup in the constructor.
    ui.lbLog->setAccessibleDescription(uiText(texts::result::kJournalLinkDescription));
}

} // namespace

ResultDialog::ResultDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::ResultDialog>())
{
    m_ui->setupUi(this);
    setTexts(*this, *m_ui);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    // CustomizeWindowHint with only the title, system-menu and close hints leaves out the minimise
    // and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The size from the .ui layout is fixed here, so long values set later cannot make the form
    // resize.
    setFixedSize(size());
    m_ui->imgLogo->setPixmap(logoPixmap(72));
    m_ui->imgLogo->setAlignment(Qt::AlignCenter);

    QFont bold = font();
    bold.setBold(true);
    // Only the five value labels are bold; the captions keep the form's font.
    for (QLabel *value : {m_ui->lbTestName, m_ui->lbFIO, m_ui->lbOtherInfo, m_ui->lbTimeOfTest, m_ui->lbMark})
        value->setFont(bold);

    QPalette grey = m_ui->lbTestInterrupted->palette();
    grey.setColor(QPalette::WindowText, look::grayText);
    m_ui->lbTestInterrupted->setPalette(grey);
    // Hidden until setInterrupted(true); grey so it reads as a note beside the values.
    m_ui->lbTestInterrupted->hide();

    // The journal link: navy, underlined, a hand; Tab reaches it and Enter or a click opens it.
    m_ui->lbLog->setText(QStringLiteral("<a href=\"journal\" style=\"color:#000080\">%1</a>")
                             .arg(uiText(texts::result::kJournalLink).toHtmlEscaped()));
    // Set after makeTextsPlain so that this one label is read as markup and its anchor becomes a
    // link.
    m_ui->lbLog->setTextFormat(Qt::RichText);
    m_ui->lbLog->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_ui->lbLog->setCursor(Qt::PointingHandCursor);
    // The link target is not checked: any activation of the label's link opens the journal.
    connect(m_ui->lbLog, &QLabel::linkActivated, this, [this] { showJournal(); });

    // Enter and Escape choose; Tab reaches only the journal link, so Enter never means two things.
    m_ui->btnStartNewTest->setFocusPolicy(Qt::NoFocus);
    m_ui->btnCloseProgram->setFocusPolicy(Qt::NoFocus);
    m_ui->btnStartNewTest->setIcon(testAgainIcon());
    m_ui->btnCloseProgram->setIcon(closeIcon());
    // Accepted means test again and Rejected means leave, which showResult and the finished signal
    // report.
    connect(m_ui->btnStartNewTest, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCloseProgram, &QPushButton::clicked, this, &QDialog::reject);
}

ResultDialog::~ResultDialog() = default;

void ResultDialog::setOtherInfoCaption(const std::string &stored)
{
    // The stored caption bytes are converted to screen text through shownText, as the test name
    // is.
    m_ui->lbOtherInfo_->setText(shownText(stored));
}

void ResultDialog::setUserName(const QString &name)
{
    m_ui->lbFIO->setText(name);
}

void ResultDialog::setOtherInfo(const QString &otherInfo)
{
    m_ui->lbOtherInfo->setText(otherInfo);
}

void ResultDialog::setTestName(const std::string &stored)
{
    m_ui->lbTestName->setText(shownText(stored));
}

void ResultDialog::setInterrupted(bool interrupted)
{
    m_ui->lbTestInterrupted->setVisible(interrupted);
}

bool ResultDialog::isInterruptedShown() const
{
    // isVisibleTo(this) gives the same answer before the form is shown, where isVisible would be
    // false for every child.
    return m_ui->lbTestInterrupted->isVisibleTo(this);
}

void ResultDialog::setPoints(int points)
{
    m_ui->lbMark->setText(shownText(pointsText(points)));
}

void ResultDialog::setTestTime(int seconds)
{
    m_ui->lbTimeOfTest->setText(shownText(formatDuration(seconds, false)));
}

QString ResultDialog::markText() const
{
    return m_ui->lbMark->text();
}

QString ResultDialog::timeText() const
{
    return m_ui->lbTimeOfTest->text();
}

void ResultDialog::openResult()
{
    // The result is reset to 0 (Rejected) before showing, so a reopened form does not start with
    // the previous choice.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
}

bool ResultDialog::showResult()
{
    // exec runs its own event loop until the form closes; Enter, the again button and accept give
    // true.
    return exec() == QDialog::Accepted;
}

void ResultDialog::showJournal()
{
    // Without a journal source the journal dialog gets an empty text; with one, the text is read
    // fresh each time the link is used.
    JournalDialog journal(m_journal ? m_journal() : std::string{}, this);
    journal.exec();
    // Back on the form, Enter means "Тестировать снова" again, not the link once more.
    m_ui->lbLog->clearFocus();
    // Focus goes to the form itself, where keyPressEvent handles Enter.
    setFocus(Qt::OtherFocusReason);
}

void ResultDialog::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter both accept; every other key, Tab included, goes to QDialog.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ResultDialog::showEvent(QShowEvent *event)
{
    // Centred the first time, then where it was last.
    if (!m_placed) {
        // With no screen known the form is not moved, but it still counts as placed.
        if (const QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Example: an available area of 1920×1040 at (0,0) and a 600×400 form give the
            // position (660, 320).
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
        m_placed = true;
    }
    QDialog::showEvent(event);
}

} // namespace quizrun
