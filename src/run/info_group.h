#pragma once
// The information group at the bottom of the main window: the running limit, the learner's
// registration, the question counter, the points, and the skip and interrupt buttons.

#include <QGroupBox>

#include <memory>

class QPushButton;

namespace Ui {
class InfoGroup;
}

namespace quizrun {

class InfoGroup : public QGroupBox
{
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 529;

    explicit InfoGroup(QWidget *parent = nullptr);
    ~InfoGroup() override;

    // Captions and values of the two registration lines; the values line up after the longer caption.
    void setRegistration(const QString &nameCaption, const QString &name, const QString &otherCaption,
                         const QString &other);
    void setCounter(const QString &text);
    void setMarkText(const QString &text);
    void setMarkVisible(bool visible);
    // The limit's bar: maximum seconds (0 when nothing counts) and the elapsed part.
    void setLimit(int seconds);
    void setLimitElapsed(int seconds);

    QString counterText() const;
    QString markText() const;
    bool isLimitEnabled() const;
    int limitMaximum() const;
    int limitElapsed() const;
    QString nameText() const;

    QPushButton *skipButton() const;
    QPushButton *interruptButton() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::InfoGroup> m_ui;
    int m_limit = 0;
};

} // namespace quizrun
