#pragma once
// «Собрать тест»: where the package goes, whether the runner is put in front of it, and the
// password suffix.

#include <QDialog>

#include <optional>

class QCheckBox;
class QLineEdit;

namespace quizedit {

// The installed runner: quizrun beside this program, else on PATH, else /usr/bin/quizrun.
QString defaultRunner();

class BuildDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BuildDialog(QWidget *parent = nullptr);

    void setOutput(const QString &path);
    QString output() const;
    // The runner to put in front of the package, or nothing for the bare block.
    std::optional<QString> runner() const;
    void setRunner(const QString &path, bool use);
    void setPasswordSuffix(const QString &suffix);
    QString passwordSuffix() const;

    void accept() override;

private:
    QLineEdit *m_out = nullptr;
    QCheckBox *m_withRunner = nullptr;
    QLineEdit *m_runner = nullptr;
    QLineEdit *m_password = nullptr;
};

} // namespace quizedit
