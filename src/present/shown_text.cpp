/*
 * Converts texts between the program's stored form and Qt strings, and keeps Qt from reading shown
 * texts as rich text. An application-wide event filter turns each label and message box still on
 * automatic format to plain text when it is polished, and makeTextsPlain does the same at once for
 * an existing widget tree. shownText goes through displayText to UTF-8, and typedToCp1251 turns
 * typed text back into single code page 1251 bytes.
 */
#include "present/shown_text.h"

#include "package/cp1251.h"
#include "package/text_utils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QMessageBox>

namespace quizrun {

namespace {

void makePlain(QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object)) {
        // Only the automatic format is changed; a widget set to rich text on purpose keeps it.
        if (label->textFormat() == Qt::AutoText)
            label->setTextFormat(Qt::PlainText);
    } else if (auto *box = qobject_cast<QMessageBox *>(object)) {
        if (box->textFormat() == Qt::AutoText)
            box->setTextFormat(Qt::PlainText);
    }
}

class PlainTextGuard : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish comes before the widget is first shown, so its text is never read as markup.
        if (event->type() == QEvent::Polish)
            makePlain(watched);
        return false;
    }
};

} // namespace

void showTextsAsPlainText(QCoreApplication &app)
{
    // Remembers the guarded application, so calling again for it adds no second filter.
    static QCoreApplication *guarded = nullptr;
    if (guarded == &app)
        return;
    guarded = &app;
    app.installEventFilter(new PlainTextGuard(&app));
}

void makeTextsPlain(QWidget *root)
{
    makePlain(root);
    // findChildren searches the whole tree; objects that are neither labels nor message boxes are
    // left alone by makePlain.
    for (QObject *child : root->findChildren<QObject *>())
        makePlain(child);
}

QString uiText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString shownText(std::string_view stored)
{
    const std::string utf8 = displayText(stored);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string typedToCp1251(const QString &typed)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(typed.size()));
    const QList<uint> codePoints = typed.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t cp = codePoints[i];
        // Every kind of line break becomes one '\r': CR, LF, a CR LF pair, U+2028 and U+2029;
        // "a\r\nb" gives 'a', '\r', 'b'.
        if (cp == U'\r' || cp == U'\n' || cp == 0x2028 || cp == 0x2029) {
            out.push_back('\r');
            if (cp == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n')
                ++i;
            continue;
        }
        const auto byte = codePointToCp1251(cp);
        // Characters with no byte in code page 1251 become '?'.
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

} // namespace quizrun
