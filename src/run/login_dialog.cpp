/*
 * Implements the registration form. It asks for a full name and one further line and cleans both
 * fields as they are typed. The OK button, Return and Enter accept the form only when neither
 * field is blank, and otherwise show an error naming the empty field's caption. Escape and Cancel
 * reject it. setNote shows a wrapped dark-red note under the designed form and grows the fixed
 * size to fit. The form can run blocking through showLogin() or open without blocking through
 * openLogin().
 */
#include "login_dialog.h"

#include "package/cp1251.h"
#include "package/text_utils.h"
#include "present/icons.h"
#include "present/shown_text.h"
#include "run_icons.h"
#include "ui_login_dialog.h"
#include "run_texts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

namespace quizrun {

namespace {

// Cc controls and the line (Zl) and paragraph (Zp) separator categories count as control
// characters here.
bool isControl(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// What a typed line keeps: control characters and line or paragraph separators become spaces,
// format characters (a right-to-left override, zero-width characters) are dropped, since they
// draw nothing yet would reorder or hide the name in the results and the reports. cursor, when
// given, is moved left by what is dropped before it.
QString typedLine(const QString &text, int *cursor = nullptr)
{
    QString out;
    out.reserve(text.size());
    // The text is walked by code point, pairing surrogates so that a format character outside the
    // BMP is dropped whole.
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        qsizetype len = 1;
        // A lone surrogate stays a single unit that is neither format nor control, so it is copied
        // as it is.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        if (isFormatCharacter(cp)) {
            // The cursor moves left only for units removed before it. For example, a format
            // character at index 1 with the cursor at 3 leaves the cursor at 2; min keeps it from
            // going below i.
            if (cursor && i < *cursor)
                *cursor -= static_cast<int>(std::min<qsizetype>(len, *cursor - i));
        } else if (len == 1 && isControl(text[i])) {
            // A replacement is one unit for one, so the cursor needs no change.
            out += QLatin1Char(' ');
        } else {
            out += text.mid(i, len);
        }
        i += len;
    }
    return out;
}

// Cleans the edit right after a paste or a keystroke, keeping the cursor where it was.
void keepOneLine(QLineEdit *edit)
{
    // textEdited fires only on user edits, not on setText, so rewriting the text here does not
    // call the handler again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        int cursor = edit->cursorPosition();
        const QString kept = typedLine(text, &cursor);
        if (kept == text)
            return;
        edit->setText(kept);
        edit->setCursorPosition(cursor);
    });
}

bool blank(const QString &text)
{
    // Blankness is judged on the text as it would be stored, converted to Windows-1251 with its
    // spaces normalised; an empty result counts as blank.
    return normalizeSpaces(typedToCp1251(text)).empty();
}

} // namespace

namespace {

// The form's texts (the .ui file holds its layout only).
void setTexts(QDialog &form, Ui::LoginDialog &ui)
{
    form.setWindowTitle(uiText(texts::login::kTitle));
    ui.lbFIO->setText(uiText(texts::login::kNameCaption));
    ui.eFIO->setAccessibleDescription(uiText(texts::login::kNameDescription));
    ui.lbOtherInfo->setText(uiText(texts::login::kOtherCaption));
    ui.eOtherInfo->setAccessibleDescription(uiText(texts::login::kOtherDescription));
    ui.btnOk->setText(uiText(texts::login::kOk));
    ui.btnOk->setToolTip(uiText(texts::login::kOkTip));
    ui.btnCancel->setText(uiText(texts::login::kCancel));
    ui.btnCancel->setToolTip(uiText(texts::login::kCancelTip));
}

} // namespace

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::LoginDialog>())
{
    m_ui->setupUi(this);
    setTexts(*this, *m_ui);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The designed size from the .ui file is the base that setNote adds the note's height to.
    m_designed = size();
    setFixedSize(m_designed);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lbNote"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    {
        QPalette palette = m_note->palette();
        // The note is drawn in dark red.
        palette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
        m_note->setPalette(palette);
    }
    m_note->hide();
    m_ui->imgLogin->setPixmap(loginPixmap(96));
    m_ui->btnOk->setIcon(okIcon());
    m_ui->btnCancel->setIcon(closeIcon());
    // Right-to-left layout puts the icon to the right of the button's text.
    m_ui->btnOk->setLayoutDirection(Qt::RightToLeft);
    m_ui->btnCancel->setLayoutDirection(Qt::RightToLeft);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &LoginDialog::okClicked);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    keepOneLine(m_ui->eFIO);
    keepOneLine(m_ui->eOtherInfo);
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::setOtherInfoCaption(const QString &caption)
{
    m_ui->lbOtherInfo->setText(caption);
}

void LoginDialog::openLogin()
{
    // Clears the previous outcome, so a form opened without blocking does not report the last
    // answer before a new one.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
}

bool LoginDialog::showLogin()
{
    // exec() blocks until the form is accepted or rejected.
    return exec() == QDialog::Accepted;
}

void LoginDialog::clearLogin()
{
    m_ui->eFIO->clear();
    m_ui->eOtherInfo->clear();
}

void LoginDialog::setNote(const QString &text)
{
    m_note->setText(text);
    // An empty text hides the note and restores the designed size.
    if (text.isEmpty()) {
        m_note->hide();
        setFixedSize(m_designed);
        return;
    }
    const int margin = 8;
    const int width = m_designed.width() - 2 * margin;
    const int height = m_note->heightForWidth(width);
    // Example: at a designed 400 x 200 and a note 30 high, the note is 384 wide from y 202 to 232,
    // and the form becomes 400 x 238, leaving 6 pixels below the note.
    m_note->setGeometry(margin, m_designed.height() + 2, width, height);
    m_note->setAccessibleName(text);
    m_note->show();
    setFixedSize(m_designed.width(), m_designed.height() + height + 8);
}

QString LoginDialog::fullName() const
{
    // The returned value has the same cleaning applied, whatever text was put in the edit.
    return typedLine(m_ui->eFIO->text());
}

QString LoginDialog::otherInfo() const
{
    return typedLine(m_ui->eOtherInfo->text());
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
    // The name is checked first, so when both fields are blank only the name's caption is named.
    const QLabel *empty = blank(fullName()) ? m_ui->lbFIO : blank(otherInfo()) ? m_ui->lbOtherInfo : nullptr;
    if (!empty)
        return true;
    // The caption comes from the label, so a caption changed by setOtherInfoCaption is the one
    // named.
    QMessageBox::critical(this, uiText(texts::login::kEmptyCaption),
                          uiText(texts::login::kEmptyField).arg(empty->text()));
    return false;
}

void LoginDialog::okClicked()
{
    if (checkInput())
        accept();
}

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter go through the same check as the OK button, so a blank field cannot be
    // accepted from the keyboard.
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
    // The name field gets the focus at every showing, after the base class has handled the show.
    m_ui->eFIO->setFocus(Qt::OtherFocusReason);
}

} // namespace quizrun
