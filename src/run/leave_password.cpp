/*
 * Builds the teacher-password leave guard as a lambda holding the hash and the policy file path.
 * Each call either shows an error box about an unusable hash or opens a non-blocking,
 * application-modal password form. Both paths end, through a finished signal, in one call of
 * decided. A typed password is checked against the hash, and a wrong one is shown in an error box
 * before decided(false). A QPointer exposes the open form to tests.
 */
#include "leave_password.h"

#include "package/password_hash.h"
#include "present/shown_text.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace quizrun {

namespace {

// The QPointer turns null once the form, deleted on close, is destroyed, so openPasswordForm()
// returns null after it closes.
QPointer<QInputDialog> g_form;

// Shows a critical box without blocking; then runs when the box is finished, whichever way it
// closes.
void tell(QWidget *over, const QString &text, std::function<void()> then)
{
    auto *box = new QMessageBox(QMessageBox::Critical, uiText(texts::messages::kErrorCaption), text, QMessageBox::Ok,
                                over);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // The box is the connection's context, so the connection goes away with it.
    QObject::connect(box, &QDialog::finished, box, [then = std::move(then)] { then(); });
    box->show();
}

} // namespace

QInputDialog *openPasswordForm()
{
    return g_form.data();
}

RunController::LeaveGuard teacherPasswordGuard(std::string hash, std::string policyFile)
{
    return [hash = std::move(hash), policyFile = std::move(policyFile)](QWidget *over,
                                                                       std::function<void(bool)> decided) {
        // The hash is checked on every call, so with an unusable hash no password is asked at all
        // and the program stays.
        if (!isPasswordHash(hash)) {
            tell(over, uiText(texts::kiosk::kPasswordNotUsable).arg(QString::fromLocal8Bit(policyFile.c_str())),
                 [decided] { decided(false); });
            return;
        }
        auto *form = new QInputDialog(over);
        form->setObjectName(QStringLiteral("fLeavePassword"));
        form->setWindowTitle(uiText(texts::kiosk::kLeaveCaption));
        form->setLabelText(uiText(texts::kiosk::kLeavePrompt));
        form->setInputMode(QInputDialog::TextInput);
        form->setTextEchoMode(QLineEdit::Password);
        form->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->setWindowModality(Qt::ApplicationModal);
        g_form = form;
        // The form is the context object; the handler reads the typed text from the form while its
        // finished signal is being emitted.
        QObject::connect(form, &QDialog::finished, form, [form, over, hash, decided](int result) {
            if (result != QDialog::Accepted) {
                decided(false);
                return;
            }
            // The password is checked as its UTF-8 bytes, with the length passed explicitly.
            const QByteArray typed = form->textValue().toUtf8();
            if (verifyPassword(std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())), hash)) {
                decided(true);
                return;
            }
            // After a wrong password, decided(false) waits until the error box is dismissed.
            tell(over, uiText(texts::kiosk::kWrongPassword), [decided] { decided(false); });
        });
        form->show();
    };
}

} // namespace quizrun
