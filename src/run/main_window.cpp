#include "main_window.h"

#include "answers_form.h"
#include "info_group.h"
#include "present/look.h"
#include "present/slide_animator.h"
#include "run_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quizrun {

namespace {

constexpr int kQuestionLeft = 20; // the text inside the panel's border of 10
constexpr int kQuestionTop = 16;

int nearestPercent(int value, int percent)
{
    return static_cast<int>(std::nearbyint(value * percent / 100.0));
}

} // namespace

MainWindow::MainWindow(const PackageSettings &settings, const std::string &archiveCopy, const QString &resultsPath,
                       const std::string &tempRoot, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_animator(std::make_unique<SlideAnimator>()),
      m_panel(new QFrame(this)), m_question(new QLabel(m_panel)), m_info(new InfoGroup(this)),
      m_answers(new AnswersForm(this)), m_wait(new QLabel(QStringLiteral("Подождите ..."), this))
{
    setWindowTitle(QStringLiteral("Проведение тестирования"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    m_panel->setPalette(ownPalette());
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->hide();
    m_question->setWordWrap(true);
    m_question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_question->setFont(designedFont(DesignedFamily::Serif, settings.QuestionFontSize));
    m_question->move(kQuestionLeft, kQuestionTop);

    m_info->hide();
    m_info->setMarkVisible(settings.ShowMark);
    m_answers->hide();
    m_answers->setAnswerFontSize(settings.AnswerFontSize);

    QPalette white = m_wait->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_wait->setPalette(white);
    m_wait->adjustSize();
    m_wait->hide();

    m_animator->setSteps(settings.AnimationSteps);
    m_controller = std::make_unique<RunController>(*this, settings, archiveCopy, resultsPath, tempRoot);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

void MainWindow::showOnScreen()
{
    // The geometry is the screen's also for a window manager that does not grant full screen.
    if (const QScreen *screen = QApplication::primaryScreen())
        setGeometry(screen->geometry());
    showFullScreen();
    raise();
    activateWindow();
}

void MainWindow::layoutForSize()
{
    const int w = width();
    const int h = height();
    const int panelWidth = w * 50 / 100;
    const int minHeight = std::max(h * 30 / 100 - 20, 40);
    m_panel->setMinimumHeight(minHeight);
    m_panel->setGeometry(m_panel->isVisible() ? m_panel->x() : -panelWidth, 10, panelWidth,
                         std::max(m_panel->height(), minHeight));
    m_info->setGeometry(0, m_info->isVisible() ? h - m_info->height() : h, w, m_info->height());
    m_wait->move((w - m_wait->width()) / 2, (h - m_wait->height()) / 2);
}

void MainWindow::showQuestion(const QString &text)
{
    m_question->setText(text);
    const int width = m_panel->width() - 2 * kQuestionLeft;
    const int height = m_question->heightForWidth(width);
    m_question->setGeometry(kQuestionLeft, kQuestionTop, width, std::max(height, 0));
    m_panel->resize(m_panel->width(), std::max(m_panel->minimumHeight(), height + 2 * kQuestionTop));
}

void MainWindow::placeAnswersForm()
{
    const int w = width();
    const int h = height();
    const int top = nearestPercent(h, 30);
    const int available = h - top - m_info->height() - 10;
    m_answers->setGeometry(w, top, nearestPercent(w, 50) - 30, std::max(available, 60));
    const int wanted = m_answers->contentHeight() + m_answers->controlHeight();
    m_answers->resize(m_answers->width(), std::clamp(wanted, 60, std::max(available, 60)));
}

void MainWindow::showWait()
{
    m_wait->show();
    m_wait->raise();
    m_wait->repaint();
}

void MainWindow::hideWait()
{
    m_wait->hide();
}

void MainWindow::slideInfoIn()
{
    m_animator->slideInfoIn(m_info, this);
}

void MainWindow::slideInfoOut()
{
    m_animator->slideInfoOut(m_info, this);
}

void MainWindow::slideQuestionIn()
{
    m_animator->slideQuestionIn(m_panel, m_answers, this);
    activateWindow();
    m_answers->focusAnswerInput();
}

void MainWindow::slideQuestionOut()
{
    m_animator->slideQuestionOut(m_panel, m_answers, this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // Alt+F4 or the window manager: during a run as "Прервать", otherwise as leaving.
    event->ignore();
    if (m_controller->isRunning())
        m_controller->interrupt();
    else
        m_controller->requestQuit();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutForSize();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget *>(watched)->window() != this)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        m_controller->interrupt();
        return true;
    }
    // While skipping is possible; otherwise the typed answer keeps Ctrl+Right for moving by words.
    if (key->key() == Qt::Key_Right && mods == Qt::ControlModifier && m_info->skipButton()->isEnabled() &&
        m_controller->isWaiting()) {
        m_controller->skip();
        return true;
    }
    return false;
}

} // namespace quizrun
