/*
 * Builds the information panel from the generated form, then sets its texts, light palette, icons
 * and an initial state with no time limit. setRegistration places the name and other values beside
 * captions whose width depends on their text. setLimit and setLimitElapsed drive the time bar,
 * with m_limit bounding the elapsed value. resizeEvent moves and stretches the widgets relative to
 * kDesignWidth, keeping the value labels inside the registration frame. The remaining methods read
 * values back.
 */
#include "info_group.h"
#include "present/shown_text.h"

#include "present/look.h"
#include "run_icons.h"
#include "ui_info_group.h"
#include "run_texts.h"

#include <algorithm>

namespace quizrun {

namespace {

// The form's texts (the .ui file holds its layout only).
void setTexts(QGroupBox &form, Ui::InfoGroup &ui)
{
    form.setTitle(uiText(texts::infoGroup::kTitle));
    ui.lbTimeLimit->setText(uiText(texts::infoGroup::kTimeLimit));
    ui.prbTimeLimit->setAccessibleName(uiText(texts::infoGroup::kTimeLimit));
    ui.lbFIO_->setText(uiText(texts::infoGroup::kName));
    ui.lbOtherInfo_->setText(uiText(texts::infoGroup::kOther));
    ui.btnSkip->setText(uiText(texts::infoGroup::kSkip));
    ui.btnSkip->setToolTip(uiText(texts::infoGroup::kSkipTip));
    ui.btnInterrupt->setText(uiText(texts::infoGroup::kInterrupt));
    ui.btnInterrupt->setToolTip(uiText(texts::infoGroup::kInterruptTip));
}

} // namespace

InfoGroup::InfoGroup(QWidget *parent) : QGroupBox(parent), m_ui(std::make_unique<Ui::InfoGroup>())
{
    m_ui->setupUi(this);
    setTexts(*this, *m_ui);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    // The group lies on the black main window: it keeps the light palette.
    setPalette(ownPalette());
    setAutoFillBackground(true);
    // The value labels, as opposed to their captions, are drawn in navy.
    for (QLabel *value : {m_ui->lbFIO, m_ui->lbOtherInfo, m_ui->lbQuestionsCount, m_ui->lbMark}) {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, look::navy);
        value->setPalette(palette);
    }
    m_ui->btnSkip->setIcon(skipIcon());
    m_ui->btnInterrupt->setIcon(interruptIcon());
    m_ui->btnSkip->setIconSize(QSize(24, 24));
    m_ui->btnInterrupt->setIconSize(QSize(24, 24));
    // The picture right of the caption.
    m_ui->btnSkip->setLayoutDirection(Qt::RightToLeft);
    m_ui->btnInterrupt->setLayoutDirection(Qt::RightToLeft);
    // Starts with no limit: an empty bar and a disabled caption.
    setLimit(0);
}

InfoGroup::~InfoGroup() = default;

void InfoGroup::setRegistration(const QString &nameCaption, const QString &name, const QString &otherCaption,
                                const QString &other)
{
    m_ui->lbFIO_->setText(nameCaption);
    m_ui->lbOtherInfo_->setText(otherCaption);
    m_ui->lbFIO_->adjustSize();
    m_ui->lbOtherInfo_->adjustSize();
    m_ui->lbFIO->setText(name);
    m_ui->lbOtherInfo->setText(other);
    // Values start 10 px right of the wider caption and end 4 px inside the frame, at least 10 px
    // wide. Example: captions 60 and 80 wide at x 16 give left 106; a frame right edge at 244
    // gives width 130.
    const int left = std::max(m_ui->lbFIO_->width(), m_ui->lbOtherInfo_->width()) + m_ui->lbFIO_->x() + 10;
    const int right = m_ui->bvFIO->geometry().right() - 4;
    const int width = std::max(right - left, 10);
    m_ui->lbFIO->setGeometry(left, m_ui->lbFIO->y(), width, m_ui->lbFIO->height());
    m_ui->lbOtherInfo->setGeometry(left, m_ui->lbOtherInfo->y(), width, m_ui->lbOtherInfo->height());
}

void InfoGroup::setCounter(const QString &text)
{
    m_ui->lbQuestionsCount->setText(text);
}

void InfoGroup::setMarkText(const QString &text)
{
    m_ui->lbMark->setText(text);
}

void InfoGroup::setMarkVisible(bool visible)
{
    m_ui->lbMark->setVisible(visible);
}

void InfoGroup::setLimit(int seconds)
{
    // Negative seconds count as no limit.
    m_limit = std::max(seconds, 0);
    // An empty range would make the bar a busy indicator that animates: without a limit it is
    // an empty bar.
    m_ui->prbTimeLimit->setRange(0, std::max(m_limit, 1));
    m_ui->prbTimeLimit->setValue(0);
    // The caption's enabled state records whether a limit exists, and isLimitEnabled reads it
    // back.
    m_ui->lbTimeLimit->setEnabled(m_limit > 0);
}

void InfoGroup::setLimitElapsed(int seconds)
{
    // Kept within [0, m_limit], so with no limit the bar stays at 0.
    m_ui->prbTimeLimit->setValue(std::clamp(seconds, 0, m_limit));
}

QString InfoGroup::counterText() const
{
    return m_ui->lbQuestionsCount->text();
}

QString InfoGroup::markText() const
{
    return m_ui->lbMark->text();
}

bool InfoGroup::isLimitEnabled() const
{
    return m_ui->lbTimeLimit->isEnabled();
}

int InfoGroup::limitMaximum() const
{
    return m_limit;
}

int InfoGroup::limitElapsed() const
{
    return m_ui->prbTimeLimit->value();
}

QString InfoGroup::nameText() const
{
    return m_ui->lbFIO->text();
}

QPushButton *InfoGroup::skipButton() const
{
    return m_ui->btnSkip;
}

QPushButton *InfoGroup::interruptButton() const
{
    return m_ui->btnInterrupt;
}

void InfoGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    // Anchored right: the buttons, the points frame and its labels; stretched: the bar and the
    // registration frame.
    const int dx = width() - kDesignWidth;
    // Each widget is shifted or stretched by dx from its design position, and stretched widgets
    // never get narrower than 20 px. Example: 100 px wider than the design gives a 357 px bar and
    // buttons at x 507.
    m_ui->prbTimeLimit->setGeometry(144, 16, std::max(257 + dx, 20), 16);
    m_ui->bvFIO->setGeometry(8, 40, std::max(233 + dx, 20), 48);
    m_ui->bvMark->setGeometry(249 + dx, 40, 153, 48);
    m_ui->lbQuestionsCount->setGeometry(257 + dx, 46, 136, 13);
    m_ui->lbMark->setGeometry(257 + dx, 64, 136, 13);
    m_ui->btnSkip->setGeometry(407 + dx, 15, 114, 35);
    m_ui->btnInterrupt->setGeometry(407 + dx, 52, 114, 35);
    const int right = m_ui->bvFIO->geometry().right() - 4;
    for (QLabel *value : {m_ui->lbFIO, m_ui->lbOtherInfo})
        value->setGeometry(value->x(), value->y(), std::max(right - value->x(), 10), value->height());
}

} // namespace quizrun
