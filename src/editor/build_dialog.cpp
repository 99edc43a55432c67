/*
 * Shows a modal form that collects where the built test goes, an optional runner program and a
 * password suffix. accept() checks these values before the dialog closes. Callers fill the fields
 * with setOutput, setRunner and setPasswordSuffix before showing the dialog. After acceptance they
 * read output(), runner() and passwordSuffix(). The runner row can be edited only while its
 * checkbox is ticked, and runner() reports nothing when the box is clear.
 */
#include "build_dialog.h"

#include "editor_texts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace quizedit {

namespace {

// Turns a UTF-8 entry of the text table into a QString; every visible label and message goes
// through it.
QString T(const char *text)
{
    return QString::fromUtf8(text);
}

// Puts the edit and its button on one margin-free row so it lines up with plain fields; stretch 1
// gives the edit all spare width.
QWidget *withBrowse(QLineEdit *edit, QPushButton *browse)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return box;
}

} // namespace

// The path beside the program must be executable to be picked; the last fallback is not checked at
// all, so accept() may still reject it.
QString defaultRunner()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/quizrun");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("quizrun"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/quizrun") : found;
}

BuildDialog::BuildDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(T(texts::kBuildTitle));
    auto *form = new QFormLayout(this);
    m_out = new QLineEdit;
    m_out->setAccessibleName(T(texts::kBuildOut));
    m_out->setAccessibleDescription(T(texts::kBuildOutHelp));
    auto *browseOut = new QPushButton(T(texts::kBuildBrowse));
    browseOut->setAccessibleName(T(texts::kBuildOut) + QStringLiteral(": ") + T(texts::kBuildBrowse));
    // The file dialog starts from the current text; cancelling returns an empty string, which
    // leaves the field as it was.
    connect(browseOut, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, T(texts::kBuildOutTitle), m_out->text(), QString(),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        if (!file.isEmpty())
            m_out->setText(file);
    });
    auto *outLabel = new QLabel(T(texts::kBuildOut));
    outLabel->setBuddy(m_out);
    form->addRow(outLabel, withBrowse(m_out, browseOut));

    m_withRunner = new QCheckBox(T(texts::kBuildWithRunner));
    m_withRunner->setAccessibleName(T(texts::kBuildWithRunner));
    // Ticked by default, so a build includes the runner unless a caller passes use=false to
    // setRunner.
    m_withRunner->setChecked(true);
    form->addRow(QString(), m_withRunner);
    m_runner = new QLineEdit(defaultRunner());
    m_runner->setAccessibleName(T(texts::kBuildRunner));
    m_runner->setAccessibleDescription(T(texts::kBuildRunnerHelp));
    m_runner->setToolTip(T(texts::kBuildRunnerHelp));
    auto *browseRunner = new QPushButton(T(texts::kBuildBrowse));
    browseRunner->setAccessibleName(T(texts::kBuildRunner) + QStringLiteral(": ") + T(texts::kBuildBrowse));
    connect(browseRunner, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, T(texts::kBuildRunnerTitle), m_runner->text(), QString(),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        if (!file.isEmpty())
            m_runner->setText(file);
    });
    auto *runnerBox = withBrowse(m_runner, browseRunner);
    // Enabling the whole row box switches the edit and its browse button together; setRunner emits
    // toggled when the state changes, keeping them in step.
    connect(m_withRunner, &QCheckBox::toggled, runnerBox, &QWidget::setEnabled);
    auto *runnerLabel = new QLabel(T(texts::kBuildRunner));
    runnerLabel->setBuddy(m_runner);
    form->addRow(runnerLabel, runnerBox);

    m_password = new QLineEdit;
    m_password->setAccessibleName(T(texts::kBuildPassword));
    m_password->setAccessibleDescription(T(texts::kSetPasswordHelp));
    auto *passwordLabel = new QLabel(T(texts::kBuildPassword));
    passwordLabel->setBuddy(m_password);
    form->addRow(passwordLabel, m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // Its own button, so that it reads «Собрать» rather than the standard «ОК».
    auto *start = buttons->addButton(T(texts::kBuildStart), QDialogButtonBox::AcceptRole);
    start->setAccessibleName(T(texts::kBuildStart));
    start->setDefault(true);
    // The accept role routes to the overridden accept(), so Enter on the default button also
    // passes through the checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &BuildDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BuildDialog::reject);
    form->addRow(buttons);
    // Height comes from the layout, and the fixed width leaves room for long paths.
    resize(640, sizeHint().height());
}

void BuildDialog::setOutput(const QString &path)
{
    m_out->setText(path);
}

QString BuildDialog::output() const
{
    // Trimmed, so a path of only spaces counts as empty in accept().
    return m_out->text().trimmed();
}

// A ticked box with an empty field yields an empty string, not nullopt; accept() then rejects it
// because it is no file.
std::optional<QString> BuildDialog::runner() const
{
    if (!m_withRunner->isChecked())
        return std::nullopt;
    return m_runner->text().trimmed();
}

void BuildDialog::setRunner(const QString &path, bool use)
{
    m_runner->setText(path);
    m_withRunner->setChecked(use);
}

void BuildDialog::setPasswordSuffix(const QString &suffix)
{
    m_password->setText(suffix);
}

QString BuildDialog::passwordSuffix() const
{
    // Returned as typed: unlike the two paths, surrounding spaces are kept.
    return m_password->text();
}

// Returning early without QDialog::accept keeps the dialog open and moves focus to the field to
// correct.
void BuildDialog::accept()
{
    if (output().isEmpty()) {
        QMessageBox::warning(this, T(texts::kBuildTitle), T(texts::kBuildNoOut));
        m_out->setFocus();
        return;
    }
    // Only existence as a regular file is checked here; executability is not.
    if (const auto r = runner(); r && !QFileInfo(*r).isFile()) {
        // fill puts the runner path into the message template.
        QMessageBox::warning(this, T(texts::kBuildTitle), QString::fromStdString(fill(texts::kBuildNoRunner, {r->toStdString()})));
        m_runner->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace quizedit
