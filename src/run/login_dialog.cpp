#include "login_dialog.h"

#include "package/text_utils.h"
#include "present/icons.h"
#include "present/shown_text.h"
#include "run_icons.h"
#include "ui_login_dialog.h"

#include <QKeyEvent>
#include <QMessageBox>

namespace quizrun {

namespace {

bool blank(const QString &text)
{
    return normalizeSpaces(typedToCp1251(text)).empty();
}

} // namespace

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::LoginDialog>())
{
    m_ui->setupUi(this);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    m_ui->imgLogin->setPixmap(loginPixmap(96));
    m_ui->btnOk->setIcon(okIcon());
    m_ui->btnCancel->setIcon(closeIcon());
    m_ui->btnOk->setLayoutDirection(Qt::RightToLeft);
    m_ui->btnCancel->setLayoutDirection(Qt::RightToLeft);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &LoginDialog::okClicked);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::setOtherInfoCaption(const QString &caption)
{
    m_ui->lbOtherInfo->setText(caption);
}

bool LoginDialog::showLogin()
{
    return exec() == QDialog::Accepted;
}

void LoginDialog::clearLogin()
{
    m_ui->eFIO->clear();
    m_ui->eOtherInfo->clear();
}

QString LoginDialog::fullName() const
{
    return m_ui->eFIO->text();
}

QString LoginDialog::otherInfo() const
{
    return m_ui->eOtherInfo->text();
}

QString LoginDialog::nameCaption() const
{
    return m_ui->lbFIO->text();
}

QString LoginDialog::otherInfoCaption() const
{
    return m_ui->lbOtherInfo->text();
}

QLineEdit *LoginDialog::nameEdit() const
{
    return m_ui->eFIO;
}

QLineEdit *LoginDialog::otherInfoEdit() const
{
    return m_ui->eOtherInfo;
}

bool LoginDialog::checkInput()
{
    const QLabel *empty = blank(fullName()) ? m_ui->lbFIO : blank(otherInfo()) ? m_ui->lbOtherInfo : nullptr;
    if (!empty)
        return true;
    QMessageBox::critical(this, QStringLiteral("Заполнение некорректно"),
                          QStringLiteral("Поле ввода \"%1\" не заполнено!").arg(empty->text()));
    return false;
}

void LoginDialog::okClicked()
{
    if (checkInput())
        accept();
}

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        okClicked();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void LoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_ui->eFIO->setFocus(Qt::OtherFocusReason);
}

} // namespace quizrun
