#pragma once
// The small borderless window shown, centred on the screen, while the program prepares the
// test at start-up.

#include <QFrame>

class QLabel;

namespace quizrun {

class SplashScreen : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 338;
    static constexpr int kHeight = 41;

    explicit SplashScreen(QWidget *parent = nullptr);
    QString text() const;
    // Shows the window centred on the primary screen and paints it at once.
    void showCentred();

private:
    QLabel *m_info;
};

} // namespace quizrun
